// The last stage of start-up: the resident service comes up in a fixed order
// (the one instance of the session, compose state, Caps Lock, hook, hidden
// window, flush timer, tray icon)
// and the message loop serves it until the hidden window is destroyed.
#pragma once

#include "../compose/table.h"
#include "../platform/win32.h"

// Never returns: ends through ExitProgram with the code of WM_QUIT, or with
// code 2 when a piece of the service cannot be created.
[[noreturn]] void RunService(ComposeTable& table);

// Runs on a timer-queue thread every two seconds; only asks the hidden
// window to flush the log, because the log belongs to the main thread.
void CALLBACK FlushTimerCallback(PVOID parameter, BOOLEAN timerOrWaitFired);
