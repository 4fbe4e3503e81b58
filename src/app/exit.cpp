#include "exit.h"

#include "../log/log.h"

void ShowErrorBox(const WCHAR* text) {
  LogLine(LogLevel::Error, "Message box: ", LogWideText{text});
  MessageBoxW(nullptr, text, WIDE("VELM"), MB_ICONERROR);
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
