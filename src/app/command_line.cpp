/*
 * Turns the argument vector into a CommandLine and ends the process for the two outcomes that only
 * show the usage text. Every argument before the last is tried against the switch table and
 * otherwise dropped; the last can also become the log name, the help request or the unknown
 * switch. Reading only records these, so the caller must act on help and unknownSwitch itself.
 */
#include "command_line.h"

#include "../config/unit_list.h"
#include "../log/log.h"
#include "exit.h"

namespace {

constexpr int32_t allLevels = 15;

struct Switch {
  const WCHAR* text;
  int32_t clears;  // the level it switches off; 0 for none
};

const Switch switches[] = {
    {WIDE("--only-read-config"), 0},
    {WIDE("--disable-loglevel-hook"), static_cast<int32_t>(LogLevel::Hook)},
    {WIDE("--disable-loglevel-info"), static_cast<int32_t>(LogLevel::Info)},
    {WIDE("--disable-loglevel-warn"), static_cast<int32_t>(LogLevel::Warn)},
    {WIDE("--disable-loglevel-error"), static_cast<int32_t>(LogLevel::Error)},
};

// The list both boxes show.
const WCHAR usage[] = WIDE(
    "Usage: velm.exe [switches] [log file]\n"
    "\n"
    "--only-read-config: check the configuration and exit (exit code 0 when it is usable, 2 when not)\n"
    "--disable-loglevel-hook: leave the lines of each keystroke out of the log\n"
    "--disable-loglevel-info: leave the information lines out of the log\n"
    "--disable-loglevel-warn: leave the warnings out of the log\n"
    "--disable-loglevel-error: leave the errors out of the log\n"
    "--help: show this list\n"
    "\n"
    "The last argument names the log file unless it is a switch. An existing file becomes the log only if it is "
    "empty or an earlier log of VELM, and never if it is the configuration file.");

// True when the argument is one of the switches, which it then applies.
bool ApplySwitch(CommandLine& line, const WCHAR* argument) {
  for (const Switch& s : switches) {
    if (WideCompare(argument, s.text) != 0) continue;
    // A zero here is what selects the read-only mode, so any further row with 0 would turn it on
    // too; ~0 then leaves the mask as it was.
    if (s.clears == 0) line.onlyReadConfig = true;
    line.levelMask &= ~s.clears;
    return true;
  }
  return false;
}

// An empty argument stops at its terminator, before the second unit is read.
bool LooksLikeASwitch(const WCHAR* argument) { return argument[0] == WIDE('-') && argument[1] == WIDE('-'); }

}  // namespace

CommandLine ReadCommandLine(WCHAR** argv, int argc) {
  CommandLine line = {nullptr, allLevels, false, false, nullptr};
  // Without this, argv[argc - 1] would make the program's own path the log name.
  if (argc < 2) return line;
  // Results are ignored: in "--help a.txt" the help request is lost and a.txt names the log.
  for (int i = 1; i < argc - 1; ++i) ApplySwitch(line, argv[i]);
  const WCHAR* last = argv[argc - 1];
  if (ApplySwitch(line, last)) return line;
  if (!LooksLikeASwitch(last)) {
    line.logName = last;
  } else if (WideCompare(last, WIDE("--help")) == 0) {
    line.help = true;
  } else {
    line.unknownSwitch = last;
  }
  return line;
}

void ShowHelp() {
  ShowBox(usage, MB_ICONINFORMATION);
  ExitProgram(0);
}

void RefuseUnknownSwitch(const WCHAR* argument) {
  UnitList text = {};
  AppendText(text, WIDE("Unknown switch: "));
  AppendText(text, argument);
  AppendText(text, WIDE("\n\n"));
  AppendText(text, usage);
  // ShowErrorBox reads up to a terminating zero.
  AppendUnit(text, 0);
  ShowErrorBox(text.start);
  ExitProgram(2);
}
