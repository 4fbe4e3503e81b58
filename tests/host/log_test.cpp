// The log writer: buffer and flush rules, decimal output, UTF-16 to UTF-8,
// level guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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

// An old log is written over and cut where the first write ends, so that
// nothing of it is left, whether the new log is shorter or longer, or empty.
TEST_F(LogTest, AnOldLogIsWrittenOverAndNothingOfItIsLeft) {
  struct Row {
    const char* why;
    std::vector<const char*> lines;
    std::string file;
  };
  const Row rows[] = {
      {"a shorter log", {"new"}, "[INFO] new\n"},
      {"a longer log", {"a line longer than the whole old log was, and then some"},
       "[INFO] a line longer than the whole old log was, and then some\n"},
      {"a log of the same length", {"the run after."}, "[INFO] the run after.\n"},
      {"nothing logged", {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    WriteWholeFile(Path("velm.log"), "[INFO] the run before\n");
    OpenLog();
    for (const char* line : row.lines) LogLine(LogLevel::Info, line);
    LogFlush();
    EXPECT_EQ(File(), row.file);
    // Later writes follow the first; the cut is made once.
    LogLine(LogLevel::Info, "later");
    LogClose();
    EXPECT_EQ(File(), row.file + "[INFO] later\n");
    EXPECT_EQ(std::count(sim::calls.begin(), sim::calls.end(), "SetEndOfFile"), 1);
  }
}

// A cut that fails leaves the old log's end behind the new lines until the
// next write cuts it.
TEST_F(LogTest, ACutThatFailsIsMadeAtTheNextWrite) {
  WriteWholeFile(Path("velm.log"), "[INFO] the run before, long enough to show\n");
  OpenLog();
  sim::FailNth(sim::StartupFn::SetEndOfFile, 1);
  LogLine(LogLevel::Info, "new");
  LogFlush();
  EXPECT_EQ(File(), "[INFO] new\nrun before, long enough to show\n");
  LogLine(LogLevel::Info, "next");
  LogClose();
  EXPECT_EQ(File(), "[INFO] new\n[INFO] next\n");
}

TEST_F(LogTest, ATakenLogIsSharedForReadingOnly) {
  WriteWholeFile(Path("velm.log"), "[INFO] VELM started.\n[INFO] the run before\n");
  OpenLog();
  // A second writer is refused while the log is held.
  EXPECT_EQ(CreateFileW(u"velm.log", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  HANDLE reader = CreateFileW(u"velm.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
}

// A file that holds something becomes the log only when it begins with a
// level tag, as every log of ours does; anything else is left byte for byte.
TEST_F(LogTest, LogOpenTakesOnlyAnEmptyFileOrALog) {
  struct Row {
    const char* why;
    std::string content;
    bool taken;
  };
  const Row rows[] = {
      {"an empty file", "", true},
      {"a log that begins with an info line", "[INFO] VELM started.\n", true},
      {"a log with the info level off", "[HOOK] Compose pressed, waiting for release.\n", true},
      {"a log with only warnings", "[WARN] Unknown sender in WM_COMMAND: 200\n", true},
      {"a log with only errors", "[ERROR] Message box: VELM is already running.\n", true},
      {"a log cut off right after its first tag", "[ERROR] ", true},
      {"a configuration", ":5D;\n+ \"ae\" : E6;\n", false},
      {"a document", "Dear Anna,\r\nthanks.\r\n", false},
      {"a tag without its space", "[INFO]VELM started.\n", false},
      {"a tag in lower case", "[info] VELM started.\n", false},
      {"a tag after a byte-order mark", "\xEF\xBB\xBF[INFO] VELM started.\n", false},
      {"a tag after a space", " [INFO] VELM started.\n", false},
      {"shorter than any tag", "[INFO", false},
      {"an unknown level", "[DEBUG] x\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    WriteWholeFile(Path("velm.log"), row.content);
    EXPECT_EQ(LogOpen(u"velm.log", 15), row.taken);
    EXPECT_EQ(logger.file != nullptr, row.taken);
    LogLine(LogLevel::Info, "new");
    LogClose();
    EXPECT_EQ(File(), row.taken ? "[INFO] new\n" : row.content);
  }
}

// "velm.exe NUL" is a log that goes nowhere; a device reads as empty and
// cannot be truncated, so nothing is cut that holds nothing.
TEST_F(LogTest, LogOpenTakesADeviceThatReadsAsEmpty) {
  ASSERT_TRUE(LogOpen(u"/dev/null", 15));
  EXPECT_FALSE(sim::Called("SetEndOfFile"));
  LogLine(LogLevel::Info, "into nothing");
  LogClose();
  ASSERT_EQ(sim::writes.size(), 1u);
  EXPECT_EQ(sim::writes[0], "[INFO] into nothing\n");
}

TEST_F(LogTest, LogOpenThatCannotLookOrRewindLeavesTheFileAlone) {
  struct Row {
    const char* why;
    std::function<void()> fault;
  };
  const Row rows[] = {
      {"the first bytes cannot be read", [] { sim::FailAlways(sim::Fn::ReadFile); }},
      {"the position cannot be set", [] { sim::FailAlways(sim::StartupFn::SetFilePointerEx); }},
  };
  const std::string old = "[INFO] the run before\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    WriteWholeFile(Path("velm.log"), old);
    row.fault();
    EXPECT_FALSE(LogOpen(u"velm.log", 15));
    EXPECT_EQ(logger.file, nullptr);
    EXPECT_EQ(File(), old);
    // Closed again: another program may take the file.
    HANDLE other = CreateFileW(u"velm.log", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(other, INVALID_HANDLE_VALUE);
    CloseHandle(other);
  }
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

// Inside the keyboard hook nothing may wait on the disk. Lines go to the
// buffer; from half full the window is asked (once) to flush; a line that
// no longer fits is dropped whole, never cut, and the flush counts them
// right after the bytes that filled the buffer.
TEST_F(LogTest, HeldWritesNeverTouchTheFileAndDropWholeLinesThatDoNotFit) {
  OpenLog();
  HWND window = reinterpret_cast<HWND>(uintptr_t{0x4242});
  LogAskFlushesOf(window, 0x8002);
  std::string line(99, 'h');  // with the tag and LF, 107 bytes
  bool before = HoldLogWrites(true);
  EXPECT_FALSE(before);
  size_t fits = logBufferSize / 107;
  for (size_t i = 0; i < fits + 5; ++i) LogLine(LogLevel::Hook, line.c_str());
  EXPECT_TRUE(HoldLogWrites(before));
  EXPECT_TRUE(sim::writes.empty());
  EXPECT_EQ(logger.fill, fits * 107);
  EXPECT_EQ(logger.droppedLines, 5u);
  // One request, posted when the buffer was half full.
  size_t requests = 0;
  for (const MSG& msg : sim::posted) requests += msg.hwnd == window && msg.message == 0x8002;
  EXPECT_EQ(requests, 1u);

  LogFlush();
  std::vector<std::string> lines = LinesOf(File());
  ASSERT_EQ(lines.size(), fits + 1);
  for (size_t i = 0; i < fits; ++i) ASSERT_EQ(lines[i], "[HOOK] " + line) << i;
  EXPECT_EQ(lines.back(), "[WARN] Log lines dropped while the keyboard hook ran with the buffer full: 5");
  EXPECT_EQ(logger.droppedLines, 0u);
  // Answered: the next time the buffer fills, the window is asked again.
  HoldLogWrites(true);
  for (size_t i = 0; i < fits / 2 + 1; ++i) LogLine(LogLevel::Hook, line.c_str());
  HoldLogWrites(false);
  requests = 0;
  for (const MSG& msg : sim::posted) requests += msg.hwnd == window && msg.message == 0x8002;
  EXPECT_EQ(requests, 2u);
}

// Released, writes flush a full buffer as always; and a count of dropped
// lines survives until the log is closed.
TEST_F(LogTest, DroppedLinesAreCountedAlsoWhenTheLogIsClosed) {
  OpenLog();
  std::string block(logBufferSize - 3, 'x');
  LogWrite(block.data(), block.size());
  HoldLogWrites(true);
  LogLine(LogLevel::Hook, "too long");
  LogLine(LogLevel::Hook, "");  // the tag alone no longer fits either
  HoldLogWrites(false);
  EXPECT_EQ(logger.fill, block.size());
  LogClose();
  EXPECT_EQ(File(), block + "[WARN] Log lines dropped while the keyboard hook ran with the buffer full: 2\n");
}

}  // namespace
