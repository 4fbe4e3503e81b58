// The tray icon's looks: which look every change of the hook's state and
// every switch from the menu asks for, that nothing is asked while the look
// stays, that the hook itself never calls the shell, and the icon and tip
// the hidden window then gives the shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/entry.h"
#include "hook/own_input.h"
#include "keyboard_fixture.h"
#include "shell/failed_look.h"
#include "shell/tray.h"

namespace {

using Looks = std::vector<TrayLook>;

const TrayLook Plain = TrayLook::Plain;
const TrayLook Composing = TrayLook::Composing;
const TrayLook Off = TrayLook::Off;

class TrayLookTest : public keyboard::KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    Load({{u"ae", u"\u00e6"}, {u"o/", u"\u00f8"}});
    ASSERT_TRUE(AddTrayIcon(mainWindow));
    ClearRecords();
    sim::tray.clear();
  }
  // Hands what was posted to the hidden window, as the message loop does.
  static void Dispatch() {
    while (!sim::queue.empty()) {
      MSG msg = sim::queue.front();
      sim::queue.pop_front();
      DispatchMessageW(&msg);
    }
  }
  static std::u16string Tip(const sim::TrayCall& call) { return call.data.szTip; }
};

TEST_F(TrayLookTest, EveryStateChangeOfTheHookAsksForItsLookAndNoOtherEvent) {
  struct Row {
    const char* why;
    std::string keys;
    Looks looks;
  };
  const Row rows[] = {
      {"a compose tap starts collecting", "C+ C-", {Composing}},
      {"a compose press not yet released is not composing", "C+", {}},
      {"a held compose key repeating is one press, not yet composing", "C+ C* C* C* C*", {}},
      {"another key while the compose key is held collects", "C+ a+", {Composing}},
      {"a complete sequence, collecting and back", "C+ C- a+ a- e+ e-", {Composing, Plain}},
      {"held compose, the sequence done while still held", "C+ a+ C- a- e+ e-", {Composing, Plain}},
      {"a key that leads nowhere ends it", "C+ C- q+ q-", {Composing, Plain}},
      {"another window takes the foreground", "C+ C- a+ a- @other e+ e-", {Composing, Plain}},
      {"two sequences", "C+ C- a+ a- e+ e- C+ C- o+ o- /+ /-", {Composing, Plain, Composing, Plain}},
      {"plain typing", "a+ a- Shift+ e+ e- Shift-", {}},
      {"a modifier held: the compose key is the application's", "Shift+ C+ C- Shift-", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    ClearRecords();
    sim::tray.clear();
    shownLook = Plain;
    EnableCompose();
    Play(row.keys);
    // The hook only posts; the shell hears of it when the window handles it.
    EXPECT_TRUE(sim::tray.empty());
    EXPECT_EQ(PostedLooks(), row.looks);
    Dispatch();
    ASSERT_EQ(sim::tray.size(), row.looks.size());
  }
}

// VELM's own events and Unicode keys.
TEST_F(TrayLookTest, EventsThatPassUntouchedAskForNothing) {
  for (bool collecting : {false, true}) {
    ClearRecords();
    shownLook = collecting ? Composing : Plain;
    composeState.hookState = collecting ? HookState::Collecting : HookState::Idle;
    composeState.targetWindow = notepad;
    for (DWORD vk : {keyboard::composeVk, DWORD{'A'}, DWORD{VK_PACKET}}) {
      sim::InjectOther(vk, false, vk == VK_PACKET ? 0 : ownInputMark);
      sim::InjectOther(vk, true, vk == VK_PACKET ? 0 : ownInputMark);
    }
    EXPECT_TRUE(PostedLooks().empty());
  }
}

TEST_F(TrayLookTest, TheMenuSwitchAsksForTheDimmedLookAndBack) {
  LoadTrayMenu();
  ToggleCompose();
  EXPECT_EQ(PostedLooks(), (Looks{Off}));
  // Switched off, the compose key is an ordinary key and the look stays.
  sim::posted.clear();
  Play("C+ C- a+ a- e+ e-");
  EXPECT_TRUE(PostedLooks().empty());
  ToggleCompose();
  EXPECT_EQ(PostedLooks(), (Looks{Plain}));
  // Switched off in the middle of a sequence, with the mouse.
  sim::posted.clear();
  Play("C+ C- a+ a-");
  ToggleCompose();
  EXPECT_EQ(PostedLooks(), (Looks{Composing, Off}));
  // A switch that cannot read the menu changes nothing, and asks nothing.
  sim::posted.clear();
  sim::FailNth(sim::Fn::GetMenuItemInfoW, 1);
  ToggleCompose();
  EXPECT_TRUE(PostedLooks().empty());
}

TEST_F(TrayLookTest, TheWindowShowsEachLooksIconAndTip) {
  struct Row {
    TrayLook look;
    int icon;
    const char16_t* tip;
  };
  const Row rows[] = {
      {Composing, IDI_COMPOSING, u"VELM (composing)"},
      {Off, IDI_OFF, u"VELM (off)"},
      {Plain, IDI_APP, u"VELM"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.look));
    sim::tray.clear();
    EXPECT_EQ(SendMessageW(mainWindow, WM_TRAY_LOOK, static_cast<WPARAM>(row.look), 0), 0);
    ASSERT_EQ(sim::tray.size(), 1u);
    const sim::TrayCall& call = sim::tray[0];
    EXPECT_EQ(call.message, NIM_MODIFY);
    EXPECT_TRUE(call.result);
    EXPECT_EQ(call.data.cbSize, 168u);
    EXPECT_EQ(call.data.hWnd, mainWindow);
    EXPECT_EQ(call.data.uID, TRAY_ICON_ID);
    EXPECT_EQ(call.data.uFlags, NIF_ICON | NIF_TIP);
    EXPECT_EQ(sim::ImageOf(call.data.hIcon).resource, row.icon);
    EXPECT_EQ(Tip(call), row.tip);
    // The icon shown before is destroyed; the shown one is the only one held.
    EXPECT_EQ(sim::IconsHeld(), 1);
  }
}

// The small icon's size at the hidden window's dpi, which the shell shows
// unstretched: 16, 20, 24 and 32 pixels at 100% to 200%, each look alike.
TEST_F(TrayLookTest, EachLookIsLoadedAtTheSmallIconSizeOfTheDpi) {
  struct Row {
    int dpi;
    int size;
  };
  const Row rows[] = {{96, 16}, {120, 20}, {144, 24}, {192, 32}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dpi);
    sim::dpi = row.dpi;
    for (TrayLook look : {Composing, Off, Plain}) {
      ShowTrayLook(mainWindow, static_cast<WPARAM>(look), 0);
      EXPECT_EQ(sim::ImageOf(sim::tray.back().data.hIcon).size, row.size);
    }
    ASSERT_TRUE(SendMessageW(mainWindow, WM_SEQUENCE_FAILED, 0, 0) == 0);
    EXPECT_EQ(sim::ImageOf(sim::tray.back().data.hIcon).resource, IDI_FAILED);
    EXPECT_EQ(sim::ImageOf(sim::tray.back().data.hIcon).size, row.size);
    EndFailedLook(mainWindow);
  }
  // The monitor's dpi changes: the icon again at the new size.
  sim::tray.clear();
  sim::MoveToDpi(mainWindow, 144);
  ASSERT_EQ(sim::tray.size(), 1u);
  EXPECT_EQ(sim::ImageOf(sim::tray[0].data.hIcon).size, 24);
  // Without the calls that take a dpi (they came with Windows 10 1607), the
  // system's own size.
  sim::dpiExports = false;
  sim::dpi = 120;
  ShowTrayLook(mainWindow, static_cast<WPARAM>(Off), 0);
  EXPECT_EQ(sim::ImageOf(sim::tray.back().data.hIcon).size, 20);
  EXPECT_EQ(sim::IconsHeld(), 1);
}

// Another program can post the message too: what names no look is ignored.
TEST_F(TrayLookTest, AValueThatIsNoLookIsIgnored) {
  sim::defaultHandled.clear();
  for (WPARAM value : {WPARAM{3}, WPARAM{0x100}, ~WPARAM{0}}) {
    EXPECT_EQ(SendMessageW(mainWindow, WM_TRAY_LOOK, value, 0), 0);
  }
  EXPECT_TRUE(sim::tray.empty());
  EXPECT_TRUE(sim::defaultHandled.empty());
}

// A restarted shell gets the icon back in the look it had.
TEST_F(TrayLookTest, AfterTheTaskbarRestartsTheIconComesBackInItsLook) {
  RegisterTaskbarCreatedMessage();
  LoadTrayMenu();
  ToggleCompose();
  Dispatch();
  sim::tray.clear();
  SendMessageW(mainWindow, taskbarCreatedMessage, 0, 0);
  ASSERT_EQ(sim::tray.size(), 1u);
  EXPECT_EQ(sim::tray[0].message, NIM_ADD);
  EXPECT_EQ(Tip(sim::tray[0]), u"VELM (off)");
  EXPECT_EQ(sim::ImageOf(sim::tray[0].data.hIcon).resource, IDI_OFF);
}

// Before the window exists there is nobody to ask: nothing is posted, and
// the look is asked for once there is.
TEST_F(TrayLookTest, NothingIsPostedBeforeTheWindowExists) {
  HWND window = mainWindow;
  mainWindow = nullptr;
  Play("C+ C-");
  EXPECT_TRUE(sim::posted.empty());
  EXPECT_EQ(shownLook, Plain);
  mainWindow = window;
  Play("a+ a-");
  EXPECT_EQ(PostedLooks(), (Looks{Composing}));
}

// A window run as administrator in front: the plain tip says VELM cannot
// type there, a shell that restarts gets that tip too, and it goes when
// the window does.
TEST_F(TrayLookTest, AnElevatedWindowInFrontChangesThePlainTip) {
  sim::Activate(admin);
  ASSERT_FALSE(sim::queue.empty());
  EXPECT_EQ(sim::posted.back().message, WM_TRAY_LOOK);
  EXPECT_EQ(sim::posted.back().wParam, static_cast<WPARAM>(Plain));
  EXPECT_EQ(sim::posted.back().lParam, 1);
  Dispatch();
  ASSERT_EQ(sim::tray.size(), 1u);
  EXPECT_EQ(Tip(sim::tray[0]), u"VELM (cannot type into administrator windows)");
  EXPECT_EQ(sim::ImageOf(sim::tray[0].data.hIcon).resource, IDI_APP);
  sim::tray.clear();
  ASSERT_TRUE(AddTrayIcon(mainWindow));
  EXPECT_EQ(Tip(sim::tray.back()), u"VELM (cannot type into administrator windows)");
  // The composing and off looks keep their own tips.
  ShowTrayLook(mainWindow, static_cast<WPARAM>(Off), 1);
  EXPECT_EQ(Tip(sim::tray.back()), u"VELM (off)");
  sim::Activate(notepad);
  Dispatch();
  EXPECT_EQ(Tip(sim::tray.back()), u"VELM");
}

}  // namespace
