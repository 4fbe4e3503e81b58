// Replacing the running instance by a fresh one with the same program file
// and command line, so that a changed configuration takes effect.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// The handler of the Restart command, given the hidden window. On success the
// window is destroyed and the process ends with code 0; otherwise it keeps
// running unchanged.
void RestartProgram(HWND window);
// Logs the attempt, then creates the process with its first thread suspended.
BOOL CreateSuspendedProcess(WCHAR* path, WCHAR* commandLine, DWORD priorityClass, STARTUPINFOW* startupInfo,
                            PROCESS_INFORMATION* processInfo);
