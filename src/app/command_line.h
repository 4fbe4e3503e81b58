// The command line: the five switches and the log file's name. The last
// argument names the log file unless it is a switch or looks like one, so
// that a switch given alone is honoured and never becomes a file.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

struct CommandLine {
  const WCHAR* logName;        // null when no log file is named
  int32_t levelMask;           // the LogLevel bits left on
  bool onlyReadConfig;         // "--only-read-config"
  bool help;                   // the last argument is "--help"
  const WCHAR* unknownSwitch;  // the last argument, when it begins with "--" and is no switch
};

// Switches are compared exactly, case included. Before the last argument
// anything that is not a switch is ignored.
CommandLine ReadCommandLine(WCHAR** argv, int argc);

// "--help": the list of switches in an information box, then exit code 0.
[[noreturn]] void ShowHelp();
// A last argument that looks like a switch but is none: a box naming it
// with the list of switches, then exit code 2.
[[noreturn]] void RefuseUnknownSwitch(const WCHAR* argument);
