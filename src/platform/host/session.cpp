// A whole day of the simulated session: the tick count, the session's last
// input, hook removal by the system, win events, sleep, and the integrity
// levels of processes with the advapi32 calls that read them. sim.h states
// the rules it follows.
#include <string.h>

#include "sim.h"
#include "win32_host.h"
#include "window_model.h"

namespace sim {

DWORD tickCount;
DWORD lowLevelHooksTimeout = 1000;
DWORD writeMilliseconds;
DWORD hookDelayMilliseconds;
int hookDelayEvents;
int hookRemovals;
std::vector<HHOOK> unhooked;
DWORD lastInputTime;
std::vector<WinEventHookRecord> winEventHooks;
bool desktopSwitchEvents = true;
std::map<DWORD, DWORD> integrityOfProcess;
bool hookSeesElevatedInput;
std::vector<DWORD> processesRefusingQuery;
int openSecurityHandles;
std::vector<INPUT> droppedInput;

}  // namespace sim

namespace {

constexpr DWORD programProcess = 100;

struct PendingWinEvent {
  DWORD event;
  HWND window;
};
std::vector<PendingWinEvent> pendingWinEvents;
char winEventObjects[64];
uint64_t winEventInstallations;

// Handles of opened processes and tokens: a tag and the process id.
struct SecurityObject {
  bool token;
  DWORD process;
  bool open;
};
std::vector<SecurityObject> securityObjects;

HANDLE SecurityHandle(size_t index) { return reinterpret_cast<HANDLE>(uintptr_t{0x5EC0000} + index * 8); }

SecurityObject* FindSecurityObject(HANDLE handle) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value < 0x5EC0000 || (value - 0x5EC0000) % 8 != 0) return nullptr;
  size_t index = (value - 0x5EC0000) / 8;
  if (index >= securityObjects.size() || !securityObjects[index].open) return nullptr;
  return &securityObjects[index];
}

// A closed handle's slot is used again, as Windows reuses handle values.
HANDLE OpenSecurityObject(bool token, DWORD process) {
  ++sim::openSecurityHandles;
  for (size_t i = 0; i < securityObjects.size(); ++i) {
    if (securityObjects[i].open) continue;
    securityObjects[i] = {token, process, true};
    return SecurityHandle(i);
  }
  securityObjects.push_back({token, process, true});
  return SecurityHandle(securityObjects.size() - 1);
}

DWORD IntegrityOf(DWORD process) {
  auto found = sim::integrityOfProcess.find(process);
  return found != sim::integrityOfProcess.end() ? found->second : SECURITY_MANDATORY_MEDIUM_RID;
}

// A mandatory label: a SID of authority 16 with one sub-authority, the level.
struct LabelSid {
  BYTE revision;
  BYTE subAuthorityCount;
  BYTE authority[6];
  DWORD subAuthority[1];
};

bool ThreadBusy();

}  // namespace

namespace sim {

void PassTime(DWORD milliseconds) { tickCount += milliseconds; }

void RemoveHookAsSystem() {
  if (hook == nullptr) return;
  hook = nullptr;
  hookHandle = nullptr;
  ++hookRemovals;
}

void MoveMouse() { lastInputTime = ++tickCount; }

void RaiseWinEvent(DWORD event, HWND window) {
  pendingWinEvents.push_back({event, window});
  if (!ThreadBusy()) DeliverWinEvents();
}

// Out-of-context events come through the program's message loop: one at a
// time, never inside another callback or the hook.
void DeliverWinEvents() {
  static bool delivering = false;
  if (delivering) return;
  delivering = true;
  while (!pendingWinEvents.empty()) {
    PendingWinEvent pending = pendingWinEvents.front();
    pendingWinEvents.erase(pendingWinEvents.begin());
    SyncThreadToggles();
    std::vector<WinEventHookRecord> hooks = winEventHooks;
    for (const WinEventHookRecord& h : hooks) {
      if (!h.alive || pending.event < h.eventMin || pending.event > h.eventMax) continue;
      if ((h.flags & WINEVENT_SKIPOWNPROCESS) != 0 && ThreadOf(pending.window) == programThread) continue;
      h.proc(h.handle, pending.event, pending.window, 0, 0, ThreadOf(pending.window), tickCount);
    }
  }
  delivering = false;
}

// The stand-in's own look-up, not a call of the program's.
DWORD ProcessOf(HWND window) {
  DWORD thread = ThreadOf(window);
  return thread == 0 ? 0 : thread == programThread ? 100 : 1000 + thread;
}

void Elevate(HWND window) { integrityOfProcess[ProcessOf(window)] = SECURITY_MANDATORY_HIGH_RID; }

bool ForegroundIsElevated() {
  DWORD process = ProcessOf(foreground);
  return process != 0 && IntegrityOf(process) > IntegrityOf(programProcess);
}

void SleepAndResume(bool removeHook) {
  if (removeHook) RemoveHookAsSystem();
  // Nobody holds a key through sleep: the keys come up unseen.
  for (int vk = 0; vk < 256; ++vk) {
    if (physicalDown[vk]) physicalDown[vk] = keyDown[vk] = false;
  }
  for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) keyDown[vk] = physicalDown[vk] = false;
  tickCount += 60000;
  // The system sends it, and a thread takes sent messages before anything
  // posted to it: a replay posted before the sleep comes after it.
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    if (w->alive && w->thread == programThread && w->proc != nullptr && w->parent == nullptr) {
      queue.push_front(MSG{w->handle, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0, 0, {0, 0}, 0});
    }
  }
}

void ResetSession() {
  tickCount = 0;
  lowLevelHooksTimeout = 1000;
  writeMilliseconds = 0;
  hookDelayMilliseconds = 0;
  hookDelayEvents = 0;
  hookRemovals = 0;
  unhooked.clear();
  lastInputTime = 0;
  winEventHooks.clear();
  desktopSwitchEvents = true;
  integrityOfProcess.clear();
  hookSeesElevatedInput = false;
  processesRefusingQuery.clear();
  openSecurityHandles = 0;
  droppedInput.clear();
  pendingWinEvents.clear();
  securityObjects.clear();
}

}  // namespace sim

DWORD WINAPI GetTickCount() {
  sim::CountApiCall(sim::Api::GetTickCount);
  return sim::tickCount;
}

BOOL WINAPI GetLastInputInfo(PLASTINPUTINFO info) {
  sim::CountApiCall(sim::Api::GetLastInputInfo);
  if (info == nullptr || info->cbSize != sizeof(LASTINPUTINFO)) return FALSE;
  info->dwTime = sim::lastInputTime;
  return TRUE;
}

HWINEVENTHOOK WINAPI SetWinEventHook(DWORD eventMin, DWORD eventMax, HMODULE, WINEVENTPROC proc, DWORD, DWORD,
                                     DWORD flags) {
  sim::calls.push_back("SetWinEventHook");
  if (proc == nullptr || eventMin > eventMax) return nullptr;
  // Before Windows 8 there is no desktop-switch event to ask for.
  if (!sim::desktopSwitchEvents && eventMin == EVENT_SYSTEM_DESKTOPSWITCH) return nullptr;
  HWINEVENTHOOK handle = reinterpret_cast<HWINEVENTHOOK>(winEventObjects + (++winEventInstallations % 64));
  sim::winEventHooks.push_back({handle, eventMin, eventMax, proc, flags, true});
  return handle;
}

BOOL WINAPI UnhookWinEvent(HWINEVENTHOOK handle) {
  for (sim::WinEventHookRecord& h : sim::winEventHooks) {
    if (h.handle == handle && h.alive) {
      h.alive = false;
      return TRUE;
    }
  }
  return FALSE;
}

// PROCESS_QUERY_LIMITED_INFORMATION opens processes of every level; a
// protected process refuses.
HANDLE WINAPI OpenProcess(DWORD access, BOOL, DWORD processId) {
  sim::CountApiCall(sim::Api::OpenProcess);
  sim::calls.push_back("OpenProcess");
  if (processId == 0 || (access & ~PROCESS_QUERY_LIMITED_INFORMATION) != 0) return nullptr;
  for (DWORD refusing : sim::processesRefusingQuery) {
    if (refusing == processId) return nullptr;
  }
  return OpenSecurityObject(false, processId);
}

BOOL WINAPI OpenProcessToken(HANDLE process, DWORD access, HANDLE* token) {
  sim::CountApiCall(sim::Api::OpenProcessToken);
  sim::calls.push_back("OpenProcessToken");
  if (token == nullptr || access != TOKEN_QUERY) return FALSE;
  DWORD id = 0;
  if (process == GetCurrentProcess()) {
    id = programProcess;
  } else if (SecurityObject* object = FindSecurityObject(process); object != nullptr && !object->token) {
    id = object->process;
  } else {
    return FALSE;
  }
  *token = OpenSecurityObject(true, id);
  return TRUE;
}

BOOL WINAPI GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS type, LPVOID information, DWORD length,
                                PDWORD returnLength) {
  sim::CountApiCall(sim::Api::GetTokenInformation);
  SecurityObject* object = FindSecurityObject(token);
  if (object == nullptr || !object->token || type != TokenIntegrityLevel || returnLength == nullptr) return FALSE;
  DWORD needed = sizeof(TOKEN_MANDATORY_LABEL) + sizeof(LabelSid);
  *returnLength = needed;
  if (information == nullptr || length < needed) return FALSE;
  auto* label = static_cast<TOKEN_MANDATORY_LABEL*>(information);
  auto* sid = reinterpret_cast<LabelSid*>(static_cast<BYTE*>(information) + sizeof(TOKEN_MANDATORY_LABEL));
  sid->revision = 1;
  sid->subAuthorityCount = 1;
  memset(sid->authority, 0, sizeof sid->authority);
  sid->authority[5] = 16;
  sid->subAuthority[0] = IntegrityOf(object->process);
  label->Label.Sid = sid;
  label->Label.Attributes = 0x20;  // SE_GROUP_INTEGRITY
  return TRUE;
}

PUCHAR WINAPI GetSidSubAuthorityCount(PSID sid) { return &static_cast<LabelSid*>(sid)->subAuthorityCount; }

PDWORD WINAPI GetSidSubAuthority(PSID sid, DWORD index) { return &static_cast<LabelSid*>(sid)->subAuthority[index]; }

// Closes the process and token handles of this file; kernel32's
// CloseHandle asks here first.
namespace sim {

bool CloseSecurityHandle(HANDLE handle) {
  SecurityObject* object = FindSecurityObject(handle);
  if (object == nullptr) return false;
  object->open = false;
  --openSecurityHandles;
  return true;
}

}  // namespace sim

namespace {

bool ThreadBusy() { return sim::busy || sim::HookRunning(); }

}  // namespace
