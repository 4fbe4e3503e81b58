// Reading the configuration again inside the running program: from the
// menu, when the file changes on disk, and before a restart. The whole
// program runs against the stand-in; the user composes in another
// program's window between the steps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/reload.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "hook/hook.h"
#include "hook/translation.h"
#include "shell/config_watch.h"
#include "shell/sequences.h"
#include "shell/tray_notice.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

using Lines = std::vector<std::string>;
using Step = std::function<void()>;

constexpr long long stillRunning = 0xDEAD;
const char* const original = ":5D;\n+ 'a' 'b' : 'x';\n";
const char* const twoSequences = "# two now\n:5D;\n+ 'c' 'd' : 'y';\n+ 'e' 'f' : 'z';\n";

class ReloadTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteWholeFile(Path("velmrc"), original);
  }
  long long RunSteps(const std::vector<Step>& steps, std::vector<std::string> argv = {"velm.exe", "velm.log"}) {
    for (const Step& step : steps) sim::script.push_back(step);
    return Run(argv);
  }
  static Step Choose(UINT command) {
    return [command] { PostMessageW(mainWindow, WM_COMMAND, command, 0); };
  }
  static Step Write(const std::string& text) {
    return [text] { WriteWholeFile("velmrc", text); };
  }
  // The menu key, then the characters, typed into the other program.
  static Step Compose(const std::u16string& text) {
    return [text] {
      sim::Tap(0x5D, true);
      EXPECT_TRUE(sim::Type(text));
    };
  }
  static Step Tick() {
    return [] { EXPECT_TRUE(sim::FireTimer(watchTimerId)); };
  }
  static std::u16string Tip() {
    for (size_t i = sim::tray.size(); i-- > 0;) {
      if (sim::tray[i].data.uFlags & NIF_TIP) return sim::tray[i].data.szTip;
    }
    return u"";
  }
  static size_t CountLines(const std::string& log, const std::string& line) {
    size_t count = 0;
    for (const std::string& l : LinesOf(log)) count += l == line;
    return count;
  }
};

const std::string menuReload = "[INFO] Reloading the configuration…";
const std::string fileReload = "[INFO] The configuration file changed, reloading it…";
const std::string keptOld = "[WARN] …result: the configuration is not usable, the running one stays.";

// The new table's contents take the running table's place: the heap holds
// exactly what it held before plus the new table less the old one, so the
// original file read again gives the very size the program started with.
TEST_F(ReloadTest, AGoodFileReplacesTheTableAndTheOldOnesMemoryGoesBack) {
  int64_t bytesAtStart = 0, blocksAtStart = 0, bytesWithTwo = 0;
  const ComposeTable* published = nullptr;
  ASSERT_EQ(RunSteps({[&] {
                        bytesAtStart = sim::heap.bytesInUse;
                        blocksAtStart = sim::heap.blocksInUse;
                        published = composeState.table;
                      },
                      Write(twoSequences), Choose(IDM_RELOAD),
                      [&] {
                        bytesWithTwo = sim::heap.bytesInUse;
                        EXPECT_EQ(composeState.table, published);
                        EXPECT_EQ(composeState.table->results.size, 2u);
                        EXPECT_EQ(composeState.position, &composeState.table->root);
                        EXPECT_EQ(Tip(), u"VELM: 2 sequences loaded");
                        ASSERT_NE(sim::TimerOf(noticeTimerId), nullptr);
                        EXPECT_EQ(sim::TimerOf(noticeTimerId)->elapse, 5000u);
                      },
                      Compose(u"ab"), Compose(u"cd"), [] { EXPECT_TRUE(sim::FireTimer(noticeTimerId)); },
                      [] {
                        EXPECT_EQ(Tip(), u"VELM");
                        EXPECT_EQ(sim::TimerOf(noticeTimerId), nullptr);
                      },
                      Write(original), Choose(IDM_RELOAD),
                      [&] {
                        EXPECT_EQ(sim::heap.bytesInUse, bytesAtStart);
                        EXPECT_EQ(sim::heap.blocksInUse, blocksAtStart);
                      }}),
            stillRunning);
  EXPECT_NE(bytesWithTwo, bytesAtStart);
  // "ab" was no sequence any more: "a" ended it with a beep, and "b" was
  // an ordinary key again.
  EXPECT_EQ(sim::typed, u"by");
  EXPECT_EQ(sim::beeps.size(), 1u);
  std::string log = Log();
  EXPECT_EQ(CountLines(log, menuReload), 2u);
  EXPECT_EQ(CountLines(log, "[INFO] …result: the new configuration is in use, sequences: 2, compose key: 93"), 1u);
  EXPECT_TRUE(sim::boxes.empty());
  // Nothing new was made for it.
  EXPECT_EQ(sim::CallCount("SetWindowsHookExW"), 1u);
  EXPECT_EQ(sim::CallCount("CreateWindowExW"), 1u);
  EXPECT_EQ(sim::CallCount("LoadMenuW"), 0u);
  EXPECT_TRUE(sim::processes.empty());
}

TEST_F(ReloadTest, HundredReloadsGiveEveryBlockBack) {
  int64_t bytes = 0, blocks = 0;
  ASSERT_EQ(RunSteps({Write(twoSequences), Choose(IDM_RELOAD),
                      [&] {
                        bytes = sim::heap.bytesInUse;
                        blocks = sim::heap.blocksInUse;
                        for (int i = 0; i < 100; ++i) ASSERT_TRUE(ReloadConfiguration(ReloadCause::Menu));
                        EXPECT_EQ(sim::heap.bytesInUse, bytes);
                        EXPECT_EQ(sim::heap.blocksInUse, blocks);
                      }},
                     {"velm.exe"}),
            stillRunning);
}

// Whatever is wrong with the file, the user is told as at start-up and the
// running sequences go on composing.
TEST_F(ReloadTest, AnUnusableFileIsShownAndTheRunningTableKeepsComposing) {
  struct Case {
    const char* why;
    const char* config;  // null: the file is gone
    std::u16string box;  // empty: the error question, answered Yes, and the list
    std::u16string tip;  // until the file is read again
  };
  const Case cases[] = {
      {"errors", ":5D;\n+ 'c' : ;\n", u"", u"VELM: error in line 2 of the configuration"},
      {"no compose key", "+ 'c' 'd' : 'y';\n", NoComposeKeyBox("{dir}/velmrc"),
       u"VELM: no compose key in the configuration"},
      {"no file", nullptr, UnreadableBox(NoneFound()), u"VELM: cannot read the configuration file"},
      {"saved as UTF-16", "\xFF\xFE", u"velmrc is saved as UTF-16; save it as UTF-8.",
       u"VELM: the configuration is not saved as UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TearDown();
    SetUp();
    sim::boxAnswers = {IDYES};
    Step change = c.config == nullptr ? Step([] { unlink("velmrc"); }) : Write(c.config);
    const ComposeTable* table = nullptr;
    uint64_t sequences = 0;
    ASSERT_EQ(RunSteps({[&] {
                          table = composeState.table;
                          sequences = table->results.size;
                        },
                        change, Choose(IDM_RELOAD),
                        [&] {
                          EXPECT_EQ(composeState.table, table);
                          EXPECT_EQ(composeState.table->results.size, sequences);
                          EXPECT_EQ(composeState.table->composeKey, 0x5Du);
                          EXPECT_EQ(Tip(), c.tip);
                        },
                        Compose(u"ab")}),
              stillRunning);
    EXPECT_EQ(sim::typed, u"x");
    ASSERT_EQ(sim::boxes.size(), 1u);
    if (c.box.empty()) {
      EXPECT_EQ(sim::boxes[0].type, UINT(MB_ICONERROR | MB_YESNO));
      ASSERT_EQ(sim::dialogCalls.size(), 1u);
      EXPECT_EQ(sim::dialogCalls[0].templateNumber, IDD_ERRORS);
      EXPECT_TRUE(sim::dialogCalls[0].modal);
    } else {
      EXPECT_EQ(sim::boxes[0].text, WithFolder(c.box));
    }
    std::string log = Log();
    EXPECT_EQ(CountLines(log, keptOld), 1u);
    EXPECT_EQ(CountLines(log, "[INFO] Exiting process. Exit code: 57005"), 1u);
  }
}

// The running sequence's place is in the table that goes: the sequence
// ends, with its beep, before the new table takes over, and the next key
// is an ordinary key again.
TEST_F(ReloadTest, ASequenceBeingCollectedEndsBeforeTheTableIsReplaced) {
  ASSERT_EQ(RunSteps({[] {
                        sim::Tap(0x5D, true);
                        EXPECT_TRUE(sim::Type(u"a"));
                        EXPECT_EQ(composeState.hookState, HookState::Collecting);
                        EXPECT_NE(composeState.position, &composeState.table->root);
                      },
                      Write(":5D;\n+ 'a' 'b' 'c' : 'w';\n"), Choose(IDM_RELOAD),
                      [] {
                        EXPECT_EQ(composeState.hookState, HookState::Idle);
                        EXPECT_EQ(composeState.position, &composeState.table->root);
                        EXPECT_EQ(sim::beeps.size(), 1u);
                        EXPECT_TRUE(sim::Type(u"b"));
                      },
                      Compose(u"abc")}),
            stillRunning);
  EXPECT_EQ(sim::typed, u"bw");
  Lines lines = LinesOf(Log());
  auto at = std::find(lines.begin(), lines.end(), "[INFO] A sequence is being collected, ending it first.");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at - 2), menuReload);
}

// A switched-off compose key stays off with the new table, and the
// compose key follows the file.
TEST_F(ReloadTest, TheComposeKeyFollowsTheFileAndOffStaysOff) {
  ASSERT_EQ(RunSteps({Write(":A3;\n+ 'a' 'b' : 'x';\n"), Choose(IDM_RELOAD),
                      [] {
                        EXPECT_EQ(composeState.table->composeKey, 0xA3u);
                        sim::Tap(0x1D, true);  // Right Ctrl
                        EXPECT_TRUE(sim::Type(u"ab"));
                        sim::Tap(0x5D, true);  // the menu key is a key again
                      },
                      Choose(IDM_COMPOSE_ENABLED), Choose(IDM_RELOAD),
                      [] {
                        EXPECT_EQ(composeState.hookState, HookState::Disabled);
                        sim::Tap(0x1D, true);
                        EXPECT_TRUE(sim::Type(u"ab"));
                      }}),
            stillRunning);
  EXPECT_EQ(sim::typed, u"xab");
  bool menuKeyPassed = false;
  for (const sim::LowLevelEvent& e : sim::passed) menuKeyPassed |= e.data.vkCode == VK_APPS;
  EXPECT_TRUE(menuKeyPassed);
}

// The open Sequences window's rows named results of the table that went:
// they are built again from the new one, under the filter typed.
TEST_F(ReloadTest, AnOpenSequencesWindowShowsTheNewTable) {
  ASSERT_EQ(RunSteps({Choose(IDM_SEQUENCES),
                      [] {
                        ASSERT_NE(sequencesWindow, nullptr);
                        SetWindowTextW(GetDlgItem(sequencesWindow, IDC_SEQUENCES_FILTER), u"y");
                        EXPECT_EQ(sequenceRows.count, 1u);
                        EXPECT_EQ(sequenceRows.shownCount, 0u);
                      },
                      Write(twoSequences), Choose(IDM_RELOAD),
                      [] {
                        EXPECT_EQ(sequenceRows.count, 2u);
                        EXPECT_EQ(sim::ListText(GetDlgItem(sequencesWindow, IDC_SEQUENCES_LIST)),
                                  u"> cd\ty\tU+0079\n");
                      }}),
            stillRunning);
}

// Caps Lock that becomes the compose key while it is on is switched off,
// as at start-up; once it is the compose key already, it is left alone.
TEST_F(ReloadTest, CapsLockBecomingTheComposeKeyIsSwitchedOff) {
  struct Case {
    const char* before;
    const char* after;
    bool capsOn;
    size_t sent;
  };
  const Case cases[] = {
      {original, ":14;\n+ 'a' 'b' : 'x';\n", true, 2},
      {original, ":14;\n+ 'a' 'b' : 'x';\n", false, 0},
      {":14;\n+ 'a' 'b' : 'x';\n", ":14;\n+ 'c' 'd' : 'x';\n", true, 0},
      {original, ":A3;\n+ 'a' 'b' : 'x';\n", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.after) + (c.capsOn ? " on" : " off"));
    TearDown();
    SetUp();
    WriteWholeFile(Path("velmrc"), c.before);
    // On only now: start-up switches off a Caps Lock compose key of its own.
    ASSERT_EQ(RunSteps({[&c] {
                          sim::keyToggled[VK_CAPITAL] = c.capsOn;
                          SetCapsLockState(c.capsOn);
                          sim::sendInputCalls.clear();
                        },
                        Write(c.after), Choose(IDM_RELOAD)}),
              stillRunning);
    ASSERT_EQ(sim::sendInputCalls.size(), c.sent);
    EXPECT_EQ(sim::keyToggled[VK_CAPITAL], c.capsOn && c.sent == 0);
    EXPECT_EQ(CapsLockState(), c.capsOn && c.sent == 0);
  }
}

TEST_F(ReloadTest, RestartWithAnUnusableFileKeepsTheInstanceRunning) {
  sim::boxAnswers = {IDYES, IDNO};  // the log question, then the error question
  bool alive = false;
  ASSERT_EQ(RunSteps({Write(":5D;\n+ 'c' : ;\n"), Choose(IDM_RESTART),
                      [&] { alive = sim::FindWindow(mainWindow)->alive; }, Compose(u"ab")}),
            stillRunning);
  EXPECT_TRUE(alive);
  EXPECT_TRUE(sim::processes.empty());
  EXPECT_EQ(sim::trayIcons, 1);
  EXPECT_EQ(sim::typed, u"x");
  ASSERT_EQ(sim::boxes.size(), 2u);
  EXPECT_EQ(sim::boxes[1].type, UINT(MB_ICONERROR | MB_YESNO));
  EXPECT_EQ(CountLines(Log(), "[INFO] …result: 0"), 1u);
  EXPECT_EQ(CountLines(Log(), "[INFO] Creating process…"), 0u);
}

// An editor's save in three writes, each seen by a tick of its own, is one
// reload once the file has stayed the same for a whole tick; files of the
// folder that are not the configuration's (the log) change nothing.
TEST_F(ReloadTest, ThreeWritesOfOneSaveAreOneReload) {
  ASSERT_EQ(RunSteps({[] {
                        ASSERT_NE(sim::TimerOf(watchTimerId), nullptr);
                        EXPECT_EQ(sim::TimerOf(watchTimerId)->elapse, 500u);
                      },
                      Tick(), Write(":5D;\n"), Tick(), Write(":5D;\n+ 'c' 'd'"), Tick(), Write(twoSequences), Tick(),
                      [] { EXPECT_EQ(composeState.table->results.size, 1u); }, Tick(),
                      [] { EXPECT_EQ(composeState.table->results.size, 2u); }, Tick(), Tick(),
                      [] { WriteWholeFile("velm.log.other", "x"); }, Tick(), Tick(), Compose(u"cd")}),
            stillRunning);
  EXPECT_EQ(CountLines(Log(), fileReload), 1u);
  EXPECT_EQ(sim::typed, u"y");
}

// While the user is still typing in the editor, a broken save shows no
// box: the tip names the first error's line, the old sequences compose on,
// and the mended save is taken up by itself.
TEST_F(ReloadTest, ABrokenSaveIsAnnouncedInTheTipAndTheMendedOneTakenUp) {
  ASSERT_EQ(RunSteps({Write(":5D;\n+ 'a' 'b' : 'x';\n\n+ 'c' : ;\n+ : 'd';\n"), Tick(), Tick(),
                      [] {
                        EXPECT_TRUE(sim::boxes.empty());
                        EXPECT_TRUE(sim::dialogCalls.empty());
                        EXPECT_EQ(Tip(), u"VELM: error in line 4 of the configuration");
                        EXPECT_EQ(sim::TimerOf(noticeTimerId), nullptr);
                      },
                      Compose(u"ab"), Compose(u"e"),
                      // A look of its own while composing, the notice again after.
                      [] { EXPECT_EQ(Tip(), u"VELM: error in line 4 of the configuration"); },
                      Write(twoSequences), Tick(), Tick(),
                      [] { EXPECT_EQ(Tip(), u"VELM: 2 sequences loaded"); }, Compose(u"cd"),
                      [] { unlink("velmrc"); }, Tick(), Tick(),
                      [] { EXPECT_EQ(Tip(), u"VELM: cannot read the configuration file"); }}),
            stillRunning);
  EXPECT_TRUE(sim::boxes.empty());
  EXPECT_EQ(sim::typed, u"xy");
  EXPECT_EQ(CountLines(Log(), fileReload), 3u);
  EXPECT_EQ(CountLines(Log(), keptOld), 2u);
}

// The file's stamps cannot be had: it counts as gone, which is a change
// of its own; a watch that cannot start its timer is only logged.
TEST_F(ReloadTest, TheWatchSurvivesItsFailures) {
  sim::FailNth(sim::ReloadFn::SetTimer, 1);
  ASSERT_EQ(RunSteps({[] { EXPECT_EQ(sim::TimerOf(watchTimerId), nullptr); }}), stillRunning);
  EXPECT_EQ(CountLines(Log(), "[WARN] Couldn't start watching the configuration file; Reload still reads it."), 1u);
  TearDown();
  SetUp();
  ASSERT_EQ(RunSteps({[] { sim::FailAlways(sim::ReloadFn::GetFileAttributesExW); }, Tick(), Tick(),
                      [] { EXPECT_EQ(Tip(), u"VELM: 1 sequence loaded"); }}),
            stillRunning);
  EXPECT_EQ(CountLines(Log(), fileReload), 1u);
}

TEST_F(ReloadTest, NoticeTexts) {
  struct Row {
    uint64_t sequences;
    std::u16string text;
  };
  const Row rows[] = {{0, u"VELM: 0 sequences loaded"},
                      {1, u"VELM: 1 sequence loaded"},
                      {999, u"VELM: 999 sequences loaded"},
                      {2913, u"VELM: 2,913 sequences loaded"},
                      {1000000, u"VELM: 1,000,000 sequences loaded"}};
  for (const Row& row : rows) {
    WCHAR text[64];
    LoadedNoticeText(text, row.sequences);
    EXPECT_EQ(std::u16string(text), row.text);
  }
  WCHAR text[64];
  ErrorNoticeText(text, 12345);
  EXPECT_EQ(std::u16string(text), u"VELM: error in line 12,345 of the configuration");
  // The tip holds 63 units and its NUL: the rest is cut.
  text[63] = u'!';
  ErrorNoticeText(text, 18446744073709551615ull);
  EXPECT_EQ(std::u16string(text),
            std::u16string(u"VELM: error in line 18,446,744,073,709,551,615 of the configuration").substr(0, 63));
}

}  // namespace
