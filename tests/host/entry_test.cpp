// Start-up up to the Wine check, the exit path, the failure policy and the
// crash filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/exit.h"
#include "app/memory.h"
#include "log/log.h"
#include "support/program.h"

namespace {

using Lines = std::vector<std::string>;

// A usable configuration, and a message loop that ends at once with code 0,
// so that a start that gets past the Wine check ends with 0.
class EntryTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteWholeFile(Path("velmrc"), ":5D; + 'a' 'e' : E6;");
    sim::scriptEndCode = 0;
  }
};

const char* const wineText = "There's no reason to run this program under Wine. Enable compose key in X11 instead.";

TEST_F(EntryTest, ArgumentRules) {
  struct Case {
    std::vector<std::string> argv;
    const char* logName;  // null: no log file may appear
    bool onlyReadConfig;
  };
  const Case cases[] = {
      {{"velm.exe"}, nullptr, false},
      {{"velm.exe", "--only-read-config"}, "--only-read-config", false},
      {{"velm.exe", "--disable-loglevel-info"}, "--disable-loglevel-info", false},
      {{"velm.exe", "--only-read-config", "velm.log"}, "velm.log", true},
      {{"velm.exe", "--Only-Read-Config", "--whatever", "velm.log"}, "velm.log", false},
      {{"velm.exe", "--disable-loglevel-hook", "--disable-loglevel-info", "--disable-loglevel-warn",
        "--disable-loglevel-error", "velm.log"},
       nullptr,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.back());
    TearDown();
    SetUp();
    EXPECT_EQ(Run(c.argv), 0);
    EXPECT_EQ(onlyReadConfig, c.onlyReadConfig);
    EXPECT_TRUE(sim::boxes.empty());
    if (c.logName == nullptr) {
      EXPECT_FALSE(FileExists(Path("velm.log")));
      EXPECT_EQ(sim::CallCount("CreateFileW"), 1u);  // only the configuration
    } else {
      EXPECT_TRUE(FileExists(Path(c.logName)));
    }
  }
}

TEST_F(EntryTest, StartupLinesListEveryArgumentIncludingTheLogName) {
  ASSERT_EQ(Run({"C:\\VELM\\velm.exe", "--Unknown", "--only-read-config", "velm.log"}), 0);
  Lines lines = LinesOf(Log());
  std::string base = std::to_string(reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr)));
  Lines expected = {
      "[INFO] VELM started.",
      "[INFO]   Ran as: C:\\VELM\\velm.exe",
      "[INFO]   Arguments:",
      "[INFO]     * --Unknown",
      "[INFO]     * --only-read-config",
      "[INFO]     * velm.log",
      "[INFO] Image base: " + base,
      "[INFO] Detecting Wine…",
      "[INFO] wine_get_version address: 0",
      "[INFO] No Wine found.",
      "[INFO] Trying to load: velmrc",
      "[INFO] Exiting process. Exit code: 0",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(Log().find('\r'), std::string::npos);
}

TEST_F(EntryTest, WineIsRefusedWithCodeOne) {
  sim::wineExport = true;
  ASSERT_EQ(Run({"velm.exe", "velm.log"}), 1);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].owner, nullptr);
  EXPECT_EQ(sim::Utf8(sim::boxes[0].text), wineText);
  EXPECT_EQ(sim::boxes[0].caption, u"VELM");
  EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
  Lines lines = LinesOf(Log());
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4].rfind("[INFO] wine_get_version address: ", 0), 0u);
  EXPECT_NE(lines[lines.size() - 4], "[INFO] wine_get_version address: 0");
  EXPECT_EQ(lines[lines.size() - 3], "[INFO] Wine found.");
  EXPECT_EQ(lines[lines.size() - 2], std::string("[ERROR] Message box: ") + wineText);
  EXPECT_EQ(lines[lines.size() - 1], "[INFO] Exiting process. Exit code: 1");
  EXPECT_TRUE(sim::Called("FreeLibrary"));
}

TEST_F(EntryTest, NtdllThatFailsToLoadCountsAsNoWine) {
  sim::wineExport = true;
  sim::FailAlways(sim::Fn::LoadLibraryExW);
  ASSERT_EQ(Run({"velm.exe", "velm.log"}), 0);
  Lines lines = LinesOf(Log());
  auto at = std::find(lines.begin(), lines.end(), "[INFO] Detecting Wine…");
  ASSERT_LT(at + 1, lines.end());
  EXPECT_EQ(at[1], "[WARN] …ntdll.dll failed to load?!?");
  EXPECT_EQ(at[2], "[INFO] Trying to load: velmrc");
  EXPECT_FALSE(sim::Called("GetProcAddress"));
}

TEST_F(EntryTest, LogInAMissingFolderWarnsOnceAndGoesOn) {
  sim::wineExport = true;
  ASSERT_EQ(Run({"velm.exe", "missing/folder/velm.log"}), 1);
  ASSERT_EQ(sim::boxes.size(), 2u);
  EXPECT_EQ(sim::boxes[0].text, u"Failed to open the log file. Continuing without log.");
  EXPECT_EQ(sim::boxes[0].type, MB_ICONWARNING);
  EXPECT_EQ(sim::Utf8(sim::boxes[1].text), wineText);
}

TEST_F(EntryTest, HeapThatCannotBeCreatedRefusesToStart) {
  sim::FailAlways(sim::Fn::HeapCreate);
  ASSERT_EQ(Run({"velm.exe", "velm.log"}), 3);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text, u"Cannot create heap, refusing to start.");
  EXPECT_FALSE(FileExists(Path("velm.log")));
}

TEST_F(EntryTest, CommandLineThatCannotBeSplit) {
  sim::FailAlways(sim::Fn::CommandLineToArgvW);
  ASSERT_EQ(Run({"velm.exe", "velm.log"}), 2);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text, u"CommandLineToArgvW failed. Cannot continue.");
  EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
}

TEST_F(EntryTest, CrashFilterIsInstalledAndLogsThreeLinesAndFlushes) {
  ASSERT_EQ(Run({"velm.exe"}), 0);
  EXPECT_EQ(sim::exceptionFilter, &CrashFilter);
  ASSERT_TRUE(LogOpen(u"crash.log", 15));
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t{0x140001234});
  EXCEPTION_POINTERS pointers{&record, nullptr};
  EXPECT_EQ(CrashFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
  EXPECT_EQ(ReadWholeFile(Path("crash.log")),
            "[ERROR] Unhandled exception!\n[ERROR]   Code: 3221225477\n[ERROR]   Address: 5368713780\n");
  EXPECT_NE(logger.file, nullptr);
}

TEST_F(EntryTest, ExitWithInfoOffStillFlushesAndCloses) {
  ASSERT_TRUE(LogOpen(u"velm.log", 15 & ~static_cast<int32_t>(LogLevel::Info)));
  LogLine(LogLevel::Warn, "pending");
  EXPECT_EQ(sim::RunToExit([] { ExitProgram(5); }), 5);
  EXPECT_EQ(logger.file, nullptr);
  EXPECT_EQ(Log(), "[WARN] pending\n");
}

class FailureTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
  }
  void ExpectOutOfMemoryExit(long long code) {
    EXPECT_EQ(code, 3);
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
    EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
  }
};

TEST_F(FailureTest, FailedAllocationEndsWithTheOutOfMemoryBox) {
  sim::FailNth(sim::Fn::HeapAlloc, 1);
  ExpectOutOfMemoryExit(sim::RunToExit([] { Allocate(16); }));
  EXPECT_EQ(LinesOf(Log()), (Lines{"[ERROR] Message box: Out of memory, program will terminate.",
                                   "[INFO] Exiting process. Exit code: 3"}));
}

TEST_F(FailureTest, NegativeUnitCountFailsWithoutTrying) {
  uint64_t before = sim::heap.allocCalls;
  ExpectOutOfMemoryExit(sim::RunToExit([] { AllocateUnits(-1); }));
  EXPECT_EQ(sim::heap.allocCalls, before);
}

TEST_F(FailureTest, LengthErrorIsLoggedThenEndsAsOutOfMemory) {
  ExpectOutOfMemoryExit(sim::RunToExit([] { OnLengthError("list too long"); }));
  EXPECT_EQ(LinesOf(Log())[0], "[ERROR] Attempted to throw std::length_error: list too long");
}

TEST_F(FailureTest, AllocationsComeFromThePrivateHeapAndReleaseIgnoresNull) {
  int64_t before = sim::heap.blocksInUse;
  WCHAR* units = AllocateUnits(8);
  EXPECT_EQ(sim::heap.blocksInUse, before + 1);
  EXPECT_EQ(sim::heap.bytesInUse, 16);
  Release(units);
  Release(nullptr);
  EXPECT_EQ(sim::heap.blocksInUse, before);
}

TEST(CommandLine, QuotedArgumentsSplitBackToTheSameStrings) {
  sim::Reset();
  const std::vector<std::string> argv = {
      "C:\\Program Files\\VELM\\velm.exe", "plain", "with space", "", "quote\"inside", "trailing\\",
      "back\\\\\"slash", "tab\there", "ünïcödé €", "\\\\server\\share\\log.txt",
  };
  sim::SetArguments(argv);
  int argc = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &argc);
  ASSERT_EQ(argc, static_cast<int>(argv.size()));
  for (size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(sim::Utf8(split[i]), argv[i]) << i;
}

TEST(CommandLine, WindowsSplittingRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      {u"a.exe b c", {u"a.exe", u"b", u"c"}},
      {u"\"C:\\a b\\x.exe\" \"c d\"", {u"C:\\a b\\x.exe", u"c d"}},
      {u"a.exe a\\\\\\b", {u"a.exe", u"a\\\\\\b"}},
      {u"a.exe a\\\\\\\"b", {u"a.exe", u"a\\\"b"}},
      {u"a.exe a\\\\\"b c\"", {u"a.exe", u"a\\b c"}},
      {u"a.exe   \t  x  ", {u"a.exe", u"x"}},
  };
  sim::Reset();
  for (const Case& c : cases) {
    int argc = 0;
    LPWSTR* split = CommandLineToArgvW(c.line.c_str(), &argc);
    std::vector<std::u16string> got(split, split + argc);
    EXPECT_EQ(got, c.args) << sim::Utf8(c.line);
  }
}

}  // namespace
