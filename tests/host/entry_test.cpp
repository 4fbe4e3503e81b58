// Start-up up to the Wine check, the exit path, the failure policy and the
// crash filter.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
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
    // One key and one sequence are enough for a usable configuration. With an empty velmrc the
    // same start ends with code 2 and a box about the missing compose key, as a row below shows.
    WriteWholeFile(Path("velmrc"), ":5D; + 'a' 'e' : E6;");
    sim::scriptEndCode = 0;
  }
};

// Kept as UTF-8 because it is compared both with the log, which holds UTF-8, and with the box text
// after sim::Utf8.
const char* const wineText = "There's no reason to run this program under Wine. Enable compose key in X11 instead.";

const char16_t logWarning[] = u"Failed to open the log file. Continuing without log.";

// The help box's text, as "--help" shows it.
std::u16string HelpText() {
  // This is a whole program run of its own, so it wipes the simulation and the program's globals.
  // Call it before the run under test, or start afresh afterwards; otherwise the boxes seen are
  // those of this run.
  sim::Reset();
  ResetProgramGlobals();
  sim::SetArguments({"velm.exe", "--help"});
  sim::RunToExit([] { ProgramEntry(); });
  // The exit code is dropped here, since the --help row checks it. If no box came up the result is
  // empty, which spares the index into an empty list.
  return sim::boxes.empty() ? u"" : sim::boxes[0].text;
}

// Runs the program once through HelpText, with the same loss of state. For --nope the text is
// "Unknown switch: --nope", an empty line, then the whole help.
std::u16string Mistake(const std::u16string& argument) { return u"Unknown switch: " + argument + u"\n\n" + HelpText(); }

// Every regular file below the folder, by its relative path.
std::set<std::string> FilesIn(const std::string& folder) {
  // A set, because the directory iterator promises no order and the result is compared as a whole.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    // Folders themselves are left out: a dropped Documents/letter.txt counts as that one name,
    // without an entry for Documents.
    if (entry.is_regular_file()) names.insert(std::filesystem::relative(entry.path(), folder).string());
  }
  return names;
}

// Takes its text by value and edits the copy. With the folder /tmp/t, "{dir}/velmrc" becomes
// "/tmp/t/velmrc"; the 5 is the length of the placeholder. Each search starts again at the
// beginning, so the folder's own name must not contain the placeholder or the loop would not end.
std::string InFolder(std::string text, const std::string& folder) {
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}")) text.replace(at, 5, folder);
  return text;
}

// The last argument as a user gives it: a switch, a log name, a file dropped
// onto the program, the configuration by mistake. No file that is not a log
// of ours is ever changed, the configuration never becomes the log, and a
// switch is never a file name.
TEST_F(EntryTest, WhatTheLastArgumentDoes) {
  struct File {
    std::string name;  // relative to the test folder
    std::string content;
  };
  struct Row {
    const char* why;
    std::vector<std::string> argv;  // {dir} is the test folder
    std::vector<File> files;        // written before the run; velmrc is the fixture's unless given
    const char* velmrcVariable;     // VELMRC, relative to the test folder; null: unset
    long long code;
    std::vector<std::pair<std::u16string, UINT>> boxes;
    const char* log;  // the one file this run may create or rewrite, as its log
    bool onlyReadConfig;
  };
  // Begins with the line the program writes first to a log. Two rows use it: under velm.log the
  // file may be replaced, while under velmrc.txt the name outweighs the content and the file must
  // stay as it is.
  const std::string oldLog = "[INFO] VELM started.\n[INFO] the run before\n";
  const std::pair<std::u16string, UINT> warning{logWarning, MB_ICONWARNING};
  // The placeholder stays in the expected text because the table is built once, before the loop
  // renews the fixture; the folder is filled in for each row just before the boxes are compared.
  const std::pair<std::u16string, UINT> noKey{NoComposeKeyBox("{dir}/velmrc"), MB_ICONERROR};
  // Building the table already runs the program several times, through HelpText and Mistake. The
  // rows therefore rely on the loop renewing the fixture before each of them, the first included.
  const Row rows[] = {
      {"no arguments: no log", {"velm.exe"}, {}, nullptr, 0, {}, nullptr, false},
      {"checking velmrc with velmrc as the log name: checked, not overwritten",
       {"velm", "--only-read-config", "velmrc"}, {}, nullptr, 0, {warning}, nullptr, true},
      {"a document dropped onto the program: its path is the only argument",
       {"velm.exe", "{dir}/Documents/letter.txt"}, {{"Documents/letter.txt", "Dear Anna,\r\nthanks.\r\n"}}, nullptr,
       0, {warning}, nullptr, false},
      {"velmrc dropped onto the program", {"velm.exe", "{dir}/velmrc"}, {}, nullptr, 0, {warning}, nullptr, false},
      {"the check switch alone: a check, and no file of that name",
       {"velm.exe", "--only-read-config"}, {}, nullptr, 0, {}, nullptr, true},
      {"a level switch alone: no file of that name",
       {"velm.exe", "--disable-loglevel-info"}, {}, nullptr, 0, {}, nullptr, false},
      {"an unknown switch last: the list, code 2, no file",
       {"velm.exe", "--verbose"}, {}, nullptr, 2, {{Mistake(u"--verbose"), MB_ICONERROR}}, nullptr, false},
      {"a switch in capitals last, after a log name: a mistake, and no log",
       {"velm.exe", "velm.log", "--Only-Read-Config"}, {}, nullptr, 2,
       {{Mistake(u"--Only-Read-Config"), MB_ICONERROR}}, nullptr, false},
      {"--help: the list, code 0", {"velm.exe", "--help"}, {}, nullptr, 0, {{HelpText(), MB_ICONINFORMATION}},
       nullptr, false},
      {"a stale log of ours is overwritten", {"velm.exe", "velm.log"}, {{"velm.log", oldLog}}, nullptr, 0, {},
       "velm.log", false},
      {"an empty file becomes the log", {"velm.exe", "velm.log"}, {{"velm.log", ""}}, nullptr, 0, {}, "velm.log",
       false},
      {"the file VELMRC names, given by another path, is not the log",
       {"velm.exe", "--only-read-config", "{dir}/conf/../conf/my velmrc"}, {{"conf/my velmrc", ":14; + 'a' : 'b';"}},
       "conf/my velmrc", 0, {warning}, nullptr, true},
      {"an empty velmrc is still the configuration, not the log",
       {"velm.exe", "--only-read-config", "velmrc"}, {{"velmrc", ""}}, nullptr, 2, {warning, noKey}, nullptr, true},
      {"velmrc.txt that begins like a log is still a configuration file",
       {"velm.exe", "velmrc.txt"}, {{"velmrc.txt", oldLog}}, nullptr, 0, {warning}, nullptr, false},
      {"a log in a missing folder: the warning, and the start goes on",
       {"velm.exe", "missing/folder/velm.log"}, {}, nullptr, 0, {warning}, nullptr, false},
      {"all four level switches before the name: no log, no warning",
       {"velm.exe", "--disable-loglevel-hook", "--disable-loglevel-info", "--disable-loglevel-warn",
        "--disable-loglevel-error", "velm.log"},
       {}, nullptr, 0, {}, nullptr, false},
      {"the check switch before the log name", {"velm.exe", "--only-read-config", "velm.log"}, {}, nullptr, 0, {},
       "velm.log", true},
      {"unknown words before the log name are ignored",
       {"velm.exe", "--Only-Read-Config", "--whatever", "velm.log"}, {}, nullptr, 0, {}, "velm.log", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // Renews the fixture by hand so that every row starts with a new folder state, no boxes and
    // default globals. The calls stay paired: this TearDown answers the SetUp before it, and the
    // framework's own TearDown answers the last SetUp.
    TearDown();
    SetUp();
    // What the folder holds before the run. A row that brings its own velmrc replaces this entry
    // below, so the empty velmrc is later expected to be still empty.
    std::map<std::string, std::string> before = {{"velmrc", ReadWholeFile(Path("velmrc"))}};
    for (const File& file : row.files) {
      // Makes Documents or conf where a name has a folder part; for a plain name the parent is the
      // test folder and nothing happens.
      std::filesystem::create_directories(std::filesystem::path(Path(file.name)).parent_path());
      WriteWholeFile(Path(file.name), file.content);
      before[file.name] = file.content;
    }
    if (row.velmrcVariable != nullptr) setenv("VELMRC", Path(row.velmrcVariable).c_str(), 1);
    std::vector<std::string> argv;
    for (const std::string& a : row.argv) argv.push_back(InFolder(a, folder));
    long long code = Run(argv);
    // Removed right after the run, since a null velmrcVariable in the next row means unset and the
    // environment outlives the fixture.
    unsetenv("VELMRC");

    EXPECT_EQ(code, row.code);
    // A global the program sets while reading its arguments. It stays false for
    // --Only-Read-Config: switches are matched with their case.
    EXPECT_EQ(onlyReadConfig, row.onlyReadConfig);
    std::vector<std::pair<std::u16string, UINT>> boxes;
    // Text and type are compared in the order shown, so for the empty velmrc the log warning must
    // come before the box about the key.
    for (const sim::BoxCall& box : sim::boxes) boxes.push_back({box.text, box.type});
    std::vector<std::pair<std::u16string, UINT>> expectedBoxes;
    for (const auto& [text, type] : row.boxes) expectedBoxes.push_back({WithFolder(text), type});
    EXPECT_EQ(boxes, expectedBoxes);
    std::set<std::string> expected;
    for (const auto& [name, content] : before) expected.insert(name);
    // The set absorbs a log that was there before: with a stale velm.log both sides are velm.log
    // and velmrc. The comparison works both ways, so a file that vanished fails as well as one
    // that appeared.
    if (row.log != nullptr) expected.insert(row.log);
    EXPECT_EQ(FilesIn(folder), expected) << "no file appears but the log";
    for (const auto& [name, content] : before) {
      // Only the row's log may differ; the configuration and any dropped document must keep their
      // exact bytes.
      if (row.log == nullptr || name != row.log) {
        EXPECT_EQ(ReadWholeFile(Path(name)), content) << name;
      }
    }
    if (row.log != nullptr) {
      EXPECT_EQ(ReadWholeFile(Path(row.log)).rfind("[INFO] VELM started.\n", 0), 0u) << "a log of this run";
    }
  }
}

TEST_F(EntryTest, HelpListsEverySwitch) {
  std::u16string help = HelpText();
  EXPECT_EQ(help.rfind(u"Usage: velm.exe [switches] [log file]\n", 0), 0u);
  for (const char16_t* name : {u"--only-read-config", u"--disable-loglevel-hook", u"--disable-loglevel-info",
                               u"--disable-loglevel-warn", u"--disable-loglevel-error", u"--help"}) {
    // The line feed before the name and the colon after it demand a line of the switch's own; a
    // mention inside another line does not count. The names are typed out here, so a new switch
    // has to be added by hand.
    EXPECT_NE(help.find(std::u16string(u"\n") + name + u": "), std::u16string::npos) << sim::Utf8(name);
  }
}

// The host program is a command-line tool: its help is output, a mistake a
// diagnostic.
TEST_F(EntryTest, HostProgramPrintsTheHelpToStandardOutput) {
  struct Row {
    const char* last;
    long long code;
    std::string out;
    std::string err;
  };
  // Fetched before the loop, because HelpText resets the simulation and would undo a row's set-up.
  const std::string help = sim::Utf8(HelpText());
  const Row rows[] = {
      {"--help", 0, help + "\n", ""},
      {"--nope", 2, "", "VELM: " + sim::Utf8(Mistake(u"--nope")) + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.last);
    TearDown();
    SetUp();
    // Has to follow SetUp, and is set again for each row, since the fixture is renewed each time.
    sim::printBoxes = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    long long code = Run({"velm", row.last});
    // Both captures end before the first expectation: the framework reports failures on standard
    // output, and while that is captured the report would land in the text under test.
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(out, row.out);
    EXPECT_EQ(err, row.err);
  }
}

TEST_F(EntryTest, StartupLinesListEveryArgumentIncludingTheLogName) {
  ASSERT_EQ(Run({"C:\\VELM\\velm.exe", "--Unknown", "--only-read-config", "velm.log"}), 0);
  Lines lines = LinesOf(Log());
  // The log writes the image base in decimal, so the expected line is made from the module handle
  // instead of a fixed number.
  std::string base = std::to_string(reinterpret_cast<uint64_t>(GetModuleHandleW(nullptr)));
  // The complete log of a normal start, in order. The program's own path stands under "Ran as" and
  // not among the arguments, and --Unknown is listed although it has no effect, as it is not the
  // last argument.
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
      "[INFO] Windows version: 10.0.19045",
      "[INFO] Trying to load: velmrc",
      "[INFO] Exiting process. Exit code: 0",
  };
  EXPECT_EQ(lines, expected);
  // Looks at the raw text, where a carriage return before a line feed would show: log lines end in
  // LF alone.
  EXPECT_EQ(Log().find('\r'), std::string::npos);
}

TEST_F(EntryTest, WineIsRefusedWithCodeOne) {
  // Makes the lookup of wine_get_version succeed, which is all the check goes by.
  sim::wineExport = true;
  ASSERT_EQ(Run({"velm.exe", "velm.log"}), 1);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].owner, nullptr);
  EXPECT_EQ(sim::Utf8(sim::boxes[0].text), wineText);
  EXPECT_EQ(sim::boxes[0].caption, u"VELM");
  EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
  Lines lines = LinesOf(Log());
  // The lines are counted back from the end, and with fewer than four the unsigned subtraction
  // would wrap to a huge index.
  ASSERT_GE(lines.size(), 4u);
  // The address itself is not fixed, so only the start of the line is compared, and the next
  // expectation rules out the zero that means not found.
  EXPECT_EQ(lines[lines.size() - 4].rfind("[INFO] wine_get_version address: ", 0), 0u);
  EXPECT_NE(lines[lines.size() - 4], "[INFO] wine_get_version address: 0");
  EXPECT_EQ(lines[lines.size() - 3], "[INFO] Wine found.");
  EXPECT_EQ(lines[lines.size() - 2], std::string("[ERROR] Message box: ") + wineText);
  EXPECT_EQ(lines[lines.size() - 1], "[INFO] Exiting process. Exit code: 1");
  // The refusal must still give back the library that the check loaded.
  EXPECT_TRUE(sim::Called("FreeLibrary"));
}

// Before 1607 ToUnicodeEx ignores the flag that leaves the keyboard state
// alone, and a sequence would eat the dead key the application waits for.
// The build is the one the system reports, not a compatibility mode's.
TEST_F(EntryTest, WindowsBefore1607IsRefusedWithCodeTwo) {
  struct Row {
    DWORD major, minor, build;
    long long code;
  };
  // The two middle rows differ by a single build, 14392 and 14393, and pin the limit exactly; a
  // comparison off by one fails one of them.
  const Row rows[] = {
      {6, 1, 7601, 2},    // Windows 7 SP1
      {6, 3, 9600, 2},    // Windows 8.1
      {10, 0, 10586, 2},  // Windows 10 1511
      {10, 0, 14392, 2},  // one build short
      {10, 0, 14393, 0},  // Windows 10 1607
      {10, 0, 22631, 0},  // Windows 11
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.build);
    TearDown();
    SetUp();
    sim::windowsMajor = row.major;
    sim::windowsMinor = row.minor;
    sim::windowsBuild = row.build;
    ASSERT_EQ(Run({"velm.exe", "--only-read-config", "velm.log"}), row.code);
    Lines lines = LinesOf(Log());
    std::string version = "[INFO] Windows version: " + std::to_string(row.major) + "." + std::to_string(row.minor) +
                          "." + std::to_string(row.build);
    // The version is logged for refused and accepted systems alike, so it is checked before the
    // two cases part.
    EXPECT_NE(std::find(lines.begin(), lines.end(), version), lines.end());
    if (row.code == 0) {
      EXPECT_TRUE(sim::boxes.empty());
      // Accepted versions are done here; what follows describes the refusal only.
      continue;
    }
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, u"VELM needs Windows 10 version 1607 or later.");
    EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "[ERROR] Message box: VELM needs Windows 10 version 1607 or later.");
    EXPECT_EQ(lines[lines.size() - 1], "[INFO] Exiting process. Exit code: 2");
    // Exactly one release: none would leave the library loaded, two would free it twice.
    EXPECT_EQ(sim::CallCount("FreeLibrary"), 1u);
  }
}

TEST_F(EntryTest, AVersionThatCannotBeAskedIsWarnedAboutAndStartsAnyway) {
  // Hides RtlGetVersion. An unknown version is not taken for an old one: the start goes on with a
  // warning in the log and ends with 0.
  sim::rtlGetVersionExport = false;
  ASSERT_EQ(Run({"velm.exe", "--only-read-config", "velm.log"}), 0);
  Lines lines = LinesOf(Log());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[WARN] RtlGetVersion failed, the Windows version is unknown."),
            lines.end());
}

TEST_F(EntryTest, NtdllThatFailsToLoadCountsAsNoWine) {
  // The export is there on purpose: were the lookup made in spite of the failed load, Wine would
  // be found and the code would be 1.
  sim::wineExport = true;
  sim::FailAlways(sim::Fn::LoadLibraryExW);
  ASSERT_EQ(Run({"velm.exe", "velm.log"}), 0);
  Lines lines = LinesOf(Log());
  auto at = std::find(lines.begin(), lines.end(), "[INFO] Detecting Wine…");
  ASSERT_LT(at + 1, lines.end());
  EXPECT_EQ(at[1], "[WARN] …ntdll.dll failed to load?!?");
  // The configuration comes straight after the warning, so without the library both the Wine lines
  // and the Windows version line are left out.
  EXPECT_EQ(at[2], "[INFO] Trying to load: velmrc");
  EXPECT_FALSE(sim::Called("GetProcAddress"));
}

TEST_F(EntryTest, LogInAMissingFolderWarnsOnceAndGoesOn) {
  // Wine gives the run a second, known box and code 1, which proves that the start went on past
  // the failed log.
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
  // The heap is created before the log is opened, so this failure leaves no file behind.
  EXPECT_FALSE(FileExists(Path("velm.log")));
}

TEST_F(EntryTest, CommandLineThatCannotBeSplit) {
  sim::FailAlways(sim::Fn::CommandLineToArgvW);
  // Code 2, as for an unknown switch; 3 is kept for memory failures.
  ASSERT_EQ(Run({"velm.exe", "velm.log"}), 2);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text, u"CommandLineToArgvW failed. Cannot continue.");
  EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
}

TEST_F(EntryTest, CrashFilterIsInstalledAndLogsThreeLinesAndFlushes) {
  ASSERT_EQ(Run({"velm.exe"}), 0);
  EXPECT_EQ(sim::exceptionFilter, &CrashFilter);
  // The run above had no log, so the test opens one itself before calling the filter directly. The
  // mask 15 has four level bits set, Info's among them.
  ASSERT_TRUE(LogOpen(u"crash.log", 15));
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(uintptr_t{0x140001234});
  // The context record is null: the filter may use the exception record only.
  EXCEPTION_POINTERS pointers{&record, nullptr};
  // The filter only reports; this answer passes the exception on to the system's usual handling.
  EXPECT_EQ(CrashFilter(&pointers), EXCEPTION_CONTINUE_SEARCH);
  // Read while the log is still open, so the lines are there only if the filter flushed them. Both
  // numbers are decimal and unsigned: 0xC0000005 is 3221225477, and 0x140001234 is 5368713780,
  // which would not fit in 32 bits.
  EXPECT_EQ(ReadWholeFile(Path("crash.log")),
            "[ERROR] Unhandled exception!\n[ERROR]   Code: 3221225477\n[ERROR]   Address: 5368713780\n");
  EXPECT_NE(logger.file, nullptr);
}

TEST_F(EntryTest, ExitWithInfoOffStillFlushesAndCloses) {
  // With Info's bit cleared the "Exiting process" line is not written, so the pending warning
  // reaches the file only if the exit flushes and closes regardless of that line.
  ASSERT_TRUE(LogOpen(u"velm.log", 15 & ~static_cast<int32_t>(LogLevel::Info)));
  LogLine(LogLevel::Warn, "pending");
  EXPECT_EQ(sim::RunToExit([] { ExitProgram(5); }), 5);
  EXPECT_EQ(logger.file, nullptr);
  EXPECT_EQ(Log(), "[WARN] pending\n");
}

// These tests call the memory functions directly and never pass through ProgramEntry, so the
// fixture provides the private heap and the open log that a start would have made.
class FailureTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
    // A fatal failure in SetUp makes the framework skip the test body, so no test here runs
    // without its log.
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
  }
  // The shared ending of every memory failure: one error box, then code 3. It returns void because
  // the ASSERT macros need that.
  void ExpectOutOfMemoryExit(long long code) {
    EXPECT_EQ(code, 3);
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
    EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
  }
};

TEST_F(FailureTest, FailedAllocationEndsWithTheOutOfMemoryBox) {
  // Set after the fixture's own set-up, so that the failure hits the allocation under test.
  sim::FailNth(sim::Fn::HeapAlloc, 1);
  ExpectOutOfMemoryExit(sim::RunToExit([] { Allocate(16); }));
  EXPECT_EQ(LinesOf(Log()), (Lines{"[ERROR] Message box: Out of memory, program will terminate.",
                                   "[INFO] Exiting process. Exit code: 3"}));
}

TEST_F(FailureTest, NegativeUnitCountFailsWithoutTrying) {
  // An unchanged count shows that the negative size is refused before the heap is asked; converted
  // to an unsigned size, -1 would become a huge request.
  uint64_t before = sim::heap.allocCalls;
  ExpectOutOfMemoryExit(sim::RunToExit([] { AllocateUnits(-1); }));
  EXPECT_EQ(sim::heap.allocCalls, before);
}

TEST_F(FailureTest, LengthErrorIsLoggedThenEndsAsOutOfMemory) {
  ExpectOutOfMemoryExit(sim::RunToExit([] { OnLengthError("list too long"); }));
  // Only the first line is checked: it keeps the reason, which the out-of-memory box that follows
  // does not mention.
  EXPECT_EQ(LinesOf(Log())[0], "[ERROR] Attempted to throw std::length_error: list too long");
}

TEST_F(FailureTest, AllocationsComeFromThePrivateHeapAndReleaseIgnoresNull) {
  int64_t before = sim::heap.blocksInUse;
  WCHAR* units = AllocateUnits(8);
  EXPECT_EQ(sim::heap.blocksInUse, before + 1);
  // Eight units of two bytes each make 16. This is an absolute figure, so the private heap has to
  // be empty when the test begins.
  EXPECT_EQ(sim::heap.bytesInUse, 16);
  Release(units);
  // Must leave the count alone; the final comparison would show a block released too many.
  Release(nullptr);
  EXPECT_EQ(sim::heap.blocksInUse, before);
}

TEST(CommandLine, QuotedArgumentsSplitBackToTheSameStrings) {
  sim::Reset();
  // Arguments that are hard to quote: an empty one, blanks and tabs, and backslashes next to
  // quotes. Two backslashes and a quote inside an argument need five backslashes and a quote on
  // the command line: each backslash doubled, and one more to keep the quote literal.
  const std::vector<std::string> argv = {
      "C:\\Program Files\\VELM\\velm.exe", "plain", "with space", "", "quote\"inside", "trailing\\",
      "back\\\\\"slash", "tab\there", "ünïcödé €", "\\\\server\\share\\log.txt",
  };
  // Joins the arguments into the line that GetCommandLineW then returns, so the loop checks that
  // joining and splitting undo each other.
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
  // Backslashes count only before a quote. Three followed by "b" stay three; three before a quote
  // give one backslash and a literal quote; two before a quote give one backslash, and the quote
  // then opens a quoted part that keeps its blank. Blanks at the end add no empty argument.
  const Case cases[] = {
      {u"a.exe b c", {u"a.exe", u"b", u"c"}},
      {u"\"C:\\a b\\x.exe\" \"c d\"", {u"C:\\a b\\x.exe", u"c d"}},
      {u"a.exe a\\\\\\b", {u"a.exe", u"a\\\\\\b"}},
      {u"a.exe a\\\\\\\"b", {u"a.exe", u"a\\\"b"}},
      {u"a.exe a\\\\\"b c\"", {u"a.exe", u"a\\b c"}},
      {u"a.exe   \t  x  ", {u"a.exe", u"x"}},
  };
  // Once is enough for all cases, as each line is handed over directly and not through the
  // simulated command line.
  sim::Reset();
  for (const Case& c : cases) {
    int argc = 0;
    LPWSTR* split = CommandLineToArgvW(c.line.c_str(), &argc);
    // Copied into a vector so that one comparison covers both the number of arguments and their
    // text.
    std::vector<std::u16string> got(split, split + argc);
    EXPECT_EQ(got, c.args) << sim::Utf8(c.line);
  }
}

}  // namespace
