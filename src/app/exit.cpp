#include "exit.h"

#include "../log/log.h"

// A box can wait for the user for as long as the session lasts; if the
// session ends or the process is killed meanwhile, the log up to the box
// is what the user has to report with.
int ShowBox(const WCHAR* text, UINT type) {
  LogFlush();
  return MessageBoxW(nullptr, text, WIDE("VELM"), type);
}

void ShowErrorBox(const WCHAR* text) {
  LogLine(LogLevel::Error, "Message box: ", LogWideText{text});
  ShowBox(text, MB_ICONERROR);
}

void ExitProgram(uint32_t code) {
  if (logger.file != nullptr) {
    LogLine(LogLevel::Info, "Exiting process. Exit code: ", LogUnsigned{code});
    LogClose();
  }
  ExitProcess(code);
}

// Leaves the crash to Windows, but not before the log has it on disk.
LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  LogLine(LogLevel::Error, "Unhandled exception!");
  LogLine(LogLevel::Error, "  Code: ", LogUnsigned{record->ExceptionCode});
  LogLine(LogLevel::Error, "  Address: ", LogUnsigned{reinterpret_cast<uint64_t>(record->ExceptionAddress)});
  LogFlush();
  return EXCEPTION_CONTINUE_SEARCH;
}
