#include "service.h"

#include "../compose/compose_state.h"
#include "../compose/matcher.h"
#include "../hook/desktop_watch.h"
#include "../hook/elevation.h"
#include "../hook/hook.h"
#include "../hook/key_owners.h"
#include "../hook/translation.h"
#include "../hook/watchdog.h"
#include "../log/log.h"
#include "../shell/sequences.h"
#include "../shell/tray.h"
#include "../shell/window.h"
#include "config_outcome.h"
#include "entry.h"
#include "exit.h"
#include "instance.h"
#include "reload.h"

namespace {

constexpr DWORD flushPeriodMilliseconds = 2000;

[[noreturn]] void Fail(ComposeTable& table, const WCHAR* text) {
  ShowErrorBox(text);
  StopWithCode(table, 2);
}

void PublishTable(ComposeTable& table) {
  composeState.table = &table;
  EnableCompose();
}

// A Caps Lock compose key with Caps Lock on would leave the user typing in
// capitals, so it is switched off before the hook exists. The hook follows
// Caps Lock from here on, and reads it again whenever it may have changed
// out of its sight (another desktop, another window, sleep).
void ResetCapsLock(const ComposeTable& table) {
  bool on = (GetKeyState(VK_CAPITAL) & 1) != 0;
  if (table.composeKey == VK_CAPITAL && on) {
    SendKeyEvent(VK_CAPITAL, 0, 0);
    SendKeyEvent(VK_CAPITAL, 0, KEYEVENTF_KEYUP);
    on = false;
  }
  SetCapsLockState(on);
}

// Keys held since before VELM started are the system's; from here on the
// hook sees every key, and the hook is not called before the message loop.
void InstallHook(ComposeTable& table) {
  ReadOwnIntegrity();
  if (InstallKeyboardHook() == nullptr) Fail(table, WIDE("Failed to install the hook."));
  ReadSystemKeys();
}

// Flushes the log and watches the hook, so it exists with or without a log.
void StartTimer(ComposeTable& table) {
  LogLine(LogLevel::Info, "Creating timer…");
  HANDLE timer = nullptr;
  BOOL ok = CreateTimerQueueTimer(&timer, nullptr, FlushTimerCallback, nullptr, 0, flushPeriodMilliseconds,
                                  WT_EXECUTEDEFAULT);
  LogResult(ok);
  if (!ok) Fail(table, WIDE("Failed to create a timer."));
}

// No accelerators; dialog messages for the Sequences window only (the
// About dialog has no keyboard interface).
uint32_t RunMessageLoop() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) != 0) {
    if (HandleSequencesMessage(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<uint32_t>(msg.wParam);
}

}  // namespace

void CALLBACK FlushTimerCallback(PVOID, BOOLEAN) { PostMessageW(mainWindow, WM_FLUSH_LOG, 0, 0); }

void RunService(ComposeTable& table) {
  // Before anything another instance would notice, Caps Lock included.
  ClaimInstance(table);
  PublishTable(table);
  ResetCapsLock(table);
  PrepareTranslation();
  InstallHook(table);
  if (RegisterMainWindowClass() == 0) Fail(table, WIDE("Failed to create the window."));
  if (CreateMainWindow() == nullptr) Fail(table, WIDE("Failed to create the window."));
  RegisterTaskbarCreatedMessage();
  WatchDesktop();
  StartTimer(table);
  if (!AddTrayIcon(mainWindow)) Fail(table, WIDE("Failed to create tray icon."));
  KeepConfigurationCurrent(table);
  LogLine(LogLevel::Info, "Running message loop…");
  StopWithCode(table, RunMessageLoop());
}
