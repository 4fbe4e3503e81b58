#include "edit_config.h"

#include "../app/config_outcome.h"
#include "../app/exit.h"
#include "../app/memory.h"
#include "../log/log.h"

namespace {

// The shell picks the program by the class named here rather than by the
// file's own extension; asking it needs no registry reading of our own.
bool OpenAsText(const WCHAR* name) {
  SHELLEXECUTEINFOW info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_CLASSNAME | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = WIDE("open");
  info.lpFile = name;
  info.lpClass = WIDE(".txt");
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != 0;
}

// Quoted, since a path may hold spaces.
bool OpenInNotepad(const WCHAR* name) {
  size_t length = WideLength(name);
  WCHAR* quoted = AllocateUnits(static_cast<int64_t>(length) + 3);
  quoted[0] = '"';
  memcpy(quoted + 1, name, length * sizeof(WCHAR));
  quoted[length + 1] = '"';
  quoted[length + 2] = 0;
  HINSTANCE started = ShellExecuteW(nullptr, WIDE("open"), WIDE("notepad.exe"), quoted, nullptr, SW_SHOWNORMAL);
  Release(quoted);
  return reinterpret_cast<uintptr_t>(started) > 32;
}

}  // namespace

// The editor would offer to create a file that is gone; VELM creates none.
void EditConfiguration() {
  const WCHAR* name = LeadConfigFile(configFiles);
  LogLine(LogLevel::Info, "Opening the configuration file in an editor…");
  if (name == nullptr || GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) {
    ShowErrorBox(WIDE("The configuration file is not there any more, so there is nothing to edit."));
    return;
  }
  LogLine(LogLevel::Info, "…file name…: ", LogWideText{name});
  bool opened = OpenAsText(name);
  if (!opened) {
    LogLine(LogLevel::Info, "No program opened it as a text file (error ", LogUnsigned{GetLastError()},
            "), trying notepad.");
    opened = OpenInNotepad(name);
  }
  LogResult(opened);
  if (!opened) ShowErrorBox(WIDE("Couldn't start an editor for the configuration file."));
}
