// Windows of a higher integrity level (programs run as administrator) are
// out of VELM's reach: Windows drops the keystrokes VELM would type into
// them (UIPI) while SendInput reports success, and keys typed into them do
// not reach VELM's hook. VELM does not pretend: with such a window in
// front the compose key goes to it as an ordinary key, the log says so
// once per window, and the tray icon's tip says so while it is in front.
#pragma once

#include "../platform/win32.h"

// Reads the program's own integrity level, once at start-up.
void ReadOwnIntegrity();
// True when the foreground window runs at a higher level than VELM; asked
// when a sequence would start. Remembers the answer per window.
bool ForegroundOutOfReach();
// Whether a window out of reach was in front since the window thread last
// started afresh back from one; Take also clears it.
bool OutOfReachSeen();
bool TakeOutOfReachSeen();
// The foreground window is out of reach, as last found out.
bool OutOfReachInFront();

// Back to the state at start (tests).
void ResetElevation();
