#include "elevation.h"

#include "../log/log.h"

namespace {

const char* const outOfReachLine =
    "The foreground window runs as administrator, out of VELM's reach: the compose key goes to it as an ordinary "
    "key.";

// The windows already logged, the latest few: a window is logged once, also
// when the user goes back and forth between two of them.
constexpr int loggedWindowCount = 8;

struct Elevation {
  DWORD ownLevel;  // 0 while unknown: then nothing is out of reach
  bool checked;
  HWND checkedWindow;
  bool checkedOutOfReach;
  bool outOfReachInFront;
  // A window out of reach was in front since the window thread last found
  // one within reach: the hook may have asked about the next window first.
  bool outOfReachSeen;
  HWND logged[loggedWindowCount];
  int nextLogged;
};
Elevation elevation;

// The last sub-authority of the token's mandatory label is its level
// (0x2000 medium, 0x3000 high). The label and its SID fit in a few dozen
// bytes: no allocation.
DWORD LevelOfToken(HANDLE token) {
  alignas(8) BYTE label[64];
  DWORD length = 0;
  if (!GetTokenInformation(token, TokenIntegrityLevel, label, sizeof label, &length)) return 0;
  PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(label)->Label.Sid;
  BYTE count = *GetSidSubAuthorityCount(sid);
  return count == 0 ? 0 : *GetSidSubAuthority(sid, count - 1u);
}

DWORD LevelOfProcess(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return 0;
  DWORD level = LevelOfToken(token);
  CloseHandle(token);
  return level;
}

// A process that cannot be asked (a protected one) counts as within reach:
// composing goes on as before rather than refusing on a guess.
bool AboveOwnLevel(DWORD process) {
  if (elevation.ownLevel == 0 || process == 0) return false;
  HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (handle == nullptr) return false;
  DWORD level = LevelOfProcess(handle);
  CloseHandle(handle);
  return level > elevation.ownLevel;
}

void LogOnce(HWND window) {
  for (HWND logged : elevation.logged) {
    if (logged == window) return;
  }
  elevation.logged[elevation.nextLogged] = window;
  elevation.nextLogged = (elevation.nextLogged + 1) % loggedWindowCount;
  LogLine(LogLevel::Info, outOfReachLine);
}

}  // namespace

void ReadOwnIntegrity() { elevation.ownLevel = LevelOfProcess(GetCurrentProcess()); }

// A window's handle names that window for its life: its process is asked
// for once, when it comes to the foreground.
bool ForegroundOutOfReach() {
  HWND window = GetForegroundWindow();
  if (window != elevation.checkedWindow || !elevation.checked) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    elevation.checked = true;
    elevation.checkedWindow = window;
    elevation.checkedOutOfReach = AboveOwnLevel(process);
  }
  elevation.outOfReachInFront = elevation.checkedOutOfReach;
  elevation.outOfReachSeen |= elevation.checkedOutOfReach;
  if (elevation.checkedOutOfReach) LogOnce(window);
  return elevation.checkedOutOfReach;
}

bool OutOfReachInFront() { return elevation.outOfReachInFront; }

bool OutOfReachSeen() { return elevation.outOfReachSeen; }

bool TakeOutOfReachSeen() {
  bool seen = elevation.outOfReachSeen;
  elevation.outOfReachSeen = false;
  return seen;
}

void ResetElevation() { elevation = Elevation{}; }
