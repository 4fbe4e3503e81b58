#include "entry.h"

#include "../compose/table.h"
#include "../config/config_text.h"
#include "../log/log.h"
#include "command_line.h"
#include "config_outcome.h"
#include "service.h"
#include "exit.h"
#include "memory.h"

bool onlyReadConfig;
HINSTANCE programInstance;

namespace {

// The configuration start-up is about to read is never a log, whatever it
// holds; any other file is left to LogOpen's own rule.
void OpenLog(const CommandLine& line) {
  if (line.logName == nullptr || line.levelMask == 0) return;
  if (IsConfigFile(line.logName) || !LogOpen(line.logName, line.levelMask)) {
    ShowBox(WIDE("Failed to open the log file. Continuing without log."), MB_ICONWARNING);
  }
}

void LogStartupLines(WCHAR** argv, int argc) {
  LogLine(LogLevel::Info, "VELM started.");
  LogLine(LogLevel::Info, "  Ran as: ", LogWideText{argv[0]});
  LogLine(LogLevel::Info, "  Arguments:");
  for (int i = 1; i < argc; ++i) LogLine(LogLevel::Info, "    * ", LogWideText{argv[i]});
  LogLine(LogLevel::Info, "Image base: ", LogUnsigned{reinterpret_cast<uint64_t>(programInstance)});
}

// Under Wine the desktop's own compose key does this job better, so the
// program refuses to run there. The test build only detects and logs it.
void RefuseWine(HMODULE ntdll) {
  FARPROC wineGetVersion = GetProcAddress(ntdll, "wine_get_version");
  LogLine(LogLevel::Info, "wine_get_version address: ", LogUnsigned{reinterpret_cast<uint64_t>(wineGetVersion)});
  if (wineGetVersion != nullptr) {
    LogLine(LogLevel::Info, "Wine found.");
  } else {
    LogLine(LogLevel::Info, "No ", "Wine found.");
  }
#ifndef VELM_ALLOW_WINE
  if (wineGetVersion != nullptr) {
    FreeLibrary(ntdll);
    ShowErrorBox(WIDE("There's no reason to run this program under Wine. Enable compose key in X11 instead."));
    ExitProgram(1);
  }
#endif
}

// The first build whose ToUnicodeEx can leave the keyboard state alone:
// before it, translating a key of a sequence would take a dead key the
// user was typing away from the application.
constexpr DWORD firstGoodBuild = 14393;

using RtlGetVersionCall = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);

// RtlGetVersion tells the version as it is; GetVersionEx tells a program
// without a manifest that it runs on Windows 8, and a compatibility mode
// whatever that mode names.
void RefuseOldWindows(HMODULE ntdll) {
  FARPROC address = GetProcAddress(ntdll, "RtlGetVersion");
  RTL_OSVERSIONINFOW version;
  memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  if (address == nullptr || reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(address))(&version) != 0) {
    LogLine(LogLevel::Warn, "RtlGetVersion failed, the Windows version is unknown.");
    return;
  }
  LogLine(LogLevel::Info, "Windows version: ", LogUnsigned{version.dwMajorVersion}, ".",
          LogUnsigned{version.dwMinorVersion}, ".", LogUnsigned{version.dwBuildNumber});
  bool tooOld = version.dwMajorVersion < 10 || (version.dwMajorVersion == 10 && version.dwBuildNumber < firstGoodBuild);
  if (!tooOld) return;
  FreeLibrary(ntdll);
  ShowErrorBox(WIDE("VELM needs Windows 10 version 1607 or later."));
  ExitProgram(2);
}

void CheckSystem() {
  LogLine(LogLevel::Info, "Detecting Wine…");
  HMODULE ntdll = LoadLibraryExW(WIDE("ntdll.dll"), nullptr, 0);
  if (ntdll == nullptr) {
    LogLine(LogLevel::Warn, "…ntdll.dll failed to load?!?");
    return;
  }
  RefuseWine(ntdll);
  RefuseOldWindows(ntdll);
  FreeLibrary(ntdll);
}

}  // namespace

void StartProcess() {
  privateHeap = HeapCreate(0, 0, 0);
  if (privateHeap == nullptr) {
    ShowErrorBox(WIDE("Cannot create heap, refusing to start."));
    ExitProgram(3);
  }
  SetUnhandledExceptionFilter(CrashFilter);
  programInstance = GetModuleHandleW(nullptr);
  int argc = 0;
  WCHAR** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr) {
    ShowErrorBox(WIDE("CommandLineToArgvW failed. Cannot continue."));
    ExitProgram(2);
  }
  CommandLine line = ReadCommandLine(argv, argc);
  // Neither names a log: the last argument is a switch-like word.
  if (line.help) ShowHelp();
  if (line.unknownSwitch != nullptr) RefuseUnknownSwitch(line.unknownSwitch);
  onlyReadConfig = line.onlyReadConfig;
  OpenLog(line);
  LogStartupLines(argv, argc);
  CheckSystem();
}

extern "C" void ProgramEntry() {
  StartProcess();
  // The one table of the process; ProgramEntry never returns, so it lives
  // until the exit that releases it.
  ComposeTable table;
  LoadConfiguration(table);
  RunService(table);
}
