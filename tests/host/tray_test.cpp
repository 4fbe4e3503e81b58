// The tray icon and its menu: adding and removing the icon, opening the
// menu, the compose toggle both ways and when the menu fails, and Exit.
#include "shell/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/entry.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "hook/hook.h"
#include "log/log.h"
#include "shell/window.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

using Lines = std::vector<std::string>;

// A menu item state bit other than the check mark, which the toggle keeps.
constexpr UINT defaultItemState = 0x1000;  // MFS_DEFAULT

// Each test starts from the same state: table published, main window created, no tray icon added,
// menu not yet loaded, and the log lines of the setup already consumed.
class TrayTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
    programInstance = GetModuleHandleW(nullptr);
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
    // The row test below runs SetUp again on the same fixture object, so the count is set here for
    // the log just opened.
    seenLines = 0;
    PublishSmallTable(table);
    // The order matters: a window can only be created from a class that is already registered.
    ASSERT_NE(RegisterMainWindowClass(), 0);
    ASSERT_NE(CreateMainWindow(), nullptr);
    RegisterTaskbarCreatedMessage();
    // Drops the lines logged so far, so that a test compares only what its own calls write.
    NewLines();
  }
  void TearDown() override {
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  // Reads trayMenu at the moment of the call, so call it only after the load. While the menu is
  // null it yields "…result: 0", the line of a failed load.
  static std::string MenuResult() { return "[INFO] …result: " + std::to_string(reinterpret_cast<uint64_t>(trayMenu)); }
  // Returns the whole state word of the first item, the compose toggle; callers mask it when only
  // the check mark matters.
  static UINT ComposeItemState() { return sim::menuItems[0].state; }

  // composeState.position points into this table, so tests compare it with the address of the root
  // here.
  ComposeTable table;
};

TEST_F(TrayTest, IconIsAddedWithTheFirstVersionOfTheStructure) {
  EXPECT_TRUE(AddTrayIcon(mainWindow));
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Creating tray icon…", "[INFO] …result: 1"}));
  ASSERT_EQ(sim::tray.size(), 1u);
  const NOTIFYICONDATAW& data = sim::tray[0].data;
  EXPECT_EQ(sim::tray[0].message, NIM_ADD);
  // On 64-bit Windows the first version ends after a 64-unit tip: 40 bytes of members and padding
  // before szTip, plus 64 * 2 = 128, gives 168.
  EXPECT_EQ(data.cbSize, 168u);
  EXPECT_EQ(data.hWnd, mainWindow);
  EXPECT_EQ(data.uID, 42u);
  // NIF_MESSAGE (1), NIF_ICON (2) and NIF_TIP (4) together: the callback message, the icon and the
  // tip are all marked as filled in.
  EXPECT_EQ(data.uFlags, 7u);
  EXPECT_EQ(data.uCallbackMessage, 0x8001u);
  EXPECT_EQ(sim::ImageOf(data.hIcon).resource, IDI_APP);
  EXPECT_EQ(sim::ImageOf(data.hIcon).size, 16) << "the small icon's size at 96 dpi";
  EXPECT_NE(data.hIcon, nullptr);
  EXPECT_EQ(std::u16string(data.szTip), u"VELM");
  EXPECT_EQ(sim::trayIcons, 1);
}

TEST_F(TrayTest, RefusedIconGivesFalseAndResultZero) {
  sim::FailNth(sim::Fn::ShellNotifyIconAdd, 1);
  EXPECT_FALSE(AddTrayIcon(mainWindow));
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Creating tray icon…", "[INFO] …result: 0"}));
  EXPECT_EQ(sim::trayIcons, 0);
}

TEST_F(TrayTest, IconIsRemovedByWindowAndIdSilently) {
  ASSERT_TRUE(AddTrayIcon(mainWindow));
  NewLines();
  // sim::tray records calls, not icons present; emptied here, its first entry is the removal.
  // sim::trayIcons keeps the count of icons.
  sim::tray.clear();
  RemoveTrayIcon(mainWindow);
  ASSERT_EQ(sim::tray.size(), 1u);
  const NOTIFYICONDATAW& data = sim::tray[0].data;
  EXPECT_EQ(sim::tray[0].message, NIM_DELETE);
  EXPECT_EQ(data.cbSize, 168u);
  EXPECT_EQ(data.hWnd, mainWindow);
  EXPECT_EQ(data.uID, 42u);
  // The window and the id are enough to find the icon, so no other member is marked as valid.
  EXPECT_EQ(data.uFlags, 0u);
  EXPECT_EQ(sim::trayIcons, 0);
  EXPECT_TRUE(NewLines().empty());
}

TEST_F(TrayTest, FirstClickLoadsTheMenuLaterClicksDoNot) {
  sim::cursor = POINT{1200, 1050};
  ShowTrayMenu(mainWindow);
  // Has to hold before MenuResult() is used, which would otherwise expect a result of 0.
  ASSERT_NE(trayMenu, nullptr);
  EXPECT_EQ(NewLines(),
            (Lines{"[INFO] Tray icon clicked, showing popup menu.", "[INFO] Loading the menu…", MenuResult()}));
  ShowTrayMenu(mainWindow);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Tray icon clicked, showing popup menu."}));
  EXPECT_EQ(sim::menuLoads, 1);
  ASSERT_EQ(sim::tracks.size(), 2u);
  for (const sim::TrackCall& track : sim::tracks) {
    // The loaded resource is a menu bar; what pops up is its first submenu.
    EXPECT_EQ(track.menu, GetSubMenu(trayMenu, 0));
    // Without TPM_RETURNCMD the choice comes back as a WM_COMMAND message to the owner window, not
    // as the return value.
    EXPECT_EQ(track.flags, 0u);
    EXPECT_EQ(track.x, 1200);
    EXPECT_EQ(track.y, 1050);
    EXPECT_EQ(track.owner, mainWindow);
  }
}

// The window takes the foreground before the menu opens, and WM_NULL
// follows the menu's own command.
TEST_F(TrayTest, MenuOpensInTheForegroundAndIsFollowedByWmNull) {
  sim::menuChoice = IDM_ABOUT;
  ShowTrayMenu(mainWindow);
  EXPECT_EQ(sim::foreground, mainWindow);
  std::vector<std::string> order;
  // Other calls may come in between; only the relative order of these three counts.
  for (const std::string& call : sim::calls) {
    if (call == "LoadMenuW" || call == "SetForegroundWindow" || call == "TrackPopupMenu") order.push_back(call);
  }
  // Windows closes a popup on a click elsewhere only if its owner was in the foreground when it
  // opened, so SetForegroundWindow must precede TrackPopupMenu.
  EXPECT_EQ(order, (std::vector<std::string>{"LoadMenuW", "SetForegroundWindow", "TrackPopupMenu"}));
  ASSERT_EQ(sim::posted.size(), 2u);
  EXPECT_EQ(sim::posted[0].message, WM_COMMAND);
  EXPECT_EQ(sim::posted[0].wParam, WPARAM{IDM_ABOUT});
  EXPECT_EQ(sim::posted[1].hwnd, mainWindow);
  EXPECT_EQ(sim::posted[1].message, WM_NULL);
  EXPECT_EQ(sim::posted[1].wParam, 0u);
  EXPECT_EQ(sim::posted[1].lParam, 0);
}

TEST_F(TrayTest, FailedMenuLoadShowsNothingAndIsTriedAgain) {
  sim::FailNth(sim::Fn::LoadMenuW, 1);
  // Were a menu shown in spite of the failed load, this choice would post a WM_COMMAND, which the
  // loop below would catch.
  sim::menuChoice = IDM_EXIT;
  ShowTrayMenu(mainWindow);
  EXPECT_EQ(trayMenu, nullptr);
  EXPECT_EQ(NewLines(),
            (Lines{"[INFO] Tray icon clicked, showing popup menu.", "[INFO] Loading the menu…", "[INFO] …result: 0"}));
  // Nothing was shown, so nothing was chosen.
  for (const MSG& msg : sim::posted) EXPECT_NE(msg.message, WM_COMMAND);
  // The second click does show the menu; with no choice set, it does not pick Exit.
  sim::menuChoice = 0;
  ShowTrayMenu(mainWindow);
  EXPECT_NE(trayMenu, nullptr);
  EXPECT_EQ(NewLines(),
            (Lines{"[INFO] Tray icon clicked, showing popup menu.", "[INFO] Loading the menu…", MenuResult()}));
}

// Before anyone opened the menu the resource's check mark says enabled, so
// the first toggle loads the menu and switches composing off.
TEST_F(TrayTest, ToggleBeforeTheMenuWasEverLoadedDisables) {
  ASSERT_EQ(trayMenu, nullptr);
  ToggleCompose();
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Loading the menu…", MenuResult(), "[INFO] Disabling the compose key."}));
  EXPECT_EQ(composeState.hookState, HookState::Disabled);
  EXPECT_EQ(ComposeItemState() & MFS_CHECKED, 0u);
}

TEST_F(TrayTest, ToggleTwiceComesBackEnabledAtTheRoot) {
  // Loaded up front so that a second state bit can be set before the toggle, and so that the
  // toggle itself logs no load.
  LoadTrayMenu();
  sim::menuItems[0].state |= defaultItemState;
  NewLines();
  ToggleCompose();
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Disabling the compose key."}));
  EXPECT_EQ(composeState.hookState, HookState::Disabled);
  // The mark is the bit 0x8: the state goes from 0x1008 to 0x1000 here and back to 0x1008 below.
  // Writing a bare 0 or MFS_CHECKED would lose the other bit.
  EXPECT_EQ(ComposeItemState(), defaultItemState);
  ToggleCompose();
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Enabling the compose key."}));
  EXPECT_EQ(composeState.hookState, HookState::Idle);
  EXPECT_EQ(composeState.position, &table.root);
  EXPECT_EQ(ComposeItemState(), defaultItemState | MFS_CHECKED);
  // Only the compose item is touched.
  for (size_t i = 1; i < sim::menuItems.size(); ++i) EXPECT_EQ(sim::menuItems[i].state, 0u) << i;
}

// With the mouse one can switch off in the middle of a sequence: keys pass
// at once, and the position waits for the next enable to reset it.
TEST_F(TrayTest, DisablingWhileCollectingKeepsThePositionUntilEnabled) {
  // Any position other than the root will do: it shows whether a toggle left the position alone or
  // reset it.
  const TrieEdge* inner = &table.nodes.start[0].edges.start[0];
  composeState.hookState = HookState::Collecting;
  composeState.position = inner;
  // Installed directly so that the simulated key press below passes through the real hook
  // procedure.
  ASSERT_NE(SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, nullptr, 0), nullptr);
  ToggleCompose();
  EXPECT_EQ(composeState.hookState, HookState::Disabled);
  EXPECT_EQ(composeState.position, inner);
  EXPECT_FALSE(sim::Key(VK_APPS, false));
  ToggleCompose();
  EXPECT_EQ(composeState.hookState, HookState::Idle);
  EXPECT_EQ(composeState.position, &table.root);
}

// When the check mark cannot be read there is no knowing which way to
// switch: state and mark stay as they were, with a warning.
TEST_F(TrayTest, ToggleThatCannotReadTheMenuChangesNothing) {
  // Reading the mark can fail at two points, the load and the query of the item; each is tried
  // from both the enabled and the disabled state.
  struct Row {
    const char* why;
    sim::Fn failing;
    HookState before;
    UINT markBefore;
  };
  const Row rows[] = {
      {"menu cannot be loaded, enabled", sim::Fn::LoadMenuW, HookState::Idle, MFS_CHECKED},
      {"menu cannot be loaded, disabled", sim::Fn::LoadMenuW, HookState::Disabled, 0},
      {"item state cannot be read, enabled", sim::Fn::GetMenuItemInfoW, HookState::Idle, MFS_CHECKED},
      {"item state cannot be read, disabled", sim::Fn::GetMenuItemInfoW, HookState::Disabled, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    // A fresh fixture for each row, so that no menu loaded by an earlier row is left. TearDown
    // comes first because the framework has already run SetUp once, and it runs the last TearDown
    // itself.
    TearDown();
    SetUp();
    bool loadFails = row.failing == sim::Fn::LoadMenuW;
    // The query is only reached with a loaded menu. Loading here, before the failure is armed,
    // also keeps the load's lines out of the expected log.
    if (!loadFails) LoadTrayMenu();
    sim::menuItems[0].state = row.markBefore;
    composeState.hookState = row.before;
    NewLines();
    sim::FailNth(row.failing, 1);
    ToggleCompose();
    Lines expected;
    if (loadFails) expected = {"[INFO] Loading the menu…", "[INFO] …result: 0"};
    expected.push_back("[WARN] Couldn't read the check mark of 'Compose enabled', leaving the compose key as it is.");
    EXPECT_EQ(NewLines(), expected);
    EXPECT_EQ(composeState.hookState, row.before);
    EXPECT_EQ(ComposeItemState(), row.markBefore);
    // An unchanged mark alone would not reveal a write of the same value.
    EXPECT_FALSE(sim::Called("SetMenuItemInfoW"));
  }
}

// A failed load leaves nothing behind: the next toggle loads the menu again and acts as a first
// toggle would.
TEST_F(TrayTest, ToggleAfterAFailedLoadWorksOnceTheMenuLoads) {
  sim::FailNth(sim::Fn::LoadMenuW, 1);
  ToggleCompose();
  EXPECT_EQ(composeState.hookState, HookState::Idle);
  NewLines();
  ToggleCompose();
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Loading the menu…", MenuResult(), "[INFO] Disabling the compose key."}));
  EXPECT_EQ(composeState.hookState, HookState::Disabled);
  EXPECT_EQ(ComposeItemState() & MFS_CHECKED, 0u);
}

TEST_F(TrayTest, ExitDestroysTheWindowAndTheIconGoesWithIt) {
  ASSERT_TRUE(AddTrayIcon(mainWindow));
  NewLines();
  // The menu command only destroys the window; removing the icon and posting WM_QUIT happen while
  // WM_DESTROY is handled, as the two log lines show.
  ExitFromMenu(mainWindow);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] 'Exit' selected in menu, destroying the window.",
                               "[INFO] Received WM_DESTROY, removing tray icon and posting WM_QUIT."}));
  EXPECT_FALSE(sim::FindWindow(mainWindow)->alive);
  EXPECT_EQ(sim::trayIcons, 0);
  MSG msg{};
  // GetMessageW returns 0 for WM_QUIT, whose wParam carries the exit code.
  EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 0u);
}

// The whole program: a right click, the menu's toggle twice, then Exit.
class TrayProgramTest : public ProgramTest {};

TEST_F(TrayProgramTest, MenuCommandsFromTheRunningProgram) {
  WriteWholeFile("velmrc", ":5D;\n+ \"ab\" : \"x\";\n");
  // Builds a script step that runs later. The inner lambda copies the choice, since the parameter
  // is gone by then, and sets menuChoice only when its turn comes, so the three clicks do not
  // overwrite one another.
  auto click = [](UINT choice) {
    return [choice] {
      sim::menuChoice = choice;
      PostMessageW(mainWindow, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP);
    };
  };
  // Both start at values the checks below reject, so a script step that never ran is noticed.
  HookState afterFirstToggle = HookState::Idle;
  int iconsBeforeExit = -1;
  sim::script = {click(IDM_COMPOSE_ENABLED), [&] { afterFirstToggle = composeState.hookState; },
                 click(IDM_COMPOSE_ENABLED), [&] { iconsBeforeExit = sim::trayIcons; }, click(IDM_EXIT)};
  EXPECT_EQ(Run({"velm.exe", "velm.log"}), 0);
  EXPECT_EQ(afterFirstToggle, HookState::Disabled);
  EXPECT_EQ(iconsBeforeExit, 1);
  EXPECT_EQ(sim::trayIcons, 0);
  EXPECT_EQ(sim::menuLoads, 1);
  EXPECT_NE(sim::menuItems[0].state & MFS_CHECKED, 0u);
  Lines lines = LinesOf(Log());
  // Guards the step back of four lines from the end below.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(
      Lines(lines.end() - 4, lines.end()),
      (Lines{"[INFO] Tray icon clicked, showing popup menu.", "[INFO] 'Exit' selected in menu, destroying the window.",
             "[INFO] Received WM_DESTROY, removing tray icon and posting WM_QUIT.",
             "[INFO] Exiting process. Exit code: 0"}));
  std::string log = Log();
  // The search for the enabling line starts at this position, which proves the order of the two
  // and not merely that both were logged.
  size_t disabling = log.find("[INFO] Disabling the compose key.\n");
  ASSERT_NE(disabling, std::string::npos);
  EXPECT_NE(log.find("[INFO] Enabling the compose key.\n", disabling), std::string::npos);
}

}  // namespace
