// Reset of the whole stand-in between tests.
#include "sim.h"

namespace sim {

extern Fault faults[static_cast<int>(Fn::Count)];

void Reset() {
  for (Fault& f : faults) f = Fault{0, 0, false};
  heap = HeapStats{};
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
  onMessageBox = nullptr;
}

}  // namespace sim
