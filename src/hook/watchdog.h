// The keyboard hook kept installed. Windows removes a low-level hook that
// runs past its timeout, and does so in practice after sleep or on a busy
// machine, without telling the program: the tray icon stays and nothing is
// composed any more. So the window thread watches: when the session had
// input that the hook never saw (GetLastInputInfo against the time of the
// last event the hook was called for), it sends a probe, a key of no
// meaning marked as VELM's; a hook that is alive swallows it. A probe not
// seen by the next tick means the hook is gone: it is installed again.
// After a resume from sleep and after an unlock a probe goes out at once.
#pragma once

#include "../platform/win32.h"

// The installed hook, null before the first installation.
extern HHOOK keyboardHook;

// Installs the hook (again) and keeps its handle; null on failure.
HHOOK InstallKeyboardHook();

// For the hook procedure, at every event: the hook is alive. A probe goes on
// to the system like VELM's other events: a hook tool in front of VELM's
// may let the press by while VELM misses it and see only the release, and a
// swallowed release would leave the probe key down in the system.
void NoteHookEvent(const KBDLLHOOKSTRUCT& event);
// The time of the last event the hook was called for (GetTickCount's clock).
DWORD LastHookEventTime();

// The timer's tick, on the window thread.
void WatchKeyboardHook();
// After resume and unlock: ask at once whether the hook is still there.
void SuspectKeyboardHook();

// Back to the state at start (tests).
void ResetHookWatch();
