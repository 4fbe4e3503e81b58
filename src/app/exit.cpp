#include "exit.h"

#include "../config/unit_list.h"
#include "../log/log.h"
#include "memory.h"

// A box can wait for the user for as long as the session lasts; if the
// session ends or the process is killed meanwhile, the log up to the box
// is what the user has to report with.
int ShowBox(const WCHAR* text, UINT type) {
  LogFlush();
  return MessageBoxW(nullptr, text, WIDE("VELM"), type);
}

namespace {

// A box of several lines is logged one line of the log for each line of the
// text, the later ones indented, the empty ones left out. A text of one
// line (the out-of-memory box among them) needs no memory for it.
void LogBoxText(const WCHAR* text) {
  const WCHAR* end = text;
  while (*end != 0 && *end != WIDE('\n')) ++end;
  if (*end == 0 || !LogEnabled(LogLevel::Error)) {
    LogLine(LogLevel::Error, "Message box: ", LogWideText{text});
    return;
  }
  UnitList line = {};
  const char* lead = "Message box: ";
  for (const WCHAR* at = text; *at != 0;) {
    line.size = 0;
    while (*at != 0 && *at != WIDE('\n')) AppendUnit(line, *at++);
    if (*at == WIDE('\n')) ++at;
    if (line.size == 0) continue;
    AppendUnit(line, 0);
    LogLine(LogLevel::Error, lead, LogWideText{line.start});
    lead = "  ";
  }
  ReleaseUnitList(line);
}

}  // namespace

void ShowErrorBox(const WCHAR* text) {
  LogBoxText(text);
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
