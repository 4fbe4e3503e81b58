// The single way out of the process, the message boxes and the crash filter.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// Every message box of the program: no owner window, the title "VELM",
// and the log on disk before it waits for the user. Returns the answer.
int ShowBox(const WCHAR* text, UINT type);
// Logs the text at the error level, then shows it with the error icon.
void ShowErrorBox(const WCHAR* text);
[[noreturn]] void ExitProgram(uint32_t code);
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);
