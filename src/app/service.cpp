#include "service.h"

#include "../compose/compose_state.h"
#include "../compose/matcher.h"
#include "../hook/hook.h"
#include "../hook/translation.h"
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
// Caps Lock from here on: this thread's own key state is right only now,
// before the keyboard has gone to other windows.
void ResetCapsLock(const ComposeTable& table) {
  bool on = (GetKeyState(VK_CAPITAL) & 1) != 0;
  if (table.composeKey == VK_CAPITAL && on) {
    SendKeyEvent(VK_CAPITAL, 0, 0);
    SendKeyEvent(VK_CAPITAL, 0, KEYEVENTF_KEYUP);
    on = false;
  }
  SetCapsLockState(on);
}

void InstallHook(ComposeTable& table) {
  LogLine(LogLevel::Info, "Installing the hook…");
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, programInstance, 0);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(hook)});
  if (hook == nullptr) Fail(table, WIDE("Failed to install the hook."));
}

void StartFlushTimer(ComposeTable& table) {
  if (logger.file == nullptr) return;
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
  StartFlushTimer(table);
  if (!AddTrayIcon(mainWindow)) Fail(table, WIDE("Failed to create tray icon."));
  KeepConfigurationCurrent(table);
  LogLine(LogLevel::Info, "Running message loop…");
  StopWithCode(table, RunMessageLoop());
}
