// Where the hook cannot look. On the secure desktop (Ctrl+Alt+Del, a UAC
// prompt, the lock screen) and in a window of a higher integrity level, keys
// are released and Caps Lock toggled without the hook seeing it; after
// sleep the same can happen. The window thread hears of a desktop switch,
// a foreground change and a resume, and the hook then starts afresh: the
// sequence ends, the keys held as its own are forgotten (they were
// released where the hook could not see; handing them on would leave them
// down in the system), and Caps Lock is read again.
#pragma once

#include "../platform/win32.h"

// Asks for the win events of desktop switches and foreground changes;
// logs each request and its handle. Failures are not fatal.
void WatchDesktop();
// A desktop switch, a resume or a hook installed again: the hook starts
// afresh. Logs the reason at the info level (none for null).
void StartAfresh(const char* reason);
