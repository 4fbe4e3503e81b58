#include "watchdog.h"

#include "../app/entry.h"
#include "../log/log.h"
#include "desktop_watch.h"
#include "elevation.h"
#include "hook.h"
#include "own_input.h"

HHOOK keyboardHook;

namespace {

// A virtual key that no keyboard has and no layout maps ("unassigned").
constexpr WORD probeKey = 0xE8;

struct HookWatch {
  DWORD lastEventTime;  // of the last event the hook was called for
  bool probeOut;        // a probe was sent and the hook has not seen it yet
};
HookWatch watch;

// A key-down and its key-up of the probe key, in one call: a hook that is
// gone lets both through, so no window is left with the key down.
void SendProbe() {
  // Input into a window of a higher level is dropped without a word, and
  // the probe would be taken for a hook that is gone.
  if (ForegroundOutOfReach()) return;
  INPUT probe[2];
  OwnKeyEvent(probe[0], probeKey, 0, 0);
  OwnKeyEvent(probe[1], probeKey, 0, KEYEVENTF_KEYUP);
  // Set first: under Wine the hook sees the probe inside the call.
  watch.probeOut = true;
  if (SendInput(2, probe, sizeof(INPUT)) != 2) watch.probeOut = false;
}

// The old handle is removed if it is still there (it usually is not); the
// keys that went by meanwhile were never seen, so the hook starts afresh.
void InstallAgain() {
  LogLine(LogLevel::Warn, "Keyboard hook was removed by the system. Installing it again.");
  UnhookWindowsHookEx(keyboardHook);
  InstallKeyboardHook();
  StartAfresh(nullptr);
}

}  // namespace

HHOOK InstallKeyboardHook() {
  LogLine(LogLevel::Info, "Installing the hook…");
  keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, programInstance, 0);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(keyboardHook)});
  // A new hook has missed nothing yet; the tick count may be far past zero
  // (it wraps after 49.7 days), so it is where the comparison starts.
  watch.lastEventTime = GetTickCount();
  return keyboardHook;
}

DWORD LastHookEventTime() { return watch.lastEventTime; }

void NoteHookEvent(const KBDLLHOOKSTRUCT& event) {
  watch.lastEventTime = event.time;
  if (event.vkCode == probeKey && IsOwnInput(event)) watch.probeOut = false;
}

// Tick counts wrap after 49.7 days; the difference is taken as signed.
void WatchKeyboardHook() {
  if (watch.probeOut) {
    watch.probeOut = false;
    InstallAgain();
    return;
  }
  LASTINPUTINFO input;
  memset(&input, 0, sizeof input);
  input.cbSize = sizeof input;
  if (!GetLastInputInfo(&input)) return;
  // Input the hook did not see: keys typed past a hook that is gone, or
  // only the mouse. The probe tells which.
  if (static_cast<int32_t>(input.dwTime - watch.lastEventTime) > 0) SendProbe();
}

void SuspectKeyboardHook() {
  if (!watch.probeOut) SendProbe();
}

void ResetHookWatch() {
  keyboardHook = nullptr;
  watch = HookWatch{};
  watch.lastEventTime = GetTickCount();
}
