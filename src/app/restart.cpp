#include "restart.h"

#include "../log/log.h"
#include "exit.h"
#include "memory.h"
#include "reload.h"

namespace {

// The longest path Windows knows, with its terminator.
constexpr DWORD pathUnits = 32768;

// The new instance creates the log file anew, so the user gets one chance
// to keep the old one.
bool UserAgrees() {
  if (logger.file == nullptr) return true;
  int answer = ShowBox(WIDE("Do you really want to restart? The contents of the log file will be lost! If you do "
                            "want to restart, now is your last chance to copy or move the log file to preserve "
                            "its contents."),
                       MB_ICONWARNING | MB_YESNO);
  return answer == IDYES;
}

// Null when the path cannot be had whole: a cut-off path would start some
// other file or none.
WCHAR* ProgramPath() {
  WCHAR* path = static_cast<WCHAR*>(Allocate(pathUnits * sizeof(WCHAR)));
  DWORD length = GetModuleFileNameW(nullptr, path, pathUnits);
  if (length == 0 || length >= pathUnits) {
    Release(path);
    return nullptr;
  }
  return path;
}

// CreateProcessW may write into its command line, which the one that
// GetCommandLineW returns must not suffer.
WCHAR* CopyCommandLine() {
  const WCHAR* commandLine = GetCommandLineW();
  size_t length = WideLength(commandLine);
  WCHAR* copy = static_cast<WCHAR*>(Allocate((length + 1) * sizeof(WCHAR)));
  memcpy(copy, commandLine, (length + 1) * sizeof(WCHAR));
  return copy;
}

// The running priority class first; when that is unknown or refused, the
// default one. At most two attempts.
BOOL CreateNewInstance(WCHAR* path, WCHAR* commandLine, PROCESS_INFORMATION* processInfo) {
  STARTUPINFOW startupInfo;
  memset(&startupInfo, 0, sizeof startupInfo);
  startupInfo.cb = sizeof startupInfo;
  DWORD priorityClass = GetPriorityClass(GetCurrentProcess());
  BOOL ok = FALSE;
  if (priorityClass != 0) ok = CreateSuspendedProcess(path, commandLine, priorityClass, &startupInfo, processInfo);
  if (!ok) ok = CreateSuspendedProcess(path, commandLine, 0, &startupInfo, processInfo);
  return ok;
}

// The new instance may run only once the log file is closed, so that it can
// create the file again; then this instance goes away.
void HandOver(HWND window, const PROCESS_INFORMATION& processInfo) {
  CloseHandle(processInfo.hProcess);
  LogClose();
  ResumeThread(processInfo.hThread);
  CloseHandle(processInfo.hThread);
  DestroyWindow(window);
}

}  // namespace

BOOL CreateSuspendedProcess(WCHAR* path, WCHAR* commandLine, DWORD priorityClass, STARTUPINFOW* startupInfo,
                            PROCESS_INFORMATION* processInfo) {
  LogLine(LogLevel::Info, "Creating process…");
  LogLine(LogLevel::Info, "…file name…: ", LogWideText{path});
  LogLine(LogLevel::Info, "…command line…: ", LogWideText{commandLine});
  LogLine(LogLevel::Info, "…priority…: ", LogUnsigned{priorityClass});
  BOOL ok = CreateProcessW(path, commandLine, nullptr, nullptr, FALSE, priorityClass | CREATE_SUSPENDED, nullptr,
                           nullptr, startupInfo, processInfo);
  LogResult(ok);
  return ok;
}

// A configuration the new instance would refuse keeps this one running.
// The user's No comes first and leaves no trace.
void RestartProgram(HWND window) {
  if (!UserAgrees()) return;
  if (!ConfigurationUsable()) return;
  WCHAR* path = ProgramPath();
  if (path != nullptr) {
    WCHAR* commandLine = CopyCommandLine();
    PROCESS_INFORMATION processInfo;
    memset(&processInfo, 0, sizeof processInfo);
    BOOL ok = CreateNewInstance(path, commandLine, &processInfo);
    Release(commandLine);
    Release(path);
    if (ok) {
      HandOver(window, processInfo);
      return;
    }
  }
  // This instance carries on as before: hook, window, icon and log untouched.
  ShowErrorBox(WIDE("Restart failed: couldn't create a new instance of the program."));
}
