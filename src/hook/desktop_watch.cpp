#include "desktop_watch.h"

#include "../log/log.h"
#include "altgr.h"
#include "elevation.h"
#include "held_back.h"
#include "hook.h"
#include "key_owners.h"
#include "look.h"
#include "translation.h"
#include "watchdog.h"

namespace {

const char* const desktopLine =
    "Desktop switched (lock screen, UAC or Ctrl+Alt+Del): the sequence ends, held keys are forgotten, Caps Lock is "
    "read again.";

const char* const backLine =
    "Back from a window out of reach: the sequence ends, held keys are forgotten, Caps Lock is read again.";

// This thread has just pumped messages, so its view of the toggles is the
// system's.
void ReadCapsLock() { SetCapsLockState((GetKeyState(VK_CAPITAL) & 1) != 0); }

// Out-of-context win events come to this thread through its message loop,
// never inside the hook.
void CALLBACK DesktopEvent(HWINEVENTHOOK, DWORD event, HWND, LONG, LONG, DWORD, DWORD) {
  if (event == EVENT_SYSTEM_DESKTOPSWITCH) {
    StartAfresh(desktopLine);
    // Back from the lock screen the hook may be gone too.
    SuspectKeyboardHook();
    return;
  }
  // A window of another program took the foreground. Coming back from one
  // out of reach, where the hook saw no key, is like coming back from
  // another desktop; otherwise keys typed where the hook could not see may
  // still have toggled Caps Lock. A window out of reach counts until this
  // thread has started afresh: notices come late, and the hook may have
  // asked about the next window before this one arrived.
  if (!ForegroundOutOfReach() && TakeOutOfReachSeen()) {
    StartAfresh(backLine);
    return;
  }
  ReadCapsLock();
  FollowLook();
}

HWINEVENTHOOK Watch(const char* announcement, DWORD event, DWORD flags) {
  LogLine(LogLevel::Info, announcement);
  HWINEVENTHOOK hook = SetWinEventHook(event, event, nullptr, DesktopEvent, 0, 0, WINEVENT_OUTOFCONTEXT | flags);
  LogLine(LogLevel::Info, "…result: ", LogUnsigned{reinterpret_cast<uint64_t>(hook)});
  return hook;
}

}  // namespace

// Neither is needed to compose: without them (Windows 7 has no desktop
// switch event) the watchdog and the resume notice still recover.
void WatchDesktop() {
  Watch("Watching desktop switches…", EVENT_SYSTEM_DESKTOPSWITCH, 0);
  Watch("Watching the foreground window…", EVENT_SYSTEM_FOREGROUND, WINEVENT_SKIPOWNPROCESS);
}

void StartAfresh(const char* reason) {
  if (reason != nullptr) LogLine(LogLevel::Info, LogText{reason});
  ForgetSequence();
  // A key held back for a result or its replay in flight may never come
  // back (the secure desktop, a hook that was gone): waiting for it would
  // keep every later key held back. Forgotten first, as it leaves the keys
  // whose press it dropped the hook's, which their releases, lost where the
  // hook could not see them, would never undo.
  ForgetHeldBack();
  ReadSystemKeys();
  ForgetAltGrControl();
  ReadCapsLock();
  FollowLook();
}

