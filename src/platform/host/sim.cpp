// Reset of the whole stand-in between tests.
#include "sim.h"

namespace sim {

// Keeps the per-function call counters and puts the simulation back to its starting state between
// tests. Reset sets the shared variables itself, then calls the reset functions of the other
// parts, which restore the state they own.
extern Fault faults[static_cast<int>(Fn::Count)];

uint64_t apiCalls[static_cast<int>(Api::Count)];

uint64_t ApiCallTotal() {
  uint64_t total = 0;
  for (uint64_t n : apiCalls) total += n;
  return total;
}

void ResetApiCalls() {
  for (uint64_t& n : apiCalls) n = 0;
}

const char* ApiName(Api api) {
  static const char* const names[] = {
      "GetAsyncKeyState", "GetKeyState",   "GetForegroundWindow", "GetGUIThreadInfo", "GetWindowThreadProcessId",
      "GetKeyboardLayout", "SystemParametersInfoW", "ToUnicodeEx", "VkKeyScanExW", "SendInput",
      "PostMessageW",     "MessageBeep",   "CallNextHookEx",      "GetTickCount",     "GetLastInputInfo",
      "OpenProcess",      "OpenProcessToken", "GetTokenInformation", "CloseHandle"};
  // The names are indexed by the enum value, so they must stand in Api's order; the assertion
  // compares only the number of entries.
  static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(Api::Count));
  return names[static_cast<int>(api)];
}

void Reset() {
  for (Fault& f : faults) f = Fault{0, 0, false};
  heap = HeapStats{};
  ResetApiCalls();
  // The jump buffer can keep its old content, since RunToExit fills it with setjmp before it arms
  // the trap.
  exitTrap.armed = false;
  exitTrap.code = 0;
  calls.clear();
  commandLine = u"velm.exe";
  wineExport = false;
  windowsMajor = 10;
  windowsMinor = 0;
  windowsBuild = 19045;
  rtlGetVersionExport = true;
  moduleFileName = u"C:\\Program Files\\VELM\\velm.exe";
  exceptionFilter = nullptr;
  readCaps.clear();
  readRequests.clear();
  writes.clear();
  processes.clear();
  priorityClass = NORMAL_PRIORITY_CLASS;
  resumedThreads.clear();
  timers.clear();
  printBoxes = false;
  ResetUser();
  ResetStartupChecks();
  ResetReload();
  ResetSession();
  ResetConsole();
  onMessageBox = nullptr;
}

}  // namespace sim
