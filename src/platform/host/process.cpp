// Process creation and the timer queue, simulated: a test sees what would
// have been started and can run a timer's callback itself.
#include "sim.h"
#include "win32_host.h"

namespace {
// Nothing is started and no callback runs here: the calls append their arguments to processes,
// resumedThreads or timers, and creation hands out the address of a static object as the handle.
// The three objects serve only as distinct addresses that are not null. Fails can make a call
// report failure.
char processObject;
char threadObject;
char timerObject;
}  // namespace

namespace sim {
std::vector<ProcessCall> processes;
DWORD priorityClass = NORMAL_PRIORITY_CLASS;
HANDLE processHandle = &processObject;
HANDLE threadHandle = &threadObject;
std::vector<HANDLE> resumedThreads;
std::vector<TimerCall> timers;
}  // namespace sim

DWORD WINAPI GetPriorityClass(HANDLE) {
  sim::calls.push_back("GetPriorityClass");
  if (sim::Fails(sim::Fn::GetPriorityClass)) return 0;
  return sim::priorityClass;
}

BOOL WINAPI CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                           BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                           STARTUPINFOW* startupInfo, PROCESS_INFORMATION* processInformation) {
  sim::calls.push_back("CreateProcessW");
  // Recorded before the failure check, so a refused start shows up too. A null environment or
  // directory is kept as a flag.
  sim::processes.push_back({application ? application : u"", commandLine ? commandLine : u"", creationFlags,
                            inheritHandles, environment == nullptr, currentDirectory == nullptr,
                            startupInfo ? startupInfo->cb : 0});
  if (sim::Fails(sim::Fn::CreateProcessW)) return FALSE;
  processInformation->hProcess = sim::processHandle;
  processInformation->hThread = sim::threadHandle;
  processInformation->dwProcessId = 4242;
  processInformation->dwThreadId = 4243;
  return TRUE;
}

DWORD WINAPI ResumeThread(HANDLE thread) {
  sim::calls.push_back("ResumeThread");
  sim::resumedThreads.push_back(thread);
  // The previous suspend count: 1 means the thread was suspended once and now runs.
  return 1;
}

BOOL WINAPI CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback, LPVOID parameter,
                                  DWORD dueTime, DWORD period, ULONG_PTR flags) {
  sim::calls.push_back("CreateTimerQueueTimer");
  if (sim::Fails(sim::Fn::CreateTimerQueueTimer)) return FALSE;
  // Added after the failure check, unlike a process start, so the list holds only timers that were
  // created. They share one handle value.
  sim::timers.push_back({queue, callback, parameter, dueTime, period, flags});
  *timer = &timerObject;
  return TRUE;
}
