// The single way out of the process, the error box and the crash filter.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

// Logs the text at the error level, then shows it with the error icon.
void ShowErrorBox(const WCHAR* text);
[[noreturn]] void ExitProgram(uint32_t code);
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers);
