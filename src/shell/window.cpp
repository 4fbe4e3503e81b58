#include "window.h"

#include "../../res/resource.h"
#include "../app/entry.h"
#include "../app/reload.h"
#include "../app/restart.h"
#include "../hook/output.h"
#include "../hook/desktop_watch.h"
#include "../hook/held_back.h"
#include "../hook/look.h"
#include "../hook/watchdog.h"
#include "../log/log.h"
#include "about.h"
#include "compose_key_menu.h"
#include "edit_config.h"
#include "hint.h"
#include "failed_look.h"
#include "sequences.h"
#include "tray.h"

HWND mainWindow;
UINT taskbarCreatedMessage;

namespace {

const WCHAR* const windowClassName = WIDE("VELMWindow");

void OnDestroy(HWND window) {
  LogLine(LogLevel::Info, "Received WM_DESTROY, removing tray icon and posting WM_QUIT.");
  RemoveTrayIcon(window);
  PostQuitMessage(0);
}

// Also when the log-off or shutdown was cancelled: the log is on disk either way.
void OnEndSession() {
  LogLine(LogLevel::Info, "Received WM_ENDSESSION, flushing the logger.");
  LogFlush();
}

// Only the command identifier counts; the notification code and the sender
// do not change what is done.
void OnCommand(HWND window, WPARAM wParam) {
  WORD command = LOWORD(wParam);
  switch (command) {
    case IDM_EXIT:
      ExitFromMenu(window);
      break;
    case IDM_ABOUT:
      ShowAboutDialog();
      break;
    case IDM_RESTART:
      RestartProgram(window);
      break;
    case IDM_COMPOSE_ENABLED:
      ToggleCompose();
      break;
    case IDM_SEQUENCES:
      ShowSequencesWindow();
      break;
    case IDM_RELOAD:
      ReloadConfiguration(ReloadCause::Menu);
      break;
    case IDM_EDIT_CONFIG:
      EditConfiguration();
      break;
    default:
      if (IsComposeKeyCommand(command)) {
        ChooseComposeKey(command);
        break;
      }
      LogLine(LogLevel::Warn, "Unknown sender in WM_COMMAND: ", LogUnsigned{command});
      break;
  }
}

// The menu opens when a mouse button is released over our own icon.
void OnTrayNotify(HWND window, WPARAM wParam, LPARAM lParam) {
  if (wParam != TRAY_ICON_ID) return;
  if (lParam == WM_LBUTTONUP || lParam == WM_RBUTTONUP) ShowTrayMenu(window);
}

// A restarted shell has forgotten our icon. A zero identifier means the
// broadcast's name was never registered; message 0 is WM_NULL, which the
// menu itself posts, and must not be taken for the broadcast.
bool IsTaskbarCreated(UINT message) { return taskbarCreatedMessage != 0 && message == taskbarCreatedMessage; }

// Keys pressed and released while the machine slept were never seen, and
// the hook may be gone.
LRESULT OnPowerBroadcast(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (wParam != PBT_APMRESUMEAUTOMATIC && wParam != PBT_APMRESUMESUSPEND) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  StartAfresh("Resumed from sleep: the sequence ends, held keys are forgotten, Caps Lock is read again.");
  SuspectKeyboardHook();
  return TRUE;
}

// The timer's tick: the log to disk, and a look at the hook.
void OnTimerTick() {
  LogFlush();
  WatchKeyboardHook();
  CheckHeldBackStalled();
}

LRESULT OnTaskbarCreated(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LogLine(LogLevel::Info, "Received TaskbarCreated (shell died?).");
  AddTrayIcon(window);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

ATOM RegisterMainWindowClass() {
  LogLine(LogLevel::Info, "Registering window class…");
  WNDCLASSEXW windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = programInstance;
  windowClass.lpszClassName = windowClassName;
  ATOM atom = RegisterClassExW(&windowClass);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{atom});
  return atom;
}

// A top-level window rather than a message-only one: only top-level windows
// get the TaskbarCreated broadcast and WM_ENDSESSION.
HWND CreateMainWindow() {
  LogLine(LogLevel::Info, "Creating the window…");
  mainWindow = CreateWindowExW(0, windowClassName, WIDE(""), 0, 0, 0, 0, 0, nullptr, nullptr, programInstance, nullptr);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(mainWindow)});
  // The hook writes no file; a buffer filling up there asks here.
  if (mainWindow != nullptr) LogAskFlushesOf(mainWindow, WM_FLUSH_LOG);
  return mainWindow;
}

void RegisterTaskbarCreatedMessage() { taskbarCreatedMessage = RegisterWindowMessageW(WIDE("TaskbarCreated")); }

// Keys never come here: the hook decides and types each one as it happens.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      OnDestroy(window);
      return 0;
    case WM_ENDSESSION:
      OnEndSession();
      return 0;
    case WM_COMMAND:
      OnCommand(window, wParam);
      return 0;
    case WM_TRAY_NOTIFY:
      OnTrayNotify(window, wParam, lParam);
      return 0;
    case WM_FLUSH_LOG:
      OnTimerTick();
      return 0;
    case WM_TRAY_LOOK:
      ShowTrayLook(window, wParam, lParam);
      // A sequence begins or ends: so does the hint's pause.
      OnComposeHint(window, wParam == static_cast<WPARAM>(TrayLook::Composing) ? 1 : 0);
      return 0;
    case WM_DPICHANGED:
      // The icon again at the notification area's new size.
      if (!failedLookShown) ShowTrayLook(window, static_cast<WPARAM>(shownLook), shownOutOfReach ? 1 : 0);
      return 0;
    case WM_SEQUENCE_FAILED:
      ShowFailedLook(window);
      return 0;
    case WM_TIMER:
      if (wParam == failedTimerId) {
        EndFailedLook(window);
        return 0;
      }
      if (OnReloadTimer(window, wParam) || OnHintTimer(window, wParam)) return 0;
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_CONTINUE_OUTPUT:
      ContinueOutput();
      return 0;
    case WM_COMPOSE_HINT:
      OnComposeHint(window, wParam);
      return 0;
    case WM_POWERBROADCAST:
      return OnPowerBroadcast(window, message, wParam, lParam);
    default:
      if (IsTaskbarCreated(message)) return OnTaskbarCreated(window, message, wParam, lParam);
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
