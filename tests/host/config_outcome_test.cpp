// What start-up does with the configuration's outcome: the checker's exit
// codes, the boxes, and that a checked configuration never starts a service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

class ConfigOutcomeTest : public ProgramTest {
 protected:
  long long Check(const std::string& config) {
    WriteWholeFile(Path("velmrc"), config);
    return Run({"velm.exe", "--only-read-config", "velm.log"});
  }
  void ExpectNoService() {
    EXPECT_FALSE(sim::Called("SetWindowsHookExW"));
    EXPECT_FALSE(sim::Called("RegisterClassExW"));
    EXPECT_FALSE(sim::Called("CreateWindowExW"));
    EXPECT_TRUE(sim::timers.empty());
    EXPECT_TRUE(sim::tray.empty());
  }
};

const char* const usable = "# compose with Caps Lock\n:14;\n+ \"a\" 'e' : E6;\n+ <o> \"/\" : \"\xC3\xB8\";\n";

TEST_F(ConfigOutcomeTest, UsableConfigurationIsCheckedWithCodeZeroAndNoService) {
  ASSERT_EQ(Check(usable), 0);
  EXPECT_TRUE(sim::boxes.empty());
  ExpectNoService();
  std::string log = Log();
  EXPECT_NE(log.find("[INFO] Trying to load: velmrc\n"), std::string::npos);
  EXPECT_EQ(log.find("Enabling the compose key."), std::string::npos);
  std::vector<std::string> lines = LinesOf(log);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "[INFO] Exiting process. Exit code: 0");
  // Everything the load took is given back before the exit.
  EXPECT_EQ(sim::heap.blocksInUse, 0);
}

TEST_F(ConfigOutcomeTest, UnusableConfigurationsStopWithCodeTwo) {
  struct Case {
    const char* why;
    const char* config;  // null: no file at all
    std::vector<std::u16string> boxTexts;
  };
  const std::u16string noKey = NoComposeKeyBox("{dir}/velmrc");
  const std::u16string question = u"";  // the error question; its text is checked elsewhere
  const Case cases[] = {
      {"no configuration file", nullptr, {UnreadableBox(NoneFound())}},
      {"empty file", "", {noKey}},
      {"sequences but no compose key", "+ 'a' 'e' : E6;", {noKey}},
      {"the last compose key is 0", ":14; :0; + 'a' 'e' : E6;", {noKey}},
      {"errors and no compose key: only the report", "+ 'a' : ;", {question}},
      {"errors with a compose key", ":14; ;", {question}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    sim::boxAnswers = {IDNO};
    long long code = c.config == nullptr ? Run({"velm.exe", "--only-read-config", "velm.log"}) : Check(c.config);
    EXPECT_EQ(code, 2);
    ASSERT_EQ(sim::boxes.size(), c.boxTexts.size());
    for (size_t i = 0; i < c.boxTexts.size(); ++i) {
      if (c.boxTexts[i].empty()) {
        EXPECT_EQ(sim::boxes[i].type, UINT(MB_ICONERROR | MB_YESNO));
      } else {
        EXPECT_EQ(sim::boxes[i].text, WithFolder(c.boxTexts[i]));
        EXPECT_EQ(sim::boxes[i].type, UINT(MB_ICONERROR));
      }
      EXPECT_EQ(sim::boxes[i].caption, u"VELM");
      EXPECT_EQ(sim::boxes[i].owner, nullptr);
    }
    ExpectNoService();
    EXPECT_EQ(LinesOf(Log()).back(), "[INFO] Exiting process. Exit code: 2");
    EXPECT_EQ(sim::heap.blocksInUse, 0);
  }
}

TEST_F(ConfigOutcomeTest, ErrorsShowTheListOnYesAndStillStopWithCodeTwo) {
  std::u16string shown;
  sim::onModalDialog = [&](HWND dialog) {
    for (const sim::Window& w : sim::windows) {
      if (w.parent == dialog && w.id == 401) shown = w.text;
    }
  };
  ASSERT_EQ(Check(":14;\n+ 'a' : 'b';\n+ 'a' : 'c';\n"), 2);
  EXPECT_EQ(shown,
            sim::Utf16("Errors in " + Path("velmrc") + ":\r\n") +
            u"In line 3: sequence would shadow or be shadowed by another one due to shared prefix.\r\n"
            u"In line 3:   note: sequence declared in line 2 shares prefix.\r\n");
  ExpectNoService();
}

// A failed allocation anywhere in a whole load, at every k until a load
// needs no k-th allocation, is the out-of-memory exit and nothing else.
TEST_F(ConfigOutcomeTest, AllocationFailureAnywhereInALoadIsTheOutOfMemoryExit) {
  std::string config = ":5D;\n";
  for (int i = 0; i < 40; ++i) {
    config += "+ '" + std::string(1, char('a' + i % 26)) + std::string(1, char('A' + i / 26)) + "' : <r" +
              std::to_string(i) + "> 1F600;\n";
  }
  config += "+ 'zz' : 'x' ; + 'zz' : 'y';\n";  // a conflict: the error path allocates too
  uint64_t k = 1;
  for (;; ++k) {
    SCOPED_TRACE(k);
    TearDown();
    SetUp();
    WriteWholeFile(Path("velmrc"), config);
    sim::boxAnswers = {IDYES};
    sim::SetArguments({"velm.exe", "--only-read-config", "velm.log"});
    // The heap is created first; the k-th allocation after it fails.
    sim::FailNth(sim::Fn::HeapAlloc, k);
    long long code = sim::RunToExit([] { ProgramEntry(); });
    if (sim::heap.failedAllocs == 0) {
      EXPECT_EQ(code, 2);  // the conflict
      break;
    }
    ASSERT_EQ(code, 3);
    ASSERT_FALSE(sim::boxes.empty());
    EXPECT_EQ(sim::boxes.back().text, u"Out of memory, program will terminate.");
  }
  EXPECT_GT(k, 10u);
}

}  // namespace

namespace {

// Started from a command prompt, the checker answers in its console and
// shows no box; without a console it shows what it always showed.
TEST_F(ConfigOutcomeTest, TheCheckerAnswersInTheConsoleItWasStartedFrom) {
  struct Row {
    const char* why;
    const char* config;  // null: no file at all
    bool parentConsole;
    bool consoleGone;
    long long code;
    std::u16string console;  // {dir} is the folder
    size_t boxes;
  };
  const Row rows[] = {
      {"usable", usable, true, false, 0, u"\r\n{dir}/velmrc: 2 sequences, no errors\r\n", 0},
      {"one sequence", ":14; + 'a' : 'b';", true, false, 0, u"\r\n{dir}/velmrc: 1 sequence, no errors\r\n", 0},
      {"errors: the list under the file's name", ":14;\n+ 'a' : ;\n", true, false, 2,
       u"\r\nErrors in {dir}/velmrc:\r\nIn line 2: expected a string or a character code.\r\n\r\n", 0},
      {"no compose key", "+ 'a' : 'b';", true, false, 2, u"\r\n" + NoComposeKeyBox("{dir}/velmrc") + u"\r\n", 0},
      {"no file", nullptr, true, false, 2, u"\r\n" + UnreadableBox(NoneFound()) + u"\r\n", 0},
      {"UTF-16", "(written below)", true, false, 2, u"\r\nvelmrc is saved as UTF-16; save it as UTF-8.\r\n", 0},
      {"double-click, usable: nothing, as before", usable, false, false, 0, u"", 0},
      {"double-click, errors: the question", ":14;\n+ 'a' : ;\n", false, false, 2, u"", 1},
      {"the console went away: the boxes after all", "+ 'a' : 'b';", true, true, 2, u"", 1},
      // As Wine starts a windowed program from a console program.
      {"a console of its own already", usable, false, false, 0, u"\r\n{dir}/velmrc: 2 sequences, no errors\r\n", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    TearDown();
    SetUp();
    sim::parentConsole = row.parentConsole;
    sim::consoleAttached = std::string(row.why) == "a console of its own already";
    sim::consoleGone = row.consoleGone;
    sim::boxAnswers = {IDNO};
    if (row.config != nullptr) {
      // The UTF-16 row holds NULs.
      std::string bytes = row.config;
      if (std::string(row.why) == "UTF-16") bytes = std::string("\xFF\xFE:\0" "1\0" "4\0;\0", 10);
      WriteWholeFile(Path("velmrc"), bytes);
    }
    EXPECT_EQ(Run({"velm.exe", "--only-read-config"}), row.code);
    EXPECT_EQ(sim::consoleText, WithFolder(row.console));
    EXPECT_EQ(sim::boxes.size(), row.boxes);
    EXPECT_EQ(sim::OpenConsoleHandles(), 0) << "the console's handle is closed";
    ExpectNoService();
  }
}

// Only the checker looks for a console: the service started from a prompt
// has nothing to say there.
TEST_F(ConfigOutcomeTest, TheServiceDoesNotAttachToAConsole) {
  sim::parentConsole = true;
  WriteWholeFile(Path("velmrc"), usable);
  sim::script.push_back([] { PostMessageW(mainWindow, WM_CLOSE, 0, 0); });
  EXPECT_EQ(Run({"velm.exe", "velm.log"}), 0);
  EXPECT_FALSE(sim::Called("AttachConsole"));
  EXPECT_TRUE(sim::consoleText.empty());
}

}  // namespace
