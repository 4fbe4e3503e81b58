#include "instance.h"

#include "../log/log.h"
#include "config_outcome.h"
#include "exit.h"

namespace {

// "Local\": the session's namespace, the one of its desktop and its hooks.
// The name carries no version, so that any later VELM sees this one.
const WCHAR instanceMutexName[] = WIDE("Local\\VELM.Instance");

// An ending instance is gone within a fraction of a second; the slack is
// for a taskbar slow to drop its icon. A second start by mistake should not
// leave the user waiting much longer than that for its answer.
constexpr DWORD instanceWaitMilliseconds = 5000;

[[noreturn]] void Refuse(ComposeTable& table) {
  ShowErrorBox(WIDE("VELM is already running."));
  StopWithCode(table, 2);
}

}  // namespace

void ClaimInstance(ComposeTable& table) {
  // Neither released nor closed: the mutex is this process's until it
  // exits, and then Windows hands it, abandoned, to an instance waiting.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, instanceMutexName);
  if (mutex == nullptr) {
    DWORD error = GetLastError();
    // The name exists but may not be opened: an instance of this session
    // that runs with more rights (as administrator) holds it.
    if (error == ERROR_ACCESS_DENIED) Refuse(table);
    LogLine(LogLevel::Warn, "Cannot create the instance mutex, not checking for another instance. Error: ",
            LogUnsigned{error});
    return;
  }
  DWORD result = WaitForSingleObject(mutex, instanceWaitMilliseconds);
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return;
  if (result == WAIT_TIMEOUT) Refuse(table);
  LogLine(LogLevel::Warn, "Cannot wait for the instance mutex, not checking for another instance. Error: ",
          LogUnsigned{GetLastError()});
}
