// The log writer: buffer and flush rules, decimal output, UTF-16 to UTF-8,
// level guard.
#include <gtest/gtest.h>

#include <string>

#include "log/log.h"
#include "support/program.h"

namespace {

class LogTest : public ProgramTest {
 protected:
  void OpenLog(int32_t mask = 15) { ASSERT_TRUE(LogOpen(u"velm.log", mask)); }
  // What reached the file so far.
  std::string File() { return Log(); }
};

TEST_F(LogTest, ExactlyFullBufferStaysInMemoryAndTheNextByteFlushesItFirst) {
  OpenLog();
  std::string block(logBufferSize, 'x');
  LogWrite(block.data(), block.size());
  EXPECT_EQ(logger.fill, logBufferSize);
  EXPECT_EQ(File(), "");
  LogWrite("y", 1);
  EXPECT_EQ(File(), block);
  EXPECT_EQ(logger.fill, 1u);
  ASSERT_EQ(sim::writes.size(), 1u);
  EXPECT_EQ(sim::writes[0].size(), logBufferSize);
}

TEST_F(LogTest, LargePartGoesStraightToTheFileAfterWhatWasPending) {
  OpenLog();
  std::string pending(100, 'p');
  std::string large(40000, 'L');
  LogWrite(pending.data(), pending.size());
  LogWrite(large.data(), large.size());
  EXPECT_EQ(File(), pending + large);
  EXPECT_EQ(logger.fill, 0u);
  ASSERT_EQ(sim::writes.size(), 2u);
  EXPECT_EQ(sim::writes[0], pending);
  EXPECT_EQ(sim::writes[1].size(), 40000u);
}

TEST_F(LogTest, PartOfExactlyTheBufferSizeFlushesPendingAndIsBufferedWhole) {
  OpenLog();
  std::string block(logBufferSize, 'b');
  LogWrite("abc", 3);
  LogWrite(block.data(), block.size());
  EXPECT_EQ(File(), "abc");
  EXPECT_EQ(logger.fill, logBufferSize);
  LogFlush();
  EXPECT_EQ(File(), "abc" + block);
}

TEST_F(LogTest, ZeroLengthWriteNeverFlushesEvenWhenFull) {
  OpenLog();
  std::string block(logBufferSize, 'z');
  LogWrite(block.data(), block.size());
  LogWrite("", 0);
  EXPECT_EQ(logger.fill, logBufferSize);
  EXPECT_TRUE(sim::writes.empty());
}

TEST_F(LogTest, FailedWriteLosesTheBytesAndReusesTheBuffer) {
  OpenLog();
  LogWrite("lost", 4);
  sim::FailNth(sim::Fn::WriteFile, 1);
  LogFlush();
  EXPECT_EQ(logger.fill, 0u);
  LogWrite("kept", 4);
  LogFlush();
  EXPECT_EQ(File(), "kept");
}

TEST_F(LogTest, DecimalWriters) {
  struct Case {
    bool isSigned;
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {false, 0, "0"},
      {true, 0, "0"},
      {true, -1, "-1"},
      {true, INT32_MIN, "-2147483648"},
      {true, INT32_MAX, "2147483647"},
      {false, 4294967295, "4294967295"},
  };
  OpenLog();
  for (const Case& c : cases) {
    if (c.isSigned) {
      LogLine(LogLevel::Info, LogSigned{static_cast<int32_t>(c.value)});
    } else {
      LogLine(LogLevel::Info, LogUnsigned{static_cast<uint64_t>(c.value)});
    }
  }
  LogLine(LogLevel::Info, LogUnsigned{UINT64_MAX});
  LogFlush();
  std::string expected;
  for (const Case& c : cases) expected += std::string("[INFO] ") + c.text + "\n";
  expected += "[INFO] 18446744073709551615\n";
  EXPECT_EQ(File(), expected);
}

TEST_F(LogTest, WideTextBecomesUtf8WithReplacementForBrokenSurrogates) {
  struct Case {
    std::u16string units;
    std::string bytes;
  };
  const Case cases[] = {
      {u"\u00E9", "\xC3\xA9"},
      {u"\u20AC", "\xE2\x82\xAC"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xDC00}, "\xEF\xBF\xBD"},
      {{0xD800, u'A'}, "\xEF\xBF\xBD"},  // the A is consumed with the broken pair
      {{u'x', 0xD800}, "x\xEF\xBF\xBD"},  // a high surrogate at the end stops at the NUL
      {u"\u007F\u0080\u07FF\u0800\uFFFF", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
  };
  OpenLog();
  std::string expected;
  for (const Case& c : cases) {
    LogLine(LogLevel::Warn, LogWideText{c.units.c_str()});
    expected += "[WARN] " + c.bytes + "\n";
  }
  LogFlush();
  EXPECT_EQ(File(), expected);
}

TEST_F(LogTest, LevelTagsAndGuard) {
  OpenLog(static_cast<int32_t>(LogLevel::Hook) | static_cast<int32_t>(LogLevel::Error));
  LogLine(LogLevel::Hook, "h");
  LogLine(LogLevel::Info, "dropped entirely");
  LogLine(LogLevel::Warn, "dropped too");
  LogLine(LogLevel::Error, "e", LogUnsigned{7}, "!");
  LogFlush();
  EXPECT_EQ(File(), "[HOOK] h\n[ERROR] e7!\n");
}

TEST_F(LogTest, NothingIsWrittenWhileNoLogIsOpen) {
  LogLine(LogLevel::Error, "nobody hears this");
  EXPECT_EQ(logger.fill, 0u);
  EXPECT_FALSE(FileExists(Path("velm.log")));
}

TEST_F(LogTest, LogOpenCreatesTheFileAnewAndSharesItForReadingOnly) {
  WriteWholeFile(Path("velm.log"), "old contents");
  OpenLog();
  EXPECT_EQ(File(), "");
  // A second writer is refused while the log is held.
  EXPECT_EQ(CreateFileW(u"velm.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  HANDLE reader = CreateFileW(u"velm.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
}

TEST_F(LogTest, LogOpenFailsInAMissingFolder) {
  EXPECT_FALSE(LogOpen(u"no/such/folder/velm.log", 15));
  EXPECT_EQ(logger.file, nullptr);
}

TEST_F(LogTest, CloseFlushesAndStaysClosed) {
  OpenLog();
  LogLine(LogLevel::Info, "last words");
  LogClose();
  EXPECT_EQ(logger.file, nullptr);
  LogLine(LogLevel::Info, "after close");
  LogClose();
  EXPECT_EQ(File(), "[INFO] last words\n");
}

TEST_F(LogTest, ResultLine) {
  OpenLog();
  LogResult(-5);
  LogFlush();
  EXPECT_EQ(File(), "[INFO] …result: -5\n");
}

}  // namespace
