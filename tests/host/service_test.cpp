// The service start-up in its order, its failure rows, the flush timer and
// the message loop's exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/service.h"
#include "hook/own_input.h"
#include "shell/window.h"
#include "support/program.h"

namespace {

class ServiceTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    WriteWholeFile(Path("velmrc"), ":14;\n+ 'a' 'e' : E6;\n");
  }
  // Starts the service with a log and ends it by closing the hidden window,
  // as the Exit command or another program would.
  long long RunUntilClosed(std::vector<std::string> argv = {"velm.exe", "velm.log"}) {
    sim::script.push_back([] { PostMessageW(mainWindow, WM_CLOSE, 0, 0); });
    return Run(argv);
  }
  size_t IndexOfCall(const std::string& name) {
    for (size_t i = 0; i < sim::calls.size(); ++i) {
      if (sim::calls[i] == name) return i;
    }
    return sim::calls.size();
  }
};

TEST_F(ServiceTest, CompleteStartWritesEveryStepInOrderAndEndsWithCodeZero) {
  ASSERT_EQ(RunUntilClosed(), 0);
  std::vector<std::string> lines = LinesOf(Log());
  auto at = std::find(lines.begin(), lines.end(), "[INFO] Trying to load: velmrc");
  ASSERT_NE(at, lines.end());
  ASSERT_GE(lines.end() - at, 17);
  std::vector<std::string> service(at + 1, at + 17);
  ASSERT_EQ(service.size(), 16u);
  const std::string expected[] = {
      "[INFO] Enabling the compose key.",
      "[INFO] Installing the hook…",
      "[INFO] …result: ",
      "[INFO] Registering window class…",
      "[INFO] …result: ",
      "[INFO] Creating the window…",
      "[INFO] …result: ",
      "[INFO] Watching desktop switches…",
      "[INFO] …result: ",
      "[INFO] Watching the foreground window…",
      "[INFO] …result: ",
      "[INFO] Creating timer…",
      "[INFO] …result: 1",
      "[INFO] Creating tray icon…",
      "[INFO] …result: 1",
      "[INFO] Running message loop…",
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(service[i].rfind(expected[i], 0), 0u) << service[i];
  }
  // The handles are the real ones, in decimal, never 0.
  EXPECT_NE(service[2], "[INFO] …result: 0");
  EXPECT_EQ(service[6], "[INFO] …result: " + std::to_string(reinterpret_cast<uint64_t>(mainWindow)));
  EXPECT_NE(service[4], "[INFO] …result: 0");
  EXPECT_NE(service[8], "[INFO] …result: 0");
  EXPECT_NE(service[10], "[INFO] …result: 0");
  EXPECT_EQ(lines.back(), "[INFO] Exiting process. Exit code: 0");
  // The hook belongs to the program's own module; the timer flushes and
  // watches the hook every 2 s.
  EXPECT_EQ(sim::hookModule, GetModuleHandleW(nullptr));
  ASSERT_EQ(sim::winEventHooks.size(), 2u);
  EXPECT_EQ(sim::winEventHooks[0].eventMin, EVENT_SYSTEM_DESKTOPSWITCH);
  EXPECT_EQ(sim::winEventHooks[1].eventMin, EVENT_SYSTEM_FOREGROUND);
  ASSERT_EQ(sim::timers.size(), 1u);
  EXPECT_EQ(sim::timers[0].queue, nullptr);
  EXPECT_EQ(sim::timers[0].dueTime, 0u);
  EXPECT_EQ(sim::timers[0].period, 2000u);
  EXPECT_EQ(sim::timers[0].callback, FlushTimerCallback);
  EXPECT_EQ(sim::heap.blocksInUse, 0);
}

TEST_F(ServiceTest, EachFailedStepShowsItsBoxAndCreatesNothingAfterIt) {
  struct Case {
    sim::Fn fn;
    const char16_t* text;
    const char* notCalled;  // the next step, never reached
  };
  const Case cases[] = {
      {sim::Fn::SetWindowsHookExW, u"Failed to install the hook.", "RegisterClassExW"},
      {sim::Fn::RegisterClassExW, u"Failed to create the window.", "CreateWindowExW"},
      {sim::Fn::CreateWindowExW, u"Failed to create the window.", "CreateTimerQueueTimer"},
      {sim::Fn::CreateTimerQueueTimer, u"Failed to create a timer.", "Shell_NotifyIconW"},
      {sim::Fn::ShellNotifyIconAdd, u"Failed to create tray icon.", "GetMessageW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::Utf8(c.text));
    TearDown();
    SetUp();
    sim::FailAlways(c.fn);
    EXPECT_EQ(RunUntilClosed(), 2);
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, c.text);
    EXPECT_EQ(sim::boxes[0].type, UINT(MB_ICONERROR));
    EXPECT_FALSE(sim::Called(c.notCalled));
    std::vector<std::string> lines = LinesOf(Log());
    EXPECT_EQ(lines[lines.size() - 2], "[ERROR] Message box: " + sim::Utf8(c.text));
    EXPECT_EQ(lines.back(), "[INFO] Exiting process. Exit code: 2");
  }
}

// The timer also watches the hook, so it runs without a log too, and its
// failure is the same.
TEST_F(ServiceTest, WithoutALogTheTimerStillWatchesTheHook) {
  EXPECT_EQ(RunUntilClosed({"velm.exe"}), 0);
  ASSERT_EQ(sim::timers.size(), 1u);
  EXPECT_EQ(sim::timers[0].period, 2000u);
  TearDown();
  SetUp();
  sim::FailAlways(sim::Fn::CreateTimerQueueTimer);
  EXPECT_EQ(RunUntilClosed({"velm.exe"}), 2);
  ASSERT_EQ(sim::boxes.size(), 1u);
  EXPECT_EQ(sim::boxes[0].text, u"Failed to create a timer.");
  EXPECT_FALSE(sim::Called("Shell_NotifyIconW"));
}

// Windows 7 has no desktop-switch event: the program runs without it.
TEST_F(ServiceTest, WithoutTheDesktopSwitchEventTheServiceRuns) {
  sim::desktopSwitchEvents = false;
  EXPECT_EQ(RunUntilClosed(), 0);
  std::vector<std::string> lines = LinesOf(Log());
  auto at = std::find(lines.begin(), lines.end(), "[INFO] Watching desktop switches…");
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "[INFO] …result: 0");
  EXPECT_TRUE(sim::boxes.empty());
}

TEST_F(ServiceTest, CapsLockComposeKeyTurnsCapsLockOffOnceBeforeTheHook) {
  struct Case {
    const char* config;
    bool capsOn;
    size_t sent;
  };
  const Case cases[] = {
      {":14; + 'a' 'e' : E6;", true, 2},
      {":14; + 'a' 'e' : E6;", false, 0},
      {":5D; + 'a' 'e' : E6;", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config) + (c.capsOn ? " on" : " off"));
    TearDown();
    SetUp();
    WriteWholeFile(Path("velmrc"), c.config);
    sim::keyToggled[VK_CAPITAL] = c.capsOn;
    ASSERT_EQ(RunUntilClosed(), 0);
    ASSERT_EQ(sim::sendInputCalls.size(), c.sent);
    if (c.sent == 0) continue;
    const KEYBDINPUT& down = sim::sendInputCalls[0][0].ki;
    const KEYBDINPUT& up = sim::sendInputCalls[1][0].ki;
    EXPECT_EQ(down.wVk, VK_CAPITAL);
    EXPECT_EQ(down.dwFlags, 0u);
    EXPECT_EQ(down.dwExtraInfo, ownInputMark);
    EXPECT_EQ(up.dwExtraInfo, ownInputMark);
    EXPECT_EQ(up.wVk, VK_CAPITAL);
    EXPECT_EQ(up.dwFlags, UINT(KEYEVENTF_KEYUP));
    EXPECT_FALSE(sim::keyToggled[VK_CAPITAL]);
    EXPECT_LT(IndexOfCall("SendInput"), IndexOfCall("SetWindowsHookExW"));
  }
}

// Caps Lock as the system has it when the service starts is what the hook
// translates with from then on.
TEST_F(ServiceTest, TheHookStartsWithTheSystemsCapsLock) {
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    TearDown();
    SetUp();
    WriteWholeFile(Path("velmrc"), ":5D;\n+ 'a' 'e' : E6;\n+ 'A' 'E' : C6;\n");
    sim::keyToggled[VK_CAPITAL] = on;
    // The keys x, compose, a and e, whatever Caps Lock makes of them.
    sim::script.push_back([] { sim::Tap(0x2D); });
    sim::script.push_back([] {
      sim::Tap(0x5D, true);
      sim::Tap(0x1E);
      sim::Tap(0x12);
    });
    ASSERT_EQ(RunUntilClosed(), 0);
    EXPECT_EQ(sim::typed, on ? u"X\u00c6" : u"x\u00e6");
  }
}

// Inside a sequence every key is the sequence's: Alt+F4, F10 and Alt+Space
// reach neither the application nor the program's own window.
// Under Wine a thread follows the X keymap's changes only once connected to
// the display, which its first keyboard call does: the hook's thread makes
// one at start-up, leaving the keyboard state alone.
TEST_F(ServiceTest, TheHooksThreadTranslatesOnceAtStartUpLeavingTheKeyboardStateAlone) {
  ASSERT_EQ(RunUntilClosed(), 0);
  ASSERT_EQ(sim::translations.size(), 1u);
  EXPECT_EQ(sim::translations[0].virtualKey, static_cast<UINT>(VK_SPACE));
  EXPECT_EQ(sim::translations[0].flags, 4u);
  EXPECT_EQ(sim::translations[0].layout, sim::LayoutOf(sim::programThread));
}

TEST_F(ServiceTest, AltF4F10AndAltSpaceInsideASequenceLeaveTheProgramRunning) {
  WriteWholeFile(Path("velmrc"), ":5D;\n+ 'a' 'e' : E6;\n");
  sim::script.push_back([] {
    sim::Tap(0x5D, true);
    sim::Press(0x38, false);
    sim::Tap(0x3E);  // F4
    sim::Tap(0x39);  // Space: no sequence, a beep
    sim::Press(0x38, true);
    sim::Tap(0x5D, true);
    sim::Tap(0x44);  // F10
    sim::Type(u"ae");
  });
  sim::script.push_back([] {
    EXPECT_NE(sim::FindWindow(mainWindow), nullptr);
    EXPECT_TRUE(sim::FindWindow(mainWindow)->alive);
  });
  ASSERT_EQ(RunUntilClosed(), 0);
  EXPECT_EQ(sim::typed, u"\u00e6");
  EXPECT_EQ(sim::beeps.size(), 1u);
  for (const sim::LowLevelEvent& e : sim::passed) EXPECT_NE(e.data.flags & LLKHF_INJECTED, 0u) << e.data.vkCode;
}

TEST_F(ServiceTest, QuitFromAnotherProgramGivesItsExitCode) {
  sim::script.push_back([] { sim::PostThreadQuit(7); });
  EXPECT_EQ(Run({"velm.exe", "velm.log"}), 7);
  EXPECT_EQ(LinesOf(Log()).back(), "[INFO] Exiting process. Exit code: 7");
}

TEST_F(ServiceTest, FlushTimerOnlyAsksTheWindowToFlush) {
  sim::script.push_back([] {
    size_t before = sim::posted.size();
    sim::timers.at(0).callback(nullptr, 1);
    ASSERT_EQ(sim::posted.size(), before + 1);
    EXPECT_EQ(sim::posted.back().hwnd, mainWindow);
    EXPECT_EQ(sim::posted.back().message, WM_FLUSH_LOG);
    EXPECT_EQ(sim::posted.back().wParam, 0u);
    EXPECT_EQ(sim::posted.back().lParam, 0);
  });
  EXPECT_EQ(RunUntilClosed(), 0);
}

}  // namespace
