#include "entry.h"

#include "../compose/table.h"
#include "../config/config_text.h"
#include "../log/log.h"
#include "config_outcome.h"
#include "service.h"
#include "exit.h"
#include "memory.h"

bool onlyReadConfig;
HINSTANCE programInstance;

namespace {

constexpr int32_t allLevels = 15;

// Options stand between the program name and the last argument, which is
// always the log file name; anything unknown is ignored.
int32_t ReadOptions(WCHAR** argv, int argc) {
  struct Option {
    const WCHAR* text;
    int32_t clears;
  };
  static const Option levelSwitches[] = {
      {WIDE("--disable-loglevel-hook"), static_cast<int32_t>(LogLevel::Hook)},
      {WIDE("--disable-loglevel-info"), static_cast<int32_t>(LogLevel::Info)},
      {WIDE("--disable-loglevel-warn"), static_cast<int32_t>(LogLevel::Warn)},
      {WIDE("--disable-loglevel-error"), static_cast<int32_t>(LogLevel::Error)},
  };
  int32_t mask = allLevels;
  for (int i = 1; i < argc - 1; ++i) {
    if (WideCompare(argv[i], WIDE("--only-read-config")) == 0) onlyReadConfig = true;
    for (const Option& option : levelSwitches) {
      if (WideCompare(argv[i], option.text) == 0) mask &= ~option.clears;
    }
  }
  return mask;
}

void OpenLogFromArguments(WCHAR** argv, int argc) {
  if (argc < 2) return;
  int32_t mask = ReadOptions(argv, argc);
  if (mask == 0) return;
  // The configuration start-up is about to read is never a log, whatever it
  // holds; any other file is left to LogOpen's own rule.
  const WCHAR* name = argv[argc - 1];
  if (IsConfigFile(name) || !LogOpen(name, mask)) {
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
  OpenLogFromArguments(argv, argc);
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
