// The console a windowed program can borrow: the one of the process that
// started it, when that process has one (a command prompt), and none after
// a double click in Explorer, whose programs have no console. Attaching is
// needed before "CONOUT$" opens, and a console can go away meanwhile.
#include <stdio.h>

#include "sim.h"
#include "win32_host.h"

namespace sim {

bool parentConsole;
bool consoleAttached;
bool consoleGone;
bool printConsole;
std::u16string consoleText;

void ResetConsole() {
  parentConsole = false;
  consoleAttached = false;
  consoleGone = false;
  printConsole = false;
  consoleText.clear();
}

}  // namespace sim

namespace {

// One value for every handle of the console's screen buffer; they are
// counted so that a test sees each one closed.
const HANDLE consoleOutput = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7C0));
int openConsoleHandles;

}  // namespace

namespace sim {

HANDLE OpenConsoleOutput() {
  // Without a console of its own the process has no screen buffer to open.
  if (!consoleAttached) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  ++openConsoleHandles;
  return consoleOutput;
}

bool CloseConsoleHandle(HANDLE object) {
  if (object != consoleOutput || openConsoleHandles == 0) return false;
  --openConsoleHandles;
  return true;
}

int OpenConsoleHandles() { return openConsoleHandles; }

}  // namespace sim

BOOL WINAPI AttachConsole(DWORD processId) {
  sim::calls.push_back("AttachConsole");
  if (sim::consoleAttached) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only the parent is modelled; it may have no console to share.
  if (processId != ATTACH_PARENT_PROCESS || !sim::parentConsole) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  sim::consoleAttached = true;
  return TRUE;
}

BOOL WINAPI WriteConsoleW(HANDLE console, const void* buffer, DWORD count, LPDWORD written, LPVOID) {
  sim::calls.push_back("WriteConsoleW");
  if (written != nullptr) *written = 0;
  if (console != consoleOutput || openConsoleHandles == 0 || sim::consoleGone) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::u16string text(static_cast<const WCHAR*>(buffer), count);
  sim::consoleText += text;
  if (sim::printConsole) {
    // A terminal wants LF line ends.
    std::string bytes = sim::Utf8(text);
    for (char c : bytes) {
      if (c != '\r') fputc(c, stdout);
    }
    fflush(stdout);
  }
  if (written != nullptr) *written = count;
  return TRUE;
}
