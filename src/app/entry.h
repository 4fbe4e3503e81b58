// The process entry: heap, crash filter, command line, log, start-up lines
// and the Wine check, then the configuration and the service.
#pragma once

#include "../platform/win32.h"

extern "C" [[noreturn]] void ProgramEntry();

// Load and check the configuration, then exit.
extern bool onlyReadConfig;
// The program's own module, for its resources, window class and hook.
extern HINSTANCE programInstance;

// The steps of ProgramEntry up to and including the Wine check.
void StartProcess();
