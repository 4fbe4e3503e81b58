// One VELM per user session. A second one would install a second hook and
// a second tray icon, and only the newer hook would compose.
#pragma once

#include "../compose/table.h"

// Returns once this process owns the session's instance mutex, waiting a
// few seconds for an instance that is ending (as the old one does right
// after a restart resumes the new one). When another instance keeps it,
// shows "VELM is already running." and stops with code 2. When the mutex
// cannot be had at all, logs a warning and returns: without it the program
// cannot tell, and goes on as it always did.
void ClaimInstance(ComposeTable& table);
