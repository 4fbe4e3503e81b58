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
void RefuseWine() {
  LogLine(LogLevel::Info, "Detecting Wine…");
  HMODULE ntdll = LoadLibraryExW(WIDE("ntdll.dll"), nullptr, 0);
  if (ntdll == nullptr) {
    LogLine(LogLevel::Warn, "…ntdll.dll failed to load?!?");
    return;
  }
  FARPROC wineGetVersion = GetProcAddress(ntdll, "wine_get_version");
  LogLine(LogLevel::Info, "wine_get_version address: ", LogUnsigned{reinterpret_cast<uint64_t>(wineGetVersion)});
  if (wineGetVersion != nullptr) {
    LogLine(LogLevel::Info, "Wine found.");
  } else {
    LogLine(LogLevel::Info, "No ", "Wine found.");
  }
  FreeLibrary(ntdll);
#ifndef VELM_ALLOW_WINE
  if (wineGetVersion != nullptr) {
    ShowErrorBox(WIDE("There's no reason to run this program under Wine. Enable compose key in X11 instead."));
    ExitProgram(1);
  }
#endif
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
  RefuseWine();
}

extern "C" void ProgramEntry() {
  StartProcess();
  // The one table of the process; ProgramEntry never returns, so it lives
  // until the exit that releases it.
  ComposeTable table;
  LoadConfiguration(table);
  RunService(table);
}
