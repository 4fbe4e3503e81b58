// The hidden window: its class and creation, and every row of its message
// dispatch and of its command dispatch.
#include "shell/window.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../../res/resource.h"
#include "app/entry.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "hook/hook.h"
#include "log/log.h"
#include "shell/sequences.h"
#include "shell/tray.h"
#include "support/program.h"
#include "support/table_lookup.h"

namespace {

using Lines = std::vector<std::string>;

// ProgramTest sets up the base state, and this class adds the heap, instance handle, open log and
// published table that the window code works with. Tests drive the window through Send and then
// read three records: the sim namespace for calls to Windows, NewLines for log lines added since
// the last call, and composeState for the key state.
class WindowTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
    programInstance = GetModuleHandleW(nullptr);
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
    seenLines = 0;
    PublishSmallTable(table);
    NewLines();
  }
  // Releases the table while the base setup still stands, then lets the base class undo the rest.
  // CommandTable calls this and SetUp by hand between its runs, so the pair has to stay repeatable
  // within one test.
  void TearDown() override {
    ReleaseTable(table);
    ProgramTest::TearDown();
  }

  // The window as start-up leaves it, icon included, with the records cleared.
  void StartWindow() {
    // Each step needs the one before: the window needs its class, and the icon needs the window's
    // handle. A failed ASSERT here returns from StartWindow alone, and the calling test runs on.
    ASSERT_NE(RegisterMainWindowClass(), 0);
    ASSERT_NE(CreateMainWindow(), nullptr);
    RegisterTaskbarCreatedMessage();
    ASSERT_TRUE(AddTrayIcon(mainWindow));
    // The icon just added has left its NIM_ADD in this record. Clearing it lets
    // DestroyRemovesTheIconAndPostsQuitWithZero expect exactly one entry, the NIM_DELETE, while
    // sim::trayIcons keeps its count of 1.
    sim::tray.clear();
    sim::calls.clear();
    sim::defaultHandled.clear();
    NewLines();
  }

  // Returns what the window procedure returned. Tests set sim::defaultResult to a value other than
  // 0 to tell a message passed on from one answered with 0.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) { return SendMessageW(mainWindow, message, wParam, lParam); }

 public:
  // A handle that sim no longer finds and a window marked as not alive both count as gone. The
  // check lambdas in CommandTable reach this through a WindowTest reference from a derived class,
  // which protected access would refuse, so it and NextMessage are public.
  bool WindowAlive() { return sim::FindWindow(mainWindow) != nullptr && sim::FindWindow(mainWindow)->alive; }

  // What GetMessageW hands the loop next, when nothing else is queued.
  MSG NextMessage() {
    MSG msg{};
    // A code other than 0, so that a test which finds WM_QUIT with wParam 0 has seen the program's
    // own quit message and not the end of the script.
    sim::scriptEndCode = 0xDEAD;
    GetMessageW(&msg, nullptr, 0, 0);
    return msg;
  }

 protected:

  ComposeTable table;
};

TEST_F(WindowTest, ClassIsRegisteredAsDescribedAndLogged) {
  ATOM atom = RegisterMainWindowClass();
  ASSERT_NE(atom, 0);
  ASSERT_EQ(sim::classes.size(), 1u);
  const WNDCLASSEXW& cls = sim::classes[0].cls;
  EXPECT_EQ(sim::classes[0].name, u"VELMWindow");
  EXPECT_EQ(sim::classes[0].atom, atom);
  // The size of WNDCLASSEXW in a 64-bit build: four 4-byte fields and eight 8-byte ones, 16 + 64.
  EXPECT_EQ(cls.cbSize, 80u);
  EXPECT_EQ(cls.style, 0u);
  EXPECT_EQ(cls.lpfnWndProc, MainWindowProc);
  EXPECT_EQ(cls.cbClsExtra, 0);
  EXPECT_EQ(cls.cbWndExtra, 0);
  EXPECT_EQ(cls.hInstance, programInstance);
  EXPECT_EQ(cls.hIcon, nullptr);
  EXPECT_EQ(cls.hCursor, nullptr);
  EXPECT_EQ(cls.hbrBackground, nullptr);
  EXPECT_EQ(cls.lpszMenuName, nullptr);
  EXPECT_EQ(cls.hIconSm, nullptr);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Registering window class…", "[INFO] …result: " + std::to_string(atom)}));
}

TEST_F(WindowTest, FailedRegistrationGivesAtomZero) {
  sim::FailNth(sim::Fn::RegisterClassExW, 1);
  EXPECT_EQ(RegisterMainWindowClass(), 0);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Registering window class…", "[INFO] …result: 0"}));
}

TEST_F(WindowTest, WindowIsHiddenTopLevelAndKeptInMainWindow) {
  ASSERT_NE(RegisterMainWindowClass(), 0);
  NewLines();
  HWND window = CreateMainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(mainWindow, window);
  const sim::Window* w = sim::FindWindow(window);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->className, u"VELMWindow");
  EXPECT_EQ(w->text, u"");
  EXPECT_EQ(w->style, 0u);  // never WS_VISIBLE
  EXPECT_EQ(w->exStyle, 0u);
  EXPECT_EQ(w->parent, nullptr);  // not message-only: broadcasts must reach it
  EXPECT_EQ(w->proc, MainWindowProc);
  EXPECT_EQ(w->rect.left, 0);
  EXPECT_EQ(w->rect.top, 0);
  EXPECT_EQ(w->rect.right, 0);
  EXPECT_EQ(w->rect.bottom, 0);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Creating the window…",
                               "[INFO] …result: " + std::to_string(reinterpret_cast<uint64_t>(window))}));
}

TEST_F(WindowTest, FailedCreationLeavesMainWindowNull) {
  ASSERT_NE(RegisterMainWindowClass(), 0);
  NewLines();
  sim::FailNth(sim::Fn::CreateWindowExW, 1);
  EXPECT_EQ(CreateMainWindow(), nullptr);
  EXPECT_EQ(mainWindow, nullptr);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Creating the window…", "[INFO] …result: 0"}));
}

TEST_F(WindowTest, TaskbarCreatedIsRegisteredSilently) {
  EXPECT_EQ(taskbarCreatedMessage, 0u);
  RegisterTaskbarCreatedMessage();
  EXPECT_NE(taskbarCreatedMessage, 0u);
  // RegisterWindowMessageW gives the same number for the same string, so a second registration
  // proves which name the first one used.
  EXPECT_EQ(taskbarCreatedMessage, RegisterWindowMessageW(u"TaskbarCreated"));
  EXPECT_TRUE(NewLines().empty());
}

TEST_F(WindowTest, DestroyRemovesTheIconAndPostsQuitWithZero) {
  StartWindow();
  ASSERT_EQ(sim::trayIcons, 1);
  HWND window = mainWindow;
  // DestroyWindow sends WM_DESTROY before it returns, so the log line, the removed icon and the
  // posted quit can all be checked straight after.
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Received WM_DESTROY, removing tray icon and posting WM_QUIT."}));
  ASSERT_EQ(sim::tray.size(), 1u);
  EXPECT_EQ(sim::tray[0].message, NIM_DELETE);
  // The shell knows an icon by window handle and identifier together, so the removal has to carry
  // the same pair as the NIM_ADD.
  EXPECT_EQ(sim::tray[0].data.hWnd, window);
  EXPECT_EQ(sim::tray[0].data.uID, TRAY_ICON_ID);
  EXPECT_EQ(sim::trayIcons, 0);
  MSG msg = NextMessage();
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(mainWindow, window);  // never cleared
}

TEST_F(WindowTest, CloseFromAnotherProgramEndsLikeExit) {
  StartWindow();
  EXPECT_EQ(Send(WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(WindowAlive());
  // WM_CLOSE has no handler of its own: the default procedure destroys the window, which brings
  // WM_DESTROY. One entry in the record also shows that WM_DESTROY is not passed on.
  ASSERT_EQ(sim::defaultHandled.size(), 1u);
  EXPECT_EQ(sim::defaultHandled[0].message, WM_CLOSE);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Received WM_DESTROY, removing tray icon and posting WM_QUIT."}));
  EXPECT_EQ(sim::trayIcons, 0);
  MSG msg = NextMessage();
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 0u);
}

TEST_F(WindowTest, EndSessionFlushesWhateverItsWParamAndTheProgramGoesOn) {
  StartWindow();
  // wParam tells whether the session really ends, 1, or the shutdown was called off, 0. Both must
  // flush and leave the window running.
  for (WPARAM endingSession : {WPARAM{1}, WPARAM{0}}) {
    SCOPED_TRACE(endingSession);
    LogLine(LogLevel::Info, "pending");
    // Read after LogLine, yet without the pending line: the comparison below holds only if the
    // line was still buffered here and the message wrote it out.
    std::string before = Log();
    EXPECT_EQ(Send(WM_ENDSESSION, endingSession, 0), 0);
    // On disk without anyone else flushing.
    EXPECT_EQ(Log(), before + "[INFO] pending\n[INFO] Received WM_ENDSESSION, flushing the logger.\n");
    // Log was read directly, past NewLines, so the count of seen lines is moved up by hand.
    seenLines = LinesOf(Log()).size();
    EXPECT_TRUE(WindowAlive());
    EXPECT_TRUE(sim::defaultHandled.empty());
  }
  EXPECT_FALSE(sim::Called("PostQuitMessage"));
}

TEST_F(WindowTest, FlushRequestWritesThePendingLinesAndLogsNothing) {
  StartWindow();
  LogLine(LogLevel::Hook, "pending");
  std::string before = Log();
  EXPECT_EQ(Send(WM_FLUSH_LOG, 0, 0), 0);
  EXPECT_EQ(Log(), before + "[HOOK] pending\n");
  EXPECT_TRUE(sim::defaultHandled.empty());
}

TEST_F(WindowTest, FlushRequestWithoutALogDoesNothing) {
  StartWindow();
  LogClose();
  std::string before = Log();
  EXPECT_EQ(Send(WM_FLUSH_LOG, 0, 0), 0);
  EXPECT_EQ(Log(), before);
}

// Keys and characters never reach the matcher through the window: the hook
// decides every key itself, so a message another program posts here cannot
// type a result or move a sequence on.
TEST_F(WindowTest, KeyAndCharacterMessagesGoToTheDefaultProcedure) {
  StartWindow();
  // The state in which a key would matter most: a sequence under way and the foreground window as
  // its target. A matcher fed from here would have something to change.
  composeState.hookState = HookState::Collecting;
  composeState.targetWindow = sim::foreground;
  sim::defaultResult = 0x5A5A;
  for (UINT message : {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR}) {
    SCOPED_TRACE(message);
    sim::defaultHandled.clear();
    EXPECT_EQ(Send(message, 'a', 0x1E0001), 0x5A5A);
    ASSERT_EQ(sim::defaultHandled.size(), 1u);
    EXPECT_EQ(sim::defaultHandled[0].hwnd, mainWindow);
    EXPECT_EQ(sim::defaultHandled[0].message, message);
    EXPECT_EQ(sim::defaultHandled[0].wParam, WPARAM{'a'});
    EXPECT_EQ(sim::defaultHandled[0].lParam, 0x1E0001);
  }
  EXPECT_TRUE(NewLines().empty());
  EXPECT_EQ(composeState.hookState, HookState::Collecting);
  EXPECT_EQ(composeState.position, &table.root);
  EXPECT_TRUE(sim::sendInputCalls.empty());
}

TEST_F(WindowTest, OtherMessagesGoToTheDefaultProcedureUnchanged) {
  StartWindow();
  sim::defaultResult = 77;
  for (UINT message : {WM_TIMER, WM_MOUSEMOVE, WM_APP, WM_APP + 4, WM_NULL}) {
    SCOPED_TRACE(message);
    sim::defaultHandled.clear();
    EXPECT_EQ(Send(message, 0x1234, -5), 77);
    ASSERT_EQ(sim::defaultHandled.size(), 1u);
    EXPECT_EQ(sim::defaultHandled[0].message, message);
    EXPECT_EQ(sim::defaultHandled[0].wParam, 0x1234u);
    EXPECT_EQ(sim::defaultHandled[0].lParam, -5);
  }
  EXPECT_TRUE(NewLines().empty());
  EXPECT_TRUE(sim::tray.empty());
}

TEST_F(WindowTest, TrayNotificationsOpenTheMenuOnlyOnAButtonReleaseOverOurIcon) {
  StartWindow();
  struct Row {
    WPARAM icon;
    LPARAM mouse;
    bool opens;
  };
  // Identifiers next to 42, and 0, must not match. The last row has 42 in its low 32 bits and 1
  // above them, so a comparison cut to 32 bits would take it for our icon.
  const Row rows[] = {
      {42, WM_LBUTTONUP, true},
      {42, WM_RBUTTONUP, true},
      {42, WM_LBUTTONDOWN, false},
      {42, WM_RBUTTONDOWN, false},
      {42, WM_LBUTTONDBLCLK, false},
      {42, WM_RBUTTONDBLCLK, false},
      {42, WM_MOUSEMOVE, false},
      {41, WM_LBUTTONUP, false},
      {43, WM_RBUTTONUP, false},
      {0, WM_LBUTTONUP, false},
      {42 + (WPARAM{1} << 32), WM_RBUTTONUP, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "icon " << row.icon << ", mouse " << row.mouse);
    sim::tracks.clear();
    sim::defaultHandled.clear();
    NewLines();
    EXPECT_EQ(Send(WM_TRAY_NOTIFY, row.icon, row.mouse), 0);
    EXPECT_EQ(sim::tracks.size(), row.opens ? 1u : 0u);
    Lines lines = NewLines();
    // Compared with row.opens in both directions. The test for empty comes first because lines[0]
    // needs an entry; further lines from the menu are allowed.
    EXPECT_EQ(!lines.empty() && lines[0] == "[INFO] Tray icon clicked, showing popup menu.", row.opens);
    if (!row.opens) {
      EXPECT_TRUE(lines.empty());
    }
    EXPECT_TRUE(sim::defaultHandled.empty());
  }
}

TEST_F(WindowTest, TaskbarCreatedAddsTheIconAgainEveryTime) {
  StartWindow();
  // Coming back from Send, the 9 shows that the broadcast is passed on to the default procedure
  // besides adding the icon.
  sim::defaultResult = 9;
  for (int broadcast = 0; broadcast < 2; ++broadcast) {
    SCOPED_TRACE(broadcast);
    sim::tray.clear();
    sim::defaultHandled.clear();
    EXPECT_EQ(Send(taskbarCreatedMessage, 3, 4), 9);
    EXPECT_EQ(NewLines(), (Lines{"[INFO] Received TaskbarCreated (shell died?).", "[INFO] Creating tray icon…",
                                 "[INFO] …result: 1"}));
    ASSERT_EQ(sim::tray.size(), 1u);
    EXPECT_EQ(sim::tray[0].message, NIM_ADD);
    EXPECT_EQ(sim::tray[0].data.hWnd, mainWindow);
    EXPECT_EQ(sim::tray[0].data.uID, TRAY_ICON_ID);
    ASSERT_EQ(sim::defaultHandled.size(), 1u);
    EXPECT_EQ(sim::defaultHandled[0].message, taskbarCreatedMessage);
    EXPECT_EQ(sim::defaultHandled[0].wParam, 3u);
    EXPECT_EQ(sim::defaultHandled[0].lParam, 4);
  }
}

TEST_F(WindowTest, FailedReAddAfterTaskbarCreatedIsOnlyLogged) {
  StartWindow();
  // Armed after StartWindow has added its icon, so the first call to fail is the re-add.
  sim::FailNth(sim::Fn::ShellNotifyIconAdd, 1);
  EXPECT_EQ(Send(taskbarCreatedMessage, 0, 0), 0);
  EXPECT_EQ(NewLines(), (Lines{"[INFO] Received TaskbarCreated (shell died?).", "[INFO] Creating tray icon…",
                               "[INFO] …result: 0"}));
  EXPECT_TRUE(WindowAlive());
  EXPECT_FALSE(sim::Called("PostQuitMessage"));
}

// WM_NULL, which the menu posts after every click, is message 0: without a
// registered broadcast it must not pass for one.
TEST_F(WindowTest, UnregisteredBroadcastMatchesNoMessage) {
  // StartWindow is not used here, since it registers the broadcast and this test needs
  // taskbarCreatedMessage at 0.
  ASSERT_NE(RegisterMainWindowClass(), 0);
  ASSERT_NE(CreateMainWindow(), nullptr);
  NewLines();
  // Creating a window can send messages through its procedure, so the record is emptied before the
  // one message under test.
  sim::defaultHandled.clear();
  ASSERT_EQ(taskbarCreatedMessage, 0u);
  EXPECT_EQ(Send(WM_NULL, 0, 0), 0);
  EXPECT_TRUE(sim::tray.empty());
  EXPECT_TRUE(NewLines().empty());
  ASSERT_EQ(sim::defaultHandled.size(), 1u);
}

// Each command identifier with the notification code in the high word and
// a sender in lParam, neither of which may change the dispatch.
TEST_F(WindowTest, CommandTable) {
  struct Row {
    UINT command;
    Lines lines;  // an empty entry stands for a "…result: " line with a handle
    std::function<void(WindowTest&)> check;
  };
  const Row rows[] = {
      {IDM_EXIT,
       {"[INFO] 'Exit' selected in menu, destroying the window.",
        "[INFO] Received WM_DESTROY, removing tray icon and posting WM_QUIT."},
       [](WindowTest& t) {
         EXPECT_FALSE(t.WindowAlive());
         EXPECT_EQ(sim::trayIcons, 0);
         EXPECT_EQ(t.NextMessage().message, WM_QUIT);
       }},
      {IDM_ABOUT,
       {"[INFO] Creating about dialog…", ""},
       [](WindowTest& t) {
         HWND dialog = sim::WindowOfClass(u"#32770");
         ASSERT_NE(dialog, nullptr);
         EXPECT_EQ(sim::FindWindow(dialog)->dialogTemplate, IDD_ABOUT);
         EXPECT_TRUE(t.WindowAlive());
       }},
      // With a log open the restart asks first; the answer No ends it.
      {IDM_RESTART,
       {},
       [](WindowTest& t) {
         ASSERT_EQ(sim::boxes.size(), 1u);
         EXPECT_EQ(sim::boxes[0].type, MB_ICONWARNING | MB_YESNO);
         EXPECT_TRUE(sim::processes.empty());
         EXPECT_TRUE(t.WindowAlive());
       }},
      {IDM_COMPOSE_ENABLED,
       {"[INFO] Loading the menu…", "", "[INFO] Disabling the compose key."},
       [](WindowTest& t) {
         EXPECT_EQ(composeState.hookState, HookState::Disabled);
         EXPECT_TRUE(t.WindowAlive());
       }},
      {IDM_SEQUENCES,
       {"[INFO] Opening the sequences window…", ""},
       [](WindowTest& t) {
         ASSERT_NE(sequencesWindow, nullptr);
         EXPECT_EQ(sim::FindWindow(sequencesWindow)->dialogTemplate, IDD_SEQUENCES);
         EXPECT_TRUE(t.WindowAlive());
       }},
      {200,
       {"[WARN] Unknown sender in WM_COMMAND: 200"},
       [](WindowTest& t) {
         EXPECT_TRUE(t.WindowAlive());
         EXPECT_EQ(composeState.hookState, HookState::Idle);
         EXPECT_TRUE(sim::boxes.empty());
       }},
      {0, {"[WARN] Unknown sender in WM_COMMAND: 0"}, [](WindowTest& t) { EXPECT_TRUE(t.WindowAlive()); }},
  };
  for (const Row& row : rows) {
    for (WPARAM code : {WPARAM{0}, WPARAM{1}, WPARAM{0xFFFF}}) {
      SCOPED_TRACE(::testing::Message() << "command " << row.command << ", code " << code);
      // gtest has already run SetUp once, so each round first tears that down and builds anew; the
      // SetUp of the last round is matched by gtest's own TearDown. An Exit round would otherwise
      // leave the next one without a window.
      TearDown();
      SetUp();
      StartWindow();
      sim::boxAnswers = {IDNO};
      LPARAM sender = code == 0 ? 0 : 0x4711;
      // With code 1 and command 200, wParam is 65,736; the log must still say 200, so the high
      // word has to be cut off before the dispatch.
      EXPECT_EQ(Send(WM_COMMAND, (code << 16) | row.command, sender), 0);
      Lines lines = NewLines();
      ASSERT_EQ(lines.size(), row.lines.size());
      for (size_t i = 0; i < lines.size(); ++i) {
        if (row.lines[i].empty()) {
          // rfind with position 0 looks at the start of the line alone, a prefix test. The next
          // check rules out a null handle.
          EXPECT_EQ(lines[i].rfind("[INFO] …result: ", 0), 0u) << lines[i];
          EXPECT_NE(lines[i], "[INFO] …result: 0");
        } else {
          EXPECT_EQ(lines[i], row.lines[i]);
        }
      }
      row.check(*this);
      EXPECT_TRUE(sim::defaultHandled.empty());
    }
  }
}

}  // namespace
