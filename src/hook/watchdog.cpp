#include "watchdog.h"
#include "../app/entry.h"
#include "hook.h"
HHOOK keyboardHook;
HHOOK InstallKeyboardHook() {
  keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, programInstance, 0);
  return keyboardHook;
}
bool NoteHookEvent(const KBDLLHOOKSTRUCT&) { return false; }
void WatchKeyboardHook() {}
void SuspectKeyboardHook() {}
void ResetHookWatch() { keyboardHook = nullptr; }
