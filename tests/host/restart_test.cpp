// Restart from the menu, with the whole program running: the question when
// a log is open, the new instance's file and command line, the priority
// fallback, the hand-over of the log and both failure paths.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/memory.h"
#include "log/log.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

using Lines = std::vector<std::string>;

const char16_t question[] =
    u"Do you really want to restart? The contents of the log file will be lost! If you do want to restart, now is "
    u"your last chance to copy or move the log file to preserve its contents.";
const char16_t failure[] = u"Restart failed: couldn't create a new instance of the program.";

// What GetMessageW ends the loop with once the test's script is used up: an
// exit with this code shows that the program was still running.
constexpr long long stillRunning = 0xDEAD;

class RestartTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteWholeFile("velmrc", ":5D;\n+ \"ab\" : \"x\";\n");
  }

  // Runs the program and chooses Restart once its loop runs; `prepare` runs
  // just before the command. Records what is left afterwards if the program
  // goes on.
  long long RunAndRestart(const std::vector<std::string>& argv, std::function<void()> prepare = {}) {
    sim::script = {[this, prepare] {
                     if (prepare) prepare();
                     blocksBefore = sim::heap.blocksInUse;
                     PostMessageW(mainWindow, WM_COMMAND, IDM_RESTART, 0);
                   },
                   [this] {
                     blocksAfter = sim::heap.blocksInUse;
                     iconsAfter = sim::trayIcons;
                     windowAfter = sim::FindWindow(mainWindow)->alive;
                   }};
    return Run(argv);
  }

  // The lines from the first "Creating process…" on.
  Lines RestartLines() {
    Lines lines = LinesOf(Log());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == "[INFO] Creating process…")
        return Lines(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
    }
    return {};
  }
  static Lines Attempt(const std::string& commandLine, DWORD priority, int result) {
    return {"[INFO] Creating process…", "[INFO] …file name…: C:\\Program Files\\VELM\\velm.exe",
            "[INFO] …command line…: " + commandLine, "[INFO] …priority…: " + std::to_string(priority),
            "[INFO] …result: " + std::to_string(result)};
  }
  static std::vector<const sim::BoxCall*> BoxesOfType(UINT type) {
    std::vector<const sim::BoxCall*> found;
    for (const sim::BoxCall& box : sim::boxes) {
      if (box.type == type) found.push_back(&box);
    }
    return found;
  }

  int64_t blocksBefore = -1;
  int64_t blocksAfter = -2;
  int iconsAfter = -1;
  bool windowAfter = false;
};

TEST_F(RestartTest, QuestionOnlyWhenALogIsOpen) {
  struct Row {
    const char* why;
    std::vector<std::string> argv;
    std::deque<int> answers;
    bool asks;
    bool restarts;
  };
  const Row rows[] = {
      {"log open, Yes", {"velm.exe", "velm.log"}, {IDYES}, true, true},
      {"log open, No", {"velm.exe", "velm.log"}, {IDNO}, true, false},
      {"no log", {"velm.exe"}, {}, false, true},
      {"log open without the info level", {"velm.exe", "--disable-loglevel-info", "velm.log"}, {IDYES}, true, true},
      {"log file could not be opened", {"velm.exe", "missing/folder/velm.log"}, {}, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    long long code = RunAndRestart(row.argv, [&] { sim::boxAnswers = row.answers; });
    EXPECT_EQ(code, row.restarts ? 0 : stillRunning);
    std::vector<const sim::BoxCall*> questions = BoxesOfType(MB_ICONWARNING | MB_YESNO);
    ASSERT_EQ(questions.size(), row.asks ? 1u : 0u);
    if (row.asks) {
      EXPECT_EQ(questions[0]->owner, nullptr);
      EXPECT_EQ(questions[0]->text, question);
      EXPECT_EQ(questions[0]->caption, u"VELM");
    }
    EXPECT_EQ(sim::processes.size(), row.restarts ? 1u : 0u);
    EXPECT_EQ(sim::resumedThreads.size(), row.restarts ? 1u : 0u);
    EXPECT_EQ(sim::trayIcons, row.restarts ? 0 : 1);
    EXPECT_TRUE(BoxesOfType(MB_ICONERROR).empty());
  }
}

TEST_F(RestartTest, YesCreatesTheSameProgramSuspendedAndHandsTheLogOver) {
  sim::boxAnswers = {IDYES};
  ASSERT_EQ(RunAndRestart({"velm.exe", "velm.log"}), 0);
  ASSERT_EQ(sim::processes.size(), 1u);
  const sim::ProcessCall& p = sim::processes[0];
  EXPECT_EQ(p.application, sim::moduleFileName);
  EXPECT_EQ(p.commandLine, sim::commandLine);
  EXPECT_EQ(p.creationFlags, NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED);
  EXPECT_FALSE(p.inheritHandles);
  EXPECT_TRUE(p.defaultEnvironment);
  EXPECT_TRUE(p.defaultDirectory);
  EXPECT_EQ(p.startupInfoSize, 104u);
  EXPECT_EQ(sim::resumedThreads, std::vector<HANDLE>{sim::threadHandle});
  // The attempt is on disk before the new instance runs, and the old one
  // writes nothing after it: no WM_DESTROY line, no exit line.
  EXPECT_EQ(RestartLines(), Attempt("velm.exe velm.log", 32, 1));
  // Process handle closed, log closed, thread resumed and closed, window destroyed.
  Lines order;
  bool afterCreate = false;
  for (const std::string& call : sim::calls) {
    if (call == "CreateProcessW") afterCreate = true;
    if (afterCreate && (call == "CloseHandle" || call == "ResumeThread" || call == "DestroyWindow" ||
                        call == "WriteFile" || call == "CreateProcessW")) {
      order.push_back(call);
    }
  }
  EXPECT_EQ(order,
            (Lines{"CreateProcessW", "CloseHandle", "CloseHandle", "ResumeThread", "CloseHandle", "DestroyWindow"}));
  EXPECT_EQ(logger.file, nullptr);
  EXPECT_EQ(sim::trayIcons, 0);
}

TEST_F(RestartTest, NoLeavesEverythingAsItWas) {
  ASSERT_EQ(RunAndRestart({"velm.exe", "velm.log"}, [] { sim::boxAnswers = {IDNO}; }), stillRunning);
  // Not even the configuration is read again.
  EXPECT_EQ(Log().find("Checking the configuration before the restart"), std::string::npos);
  EXPECT_FALSE(sim::Called("CreateProcessW"));
  EXPECT_TRUE(RestartLines().empty());
  EXPECT_EQ(blocksAfter, blocksBefore);
  EXPECT_EQ(iconsAfter, 1);
  EXPECT_TRUE(windowAfter);
  // Nothing between the loop starting and the script's own end.
  Lines lines = LinesOf(Log());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "[INFO] Running message loop…");
  EXPECT_EQ(lines.back(), "[INFO] Exiting process. Exit code: 57005");
}

// The new instance must get the old one's command line unit for unit:
// the program path as typed, quoting and the log file name included.
TEST_F(RestartTest, CommandLineIsPassedUnitForUnit) {
  sim::moduleFileName = u"D:\\Tools\\Z\u00fcrich \u2603\\velm.exe";
  ASSERT_EQ(
      RunAndRestart({"D:\\Tools\\Z\u00fcrich \u2603\\velm.exe", "--disable-loglevel-hook", "logs dir\\say \"hi\".log"},
                    [] { sim::boxAnswers = {IDYES}; }),
      0);
  ASSERT_EQ(sim::processes.size(), 1u);
  EXPECT_EQ(sim::processes[0].commandLine, sim::commandLine);
  EXPECT_EQ(sim::processes[0].application, sim::moduleFileName);
}

TEST_F(RestartTest, CommandLineAndPathAreLogged) {
  sim::moduleFileName = u"C:\\Program Files\\VELM\\velm.exe";
  ASSERT_EQ(RunAndRestart({"C:\\Program Files\\VELM\\velm.exe", "--disable-loglevel-hook", "velm.log"},
                          [] { sim::boxAnswers = {IDYES}; }),
            0);
  EXPECT_EQ(RestartLines(), Attempt("\"C:\\Program Files\\VELM\\velm.exe\" --disable-loglevel-hook velm.log", 32, 1));
}

// The running class first; 0 (the default class) when that is unknown or
// refused. Never more than two attempts.
TEST_F(RestartTest, PriorityClassAndItsFallback) {
  struct Row {
    const char* why;
    DWORD priority;
    bool priorityUnknown;
    bool firstCreateFails;
    std::vector<DWORD> flags;
    Lines lines;
  };
  const Row rows[] = {
      {"normal class passed on", NORMAL_PRIORITY_CLASS, false, false, {0x24}, Attempt("velm.exe velm.log", 32, 1)},
      {"raised class passed on", HIGH_PRIORITY_CLASS, false, false, {0x84}, Attempt("velm.exe velm.log", 128, 1)},
      {"lowered class passed on",
       BELOW_NORMAL_PRIORITY_CLASS,
       false,
       false,
       {0x4004},
       Attempt("velm.exe velm.log", 16384, 1)},
      {"first creation refused, default class", NORMAL_PRIORITY_CLASS, false, true, {0x24, 0x4}, {}},
      {"class unknown, only the default class",
       NORMAL_PRIORITY_CLASS,
       true,
       false,
       {0x4},
       Attempt("velm.exe velm.log", 0, 1)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    sim::priorityClass = row.priority;
    if (row.priorityUnknown) sim::FailAlways(sim::Fn::GetPriorityClass);
    if (row.firstCreateFails) sim::FailNth(sim::Fn::CreateProcessW, 1);
    EXPECT_EQ(RunAndRestart({"velm.exe", "velm.log"}, [] { sim::boxAnswers = {IDYES}; }), 0);
    std::vector<DWORD> flags;
    for (const sim::ProcessCall& p : sim::processes) flags.push_back(p.creationFlags);
    EXPECT_EQ(flags, row.flags);
    Lines expected = row.lines;
    if (expected.empty()) {
      Lines first = Attempt("velm.exe velm.log", 32, 0);
      expected.insert(expected.end(), first.begin(), first.end());
      Lines second = Attempt("velm.exe velm.log", 0, 1);
      expected.insert(expected.end(), second.begin(), second.end());
    }
    EXPECT_EQ(RestartLines(), expected);
    EXPECT_EQ(sim::resumedThreads.size(), 1u);
  }
}

// Either way the instance keeps running as it was: hook, window, icon and
// log, and the memory of the attempt is given back.
TEST_F(RestartTest, FailureShowsTheBoxAndTheProgramGoesOn) {
  struct Row {
    const char* why;
    std::function<void()> arrange;
    size_t attempts;  // CreateProcessW calls made, all refused
  };
  const Row rows[] = {
      // The configuration beside the program is then not looked for either.
      {"no program path", [] { sim::FailAlways(sim::Fn::GetModuleFileNameW); }, 0},
      // A cut-off path would start some other file, or none.
      {"program path longer than the buffer", [] { sim::moduleFileName = u"C:\\" + std::u16string(40000, u'v'); }, 0},
      {"both creations refused", [] { sim::FailAlways(sim::Fn::CreateProcessW); }, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    EXPECT_EQ(RunAndRestart({"velm.exe", "velm.log"},
                            [&] {
                              row.arrange();
                              sim::boxAnswers = {IDYES};
                            }),
              stillRunning);
    std::vector<const sim::BoxCall*> errors = BoxesOfType(MB_ICONERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->text, failure);
    EXPECT_EQ(errors[0]->caption, u"VELM");
    EXPECT_EQ(errors[0]->owner, nullptr);
    EXPECT_EQ(sim::processes.size(), row.attempts);
    EXPECT_TRUE(sim::resumedThreads.empty());
    EXPECT_EQ(blocksAfter, blocksBefore);
    EXPECT_EQ(iconsAfter, 1);
    EXPECT_TRUE(windowAfter);
    // The configuration is checked first; it is usable here.
    Lines expected = {"[INFO] Checking the configuration before the restart…", "[INFO] Trying to load: velmrc",
                      "[INFO] …result: 1"};
    if (row.attempts == 2) {
      Lines first = Attempt("velm.exe velm.log", 32, 0);
      expected.insert(expected.end(), first.begin(), first.end());
      Lines second = Attempt("velm.exe velm.log", 0, 0);
      expected.insert(expected.end(), second.begin(), second.end());
    }
    Lines lines = LinesOf(Log());
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i] == "[INFO] Running message loop…") first = i + 1;
    }
    expected.push_back("[ERROR] Message box: Restart failed: couldn't create a new instance of the program.");
    expected.push_back("[INFO] Exiting process. Exit code: 57005");
    EXPECT_EQ(Lines(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()), expected);
  }
}

TEST_F(RestartTest, NoMemoryForTheBuffersEndsWithCodeThree) {
  for (uint64_t allocation : {1u, 2u}) {
    SCOPED_TRACE(allocation == 1 ? "path buffer" : "command-line copy");
    TearDown();
    SetUp();
    EXPECT_EQ(RunAndRestart({"velm.exe", "velm.log"},
                            [&] {
                              sim::boxAnswers = {IDYES};
                              sim::FailNth(sim::Fn::HeapAlloc, allocation);
                            }),
              3);
    std::vector<const sim::BoxCall*> errors = BoxesOfType(MB_ICONERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->text, u"Out of memory, program will terminate.");
    EXPECT_TRUE(sim::processes.empty());
  }
}

}  // namespace
