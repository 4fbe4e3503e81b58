// The keyboard of the simulated desktop: the input stream and the low-level
// hook, the system's key state, threads with their layouts and key-state
// tables, translation of keys into characters, injected input, and the
// application that types what reaches it. sim.h states the rules it follows.
#include <string.h>

#include <map>

#include "layouts.h"
#include "sim.h"
#include "win32_host.h"
#include "window_model.h"

namespace sim {

bool keyDown[256];
bool keyToggled[256];
bool physicalDown[256];
bool altGrControlDown;
BYTE threadKeyState[256];
bool threadKeyStateTaken;
WCHAR pendingDeadKey;
std::vector<int> asyncKeyQueries;
std::vector<LowLevelEvent> passed;
std::vector<LowLevelEvent> hooked;
bool busy;
bool keyboardRecords = true;
bool reentrantInjection;
std::function<void()> duringSendInput;
std::vector<std::vector<INPUT>> sendInputCalls;
std::u16string typed;
HKL userLayout;
std::set<DWORD> layoutlessThreads;
HKL defaultInputLayout;
HWND focus;
std::deque<MSG> inputQueue;
std::vector<TranslationCall> translations;
uint64_t eventsSentInThisHookCall;
uint64_t mostEventsSentInOneHookCall;

const HKL layoutUs = reinterpret_cast<HKL>(uintptr_t{0x04090409});
const HKL layoutGerman = reinterpret_cast<HKL>(uintptr_t{0x04070407});
const HKL layoutFrench = reinterpret_cast<HKL>(uintptr_t{0x040C040C});

}  // namespace sim

namespace {

constexpr BYTE downBit = 0x80;
constexpr BYTE toggleBit = 0x01;
// The scan code Windows gives the left Ctrl key that comes with AltGr.
constexpr DWORD altGrControlScan = 0x21D;

struct StreamEvent {
  KBDLLHOOKSTRUCT data;
  uint64_t id;
};

std::deque<StreamEvent> waitingPhysical;
std::deque<StreamEvent> waitingInjected;
int hookDepth;  // hook calls in progress: the program's thread is busy
uint64_t nextEventId;
uint64_t watchedEvent;
bool watchedSwallowed;
std::map<DWORD, HKL> threadLayouts;

bool IsToggleKey(DWORD vk) { return vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL; }

void FollowGenericKeys(bool* down) {
  down[VK_SHIFT] = down[VK_LSHIFT] || down[VK_RSHIFT];
  down[VK_CONTROL] = down[VK_LCONTROL] || down[VK_RCONTROL];
  down[VK_MENU] = down[VK_LMENU] || down[VK_RMENU];
}

void SystemState(BYTE* state) {
  for (int i = 0; i < 256; ++i) {
    state[i] = static_cast<BYTE>((sim::keyDown[i] ? downBit : 0) | (sim::keyToggled[i] ? toggleBit : 0));
  }
}

// A thread's table starts as the system's state when the thread first asks.
void TakeThreadKeyState() {
  if (sim::threadKeyStateTaken) return;
  SystemState(sim::threadKeyState);
  sim::threadKeyStateTaken = true;
}

bool Down(const BYTE* state, int vk) { return (state[vk] & downBit) != 0; }

// What a key types at the modifiers of `state` on `layout`, as ToUnicodeEx
// returns it: units, -1 for a dead key (its accent in buffer[0]), 0 for
// none. `keepState` leaves the pending dead key as it is.
int Translate(UINT vk, const BYTE* state, WCHAR* buffer, int size, HKL layoutId, bool keepState) {
  const sim::LayoutTable& layout = sim::FindLayout(layoutId);
  bool shift = Down(state, VK_SHIFT) || Down(state, VK_LSHIFT) || Down(state, VK_RSHIFT);
  bool ctrl = Down(state, VK_CONTROL) || Down(state, VK_LCONTROL) || Down(state, VK_RCONTROL);
  bool alt = Down(state, VK_MENU) || Down(state, VK_LMENU) || Down(state, VK_RMENU);
  bool capsLock = (state[VK_CAPITAL] & toggleBit) != 0;
  char16_t character = 0;
  bool dead = false;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
    character = static_cast<char16_t>(u'0' + (vk - VK_NUMPAD0));
  } else if (vk == VK_DECIMAL) {
    character = layout.id == sim::layoutUs ? u'.' : u',';
  } else {
    const sim::LayoutKey* key = sim::KeyOfVk(layout, vk);
    if (key == nullptr) return 0;
    if (ctrl && alt && layout.altGr) {
      // AltGr, or Ctrl and Alt pressed together, which Windows takes the same.
      sim::Level level = shift ? sim::ShiftedAltGr : sim::AltGr;
      character = key->chars[level];
      dead = (key->dead & (1 << level)) != 0;
    } else if (ctrl) {
      if (vk >= 'A' && vk <= 'Z') character = static_cast<char16_t>(vk - 'A' + 1);
      if (vk == VK_SPACE) character = u' ';
      if (vk == VK_RETURN) character = u'\n';
      if (vk == VK_BACK) character = 0x7F;
      if (vk == VK_ESCAPE) character = 0x1B;
    } else {
      // Alt alone changes no character: the layouts have no Alt level.
      bool shifted = shift != (capsLock && key->capsLock);
      sim::Level level = shifted ? sim::Shifted : sim::Base;
      character = key->chars[level];
      dead = (key->dead & (1 << level)) != 0;
    }
  }
  if (character == 0 || size < 2) return 0;
  char16_t accent = sim::pendingDeadKey;
  if (dead) {
    if (accent != 0) {
      // A second dead key: both accents come out as they are.
      if (!keepState) sim::pendingDeadKey = 0;
      buffer[0] = accent;
      buffer[1] = character;
      return 2;
    }
    if (!keepState) sim::pendingDeadKey = character;
    buffer[0] = character;
    return -1;
  }
  if (accent == 0) {
    buffer[0] = character;
    return 1;
  }
  if (!keepState) sim::pendingDeadKey = 0;
  char16_t combined = sim::CombineDeadKey(accent, character);
  if (combined != 0 || character == u' ') {
    buffer[0] = combined != 0 ? combined : accent;
    return 1;
  }
  buffer[0] = accent;
  buffer[1] = character;
  return 2;
}

HWND FocusWindow() {
  if (sim::focus != nullptr && sim::ThreadOf(sim::focus) == sim::ThreadOf(sim::foreground)) return sim::focus;
  return sim::foreground;
}

LPARAM KeyMessageParameter(const KBDLLHOOKSTRUCT& data) {
  bool up = (data.flags & LLKHF_UP) != 0;
  uint32_t value = 1u | ((data.scanCode & 0xFFu) << 16);
  if (data.vkCode == VK_PACKET) value = 1u | (data.scanCode & 0xFFFFu) << 16;
  if ((data.flags & LLKHF_EXTENDED) != 0) value |= 1u << 24;
  if ((data.flags & LLKHF_ALTDOWN) != 0) value |= 1u << 29;
  if (up) value |= 3u << 30;
  return static_cast<LPARAM>(static_cast<uint64_t>(value));
}

// An application translates the keys it receives with its own layout and
// its key state, which follows the system's as it reads its input. Keys
// with Alt (and no Ctrl) become system characters, which text fields do
// not type.
void ApplicationReceives(HWND window, const KBDLLHOOKSTRUCT& data) {
  if ((data.flags & LLKHF_UP) != 0) return;
  if (data.vkCode == VK_PACKET) {
    sim::typed += static_cast<char16_t>(data.scanCode);
    return;
  }
  BYTE state[256];
  SystemState(state);
  if (Down(state, VK_MENU) && !Down(state, VK_CONTROL)) return;
  WCHAR units[8];
  int n = Translate(data.vkCode, state, units, 8, sim::LayoutOf(sim::ThreadOf(window)), false);
  if (n > 0) sim::typed.append(units, static_cast<size_t>(n));
}

// An event the hook let through reaches the system and the focused window.
void Deliver(WPARAM message, const KBDLLHOOKSTRUCT& data) {
  DWORD vk = data.vkCode & 0xFF;
  bool up = (data.flags & LLKHF_UP) != 0;
  if (vk != VK_PACKET) {
    if (!up && !sim::keyDown[vk] && IsToggleKey(vk)) sim::keyToggled[vk] = !sim::keyToggled[vk];
    sim::keyDown[vk] = !up;
    FollowGenericKeys(sim::keyDown);
  }
  sim::passed.push_back({message, data});
  HWND target = FocusWindow();
  if (sim::ThreadOf(target) == sim::programThread) {
    sim::inputQueue.push_back(MSG{target, static_cast<UINT>(message), vk, KeyMessageParameter(data), 0, {0, 0}, 0});
  } else {
    ApplicationReceives(target, data);
  }
}

WPARAM MessageOf(const KBDLLHOOKSTRUCT& data) {
  bool up = (data.flags & LLKHF_UP) != 0;
  bool alt = (data.flags & LLKHF_ALTDOWN) != 0;
  return up ? (alt ? WM_SYSKEYUP : WM_KEYUP) : (alt ? WM_SYSKEYDOWN : WM_KEYDOWN);
}

// Keys typed into a window of a higher integrity level pass by the hook of
// a lower one (reported).
bool OutOfHookReach(const KBDLLHOOKSTRUCT& data) {
  return (data.flags & LLKHF_INJECTED) == 0 && !sim::hookSeesElevatedInput && sim::ForegroundIsElevated();
}

// A hook that ran past the timeout is removed, silently, and the event goes
// on as if it had been passed.
bool RemovedForTimeout(DWORD started) {
  if (sim::tickCount - started <= sim::lowLevelHooksTimeout || sim::hook == nullptr) return false;
  sim::RemoveHookAsSystem();
  return true;
}

// The hook sees the event; true when it swallowed it.
bool RunHook(WPARAM message, const KBDLLHOOKSTRUCT& data) {
  sim::hooked.push_back({message, data});
  if (sim::hook == nullptr || OutOfHookReach(data)) return false;
  KBDLLHOOKSTRUCT copy = data;
  DWORD started = sim::tickCount;
  if (sim::hookDelayEvents > 0) {
    --sim::hookDelayEvents;
    sim::tickCount += sim::hookDelayMilliseconds;
  }
  if (hookDepth == 0) sim::eventsSentInThisHookCall = 0;
  ++hookDepth;
  LRESULT result = sim::hook(HC_ACTION, message, reinterpret_cast<LPARAM>(&copy));
  --hookDepth;
  if (sim::eventsSentInThisHookCall > sim::mostEventsSentInOneHookCall) {
    sim::mostEventsSentInOneHookCall = sim::eventsSentInThisHookCall;
  }
  if (RemovedForTimeout(started)) return false;
  return result != 0;
}

void Handle(const StreamEvent& event) {
  WPARAM message = MessageOf(event.data);
  bool swallowed = RunHook(message, event.data);
  if (event.id == watchedEvent) watchedSwallowed = swallowed;
  if (!swallowed) Deliver(message, event.data);
}

// Injected events first: they went in while the event before them was
// being handled, when the physical ones after it were still waiting.
void ProcessStream() {
  if (hookDepth > 0 || sim::busy) return;
  sim::DeliverWinEvents();
  for (;;) {
    std::deque<StreamEvent>& from = !waitingInjected.empty() ? waitingInjected : waitingPhysical;
    if (from.empty()) return;
    StreamEvent event = from.front();
    from.pop_front();
    Handle(event);
  }
}

// Every event is input of the session. Its time stamp is the clock's next
// millisecond, or the one a sender gives, or, for AltGr's left Ctrl and its
// right Alt, one shared by both.
bool sameTimeAsLast;

StreamEvent NewEvent(DWORD vk, DWORD scanCode, DWORD flags, DWORD time = 0, ULONG_PTR extraInfo = 0) {
  if (!sameTimeAsLast) ++sim::tickCount;
  sameTimeAsLast = false;
  sim::lastInputTime = sim::tickCount;
  if (time == 0) time = sim::tickCount;
  return StreamEvent{KBDLLHOOKSTRUCT{vk & 0xFF, scanCode, flags, time, extraInfo}, ++nextEventId};
}

}  // namespace

namespace sim {

bool HookRunning() { return hookDepth > 0; }

// Reported: a thread that has just pumped messages, with no keyboard input
// of its own waiting, reads the toggles as the system holds them.
void SyncThreadToggles() {
  if (!inputQueue.empty()) return;
  TakeThreadKeyState();
  for (int vk : {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL}) {
    threadKeyState[vk] = static_cast<BYTE>((threadKeyState[vk] & ~toggleBit) | (keyToggled[vk] ? toggleBit : 0));
  }
}

void Drain() {
  busy = false;
  ProcessStream();
}

DWORD ThreadOf(HWND window) {
  Window* w = FindWindow(window);
  return w != nullptr ? w->thread : 0;
}

HKL& LayoutOf(DWORD thread) {
  auto found = threadLayouts.find(thread);
  if (found == threadLayouts.end()) found = threadLayouts.emplace(thread, layoutUs).first;
  return found->second;
}

void SwitchLayout(HKL layout) {
  userLayout = layout;
  LayoutOf(ThreadOf(FocusWindow())) = layout;
}

void SecureDesktop() { SecureDesktopWith({}); }

void SecureDesktopWith(const std::vector<DWORD>& toggled) {
  if (desktopSwitchEvents) RaiseWinEvent(EVENT_SYSTEM_DESKTOPSWITCH, nullptr);
  for (int vk = 0; vk < 256; ++vk) {
    if (!physicalDown[vk]) continue;
    physicalDown[vk] = false;
    keyDown[vk] = false;
  }
  FollowGenericKeys(keyDown);
  for (DWORD vk : toggled) ToggleUnseen(vk);
  if (desktopSwitchEvents) RaiseWinEvent(EVENT_SYSTEM_DESKTOPSWITCH, nullptr);
}

void ToggleUnseen(DWORD vk) {
  keyToggled[vk & 0xFF] = !keyToggled[vk & 0xFF];
  lastInputTime = ++tickCount;
}

// Another program's SendInput: its events wait in the stream like the
// keyboard's, after what is already waiting.
bool InjectOther(DWORD vk, bool up, ULONG_PTR extraInfo, DWORD scanCode) {
  StreamEvent event = NewEvent(vk, scanCode, LLKHF_INJECTED | (up ? LLKHF_UP : 0u), 0, extraInfo);
  watchedEvent = event.id;
  watchedSwallowed = false;
  waitingPhysical.push_back(event);
  ProcessStream();
  return watchedSwallowed;
}

void Activate(HWND window) {
  TakeForeground(window);
  DWORD thread = ThreadOf(window);
  if (thread != 0) LayoutOf(thread) = userLayout;
}

HWND AddApplicationWindow(const std::u16string& className) {
  static DWORD nextThread = 100;
  Window w{};
  w.handle = NewWindowHandle();
  w.className = className;
  w.alive = true;
  w.thread = ++nextThread;
  windows.push_back(w);
  return w.handle;
}

bool Key(DWORD vk, bool up, DWORD scanCode, DWORD flags) {
  if (up) flags |= LLKHF_UP;
  // AltGr's left Ctrl is no key of its own: it follows right Alt, and a
  // left Ctrl the user holds stays down through it.
  bool altGrControl = vk == VK_LCONTROL && scanCode == altGrControlScan;
  if ((flags & LLKHF_INJECTED) == 0 && altGrControl) altGrControlDown = !up;
  if ((flags & LLKHF_INJECTED) == 0 && vk < 256 && !altGrControl) {
    physicalDown[vk] = !up;
    FollowGenericKeys(physicalDown);
  }
  StreamEvent event = NewEvent(vk, scanCode, flags);
  watchedEvent = event.id;
  watchedSwallowed = false;
  waitingPhysical.push_back(event);
  ProcessStream();
  return watchedSwallowed;
}

bool Press(DWORD scanCode, bool up, bool extended) {
  const LayoutTable& layout = FindLayout(FocusedLayout());
  DWORD vk = VirtualKeyOfScan(scanCode, extended);
  if (vk == VK_RMENU && layout.altGr) {
    Key(VK_LCONTROL, up, altGrControlScan, 0);
    sameTimeAsLast = true;
  }
  bool isAlt = vk == VK_LMENU || vk == VK_RMENU;
  bool altHeld = isAlt ? !up : (physicalDown[VK_LMENU] || physicalDown[VK_RMENU]);
  DWORD flags = (extended ? LLKHF_EXTENDED : 0u) | (altHeld ? LLKHF_ALTDOWN : 0u);
  return Key(vk, up, scanCode, flags);
}

void Tap(DWORD scanCode, bool extended) {
  Press(scanCode, false, extended);
  Press(scanCode, true, extended);
}

bool StrokeOf(HKL layoutId, char16_t character, KeyStroke* stroke) {
  const LayoutTable& layout = FindLayout(layoutId);
  Level level;
  const LayoutKey* key = KeyOfCharacter(layout, character, &level);
  if (key == nullptr) return false;
  stroke->scanCode = key->scanCode;
  stroke->altGr = level == AltGr || level == ShiftedAltGr;
  stroke->shift = level == Shifted || level == ShiftedAltGr;
  // Caps Lock already shifts such a key.
  if (!stroke->altGr && key->capsLock && keyToggled[VK_CAPITAL]) stroke->shift = !stroke->shift;
  return true;
}

bool KeyWithCharacter(char16_t character, DWORD* scanCode) {
  Level level;
  const LayoutKey* key = KeyOfCharacter(FindLayout(FocusedLayout()), character, &level, true);
  if (key == nullptr) return false;
  *scanCode = key->scanCode;
  return true;
}

HKL FocusedLayout() { return LayoutOf(ThreadOf(FocusWindow())); }

DWORD VirtualKeyOfScan(DWORD scanCode, bool extended) {
  return VkOfScan(FindLayout(FocusedLayout()), scanCode, extended, keyToggled[VK_NUMLOCK]);
}

bool Type(const std::u16string& text) {
  constexpr DWORD leftShift = 0x2A;
  constexpr DWORD rightAlt = 0x38;
  for (char16_t c : text) {
    KeyStroke stroke;
    if (!StrokeOf(LayoutOf(ThreadOf(FocusWindow())), c, &stroke)) return false;
    if (stroke.altGr) Press(rightAlt, false, true);
    if (stroke.shift) Press(leftShift, false);
    Tap(stroke.scanCode);
    if (stroke.shift) Press(leftShift, true);
    if (stroke.altGr) Press(rightAlt, true, true);
  }
  return true;
}

bool TypeKeys(const std::string& text) { return Type(Utf16(text)); }

void ForgetInputRecords() {
  posted.clear();
  queue.clear();
  inputQueue.clear();
  passed.clear();
  hooked.clear();
  beeps.clear();
  sendInputCalls.clear();
  asyncKeyQueries.clear();
  translations.clear();
  mostEventsSentInOneHookCall = 0;
  typed.clear();
  defaultHandled.clear();
}

void ResetKeyboard() {
  hook = nullptr;
  hookId = 0;
  hookModule = nullptr;
  hookThread = 0;
  for (int i = 0; i < 256; ++i) keyDown[i] = keyToggled[i] = physicalDown[i] = false;
  altGrControlDown = false;
  for (BYTE& key : threadKeyState) key = 0;
  threadKeyStateTaken = false;
  pendingDeadKey = 0;
  asyncKeyQueries.clear();
  passed.clear();
  hooked.clear();
  busy = false;
  keyboardRecords = true;
  reentrantInjection = false;
  duringSendInput = nullptr;
  sendInputCalls.clear();
  typed.clear();
  userLayout = layoutUs;
  layoutlessThreads.clear();
  defaultInputLayout = layoutUs;
  focus = nullptr;
  inputQueue.clear();
  translations.clear();
  eventsSentInThisHookCall = mostEventsSentInOneHookCall = 0;
  waitingPhysical.clear();
  waitingInjected.clear();
  hookDepth = 0;
  hookHandle = nullptr;
  threadLayouts.clear();
}

}  // namespace sim

SHORT WINAPI GetAsyncKeyState(int virtualKey) {
  sim::CountApiCall(sim::Api::GetAsyncKeyState);
  if (sim::keyboardRecords) sim::asyncKeyQueries.push_back(virtualKey);
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return sim::keyDown[virtualKey] ? static_cast<SHORT>(0x8000) : 0;
}

SHORT WINAPI GetKeyState(int virtualKey) {
  sim::CountApiCall(sim::Api::GetKeyState);
  if (virtualKey < 0 || virtualKey > 255) return 0;
  TakeThreadKeyState();
  BYTE key = sim::threadKeyState[virtualKey];
  return static_cast<SHORT>(((key & downBit) != 0 ? 0x8000 : 0) | (key & toggleBit));
}

BOOL WINAPI GetKeyboardState(BYTE* state) {
  TakeThreadKeyState();
  memcpy(state, sim::threadKeyState, sizeof sim::threadKeyState);
  return TRUE;
}

BOOL WINAPI SetKeyboardState(BYTE* state) {
  sim::calls.push_back("SetKeyboardState");
  memcpy(sim::threadKeyState, state, sizeof sim::threadKeyState);
  sim::threadKeyStateTaken = true;
  return TRUE;
}

BOOL WINAPI GetGUIThreadInfo(DWORD threadId, PGUITHREADINFO info) {
  sim::CountApiCall(sim::Api::GetGUIThreadInfo);
  if (sim::Fails(sim::Fn::GetGUIThreadInfo) || info == nullptr || info->cbSize != sizeof(GUITHREADINFO)) return FALSE;
  if (threadId != 0 && threadId != sim::ThreadOf(sim::foreground)) return FALSE;
  DWORD size = info->cbSize;
  memset(info, 0, sizeof *info);
  info->cbSize = size;
  info->hwndActive = sim::foreground;
  info->hwndFocus = FocusWindow();
  return TRUE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  sim::CountApiCall(sim::Api::GetWindowThreadProcessId);
  DWORD thread = sim::ThreadOf(window);
  if (processId != nullptr) *processId = sim::ProcessOf(window);
  return thread;
}

HKL WINAPI GetKeyboardLayout(DWORD threadId) {
  sim::CountApiCall(sim::Api::GetKeyboardLayout);
  if (sim::layoutlessThreads.count(threadId) != 0) return nullptr;
  return sim::LayoutOf(threadId == 0 ? sim::programThread : threadId);
}

SHORT WINAPI VkKeyScanExW(WCHAR character, HKL layout) {
  sim::CountApiCall(sim::Api::VkKeyScanExW);
  sim::Level level;
  const sim::LayoutKey* key = sim::KeyOfCharacter(sim::FindLayout(layout), character, &level, true);
  if (key == nullptr) return -1;
  static const int shiftState[] = {0, 1, 6, 7};
  return static_cast<SHORT>(key->vk | (shiftState[level] << 8));
}

BOOL WINAPI SystemParametersInfoW(UINT action, UINT, PVOID value, UINT) {
  sim::CountApiCall(sim::Api::SystemParametersInfoW);
  if (action != SPI_GETDEFAULTINPUTLANG || value == nullptr) return FALSE;
  *static_cast<HKL*>(value) = sim::defaultInputLayout;
  return TRUE;
}

int WINAPI ToUnicodeEx(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWSTR buffer, int bufferSize, UINT flags,
                       HKL layout) {
  sim::CountApiCall(sim::Api::ToUnicodeEx);
  if (sim::keyboardRecords) {
    sim::translations.push_back({virtualKey, scanCode, flags, layout, {}});
    memcpy(sim::translations.back().keyState, keyState, 256);
  }
  // Key-ups type nothing unless flag 2 asks for them.
  if ((scanCode & 0x8000) != 0 && (flags & 2) == 0) return 0;
  // Layout 0 is the calling thread's.
  if (layout == nullptr) layout = sim::LayoutOf(sim::programThread);
  return Translate(virtualKey, keyState, buffer, bufferSize, layout, (flags & 4) != 0);
}

// The events of one call go in one after another: on Windows after the
// event being handled, under Wine through the hook inside this call.
UINT WINAPI SendInput(UINT count, LPINPUT inputs, int size) {
  sim::CountApiCall(sim::Api::SendInput);
  if (!sim::keyboardRecords) return size == static_cast<int>(sizeof(INPUT)) ? count : 0;
  sim::calls.push_back("SendInput");
  if (size != static_cast<int>(sizeof(INPUT))) return 0;
  sim::sendInputCalls.emplace_back(inputs, inputs + count);
  if (sim::Fails(sim::Fn::SendInput)) return 0;
  if (hookDepth > 0) sim::eventsSentInThisHookCall += count;
  // UIPI: nothing goes into a window of a higher integrity level, and the
  // call says every event went in.
  if (sim::ForegroundIsElevated()) {
    sim::droppedInput.insert(sim::droppedInput.end(), inputs, inputs + count);
    return count;
  }
  if (sim::duringSendInput) {
    std::function<void()> arrive = sim::duringSendInput;
    arrive();
  }
  for (UINT i = 0; i < count; ++i) {
    if (inputs[i].type != INPUT_KEYBOARD) continue;
    const KEYBDINPUT& k = inputs[i].ki;
    bool unicode = (k.dwFlags & KEYEVENTF_UNICODE) != 0;
    DWORD flags = LLKHF_INJECTED | ((k.dwFlags & KEYEVENTF_KEYUP) != 0 ? LLKHF_UP : 0u) |
                  ((k.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0 ? LLKHF_EXTENDED : 0u);
    StreamEvent event = NewEvent(unicode ? VK_PACKET : k.wVk, k.wScan, flags, k.time, k.dwExtraInfo);
    if (sim::reentrantInjection) {
      Handle(event);
    } else {
      waitingInjected.push_back(event);
    }
  }
  ProcessStream();
  return count;
}

// The character messages come next, ahead of anything posted later. The
// thread's own key state and layout decide them.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  UINT charMessage = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  if (msg->wParam == VK_PACKET) {
    sim::queue.push_front(MSG{msg->hwnd, charMessage, HIWORD(msg->lParam), 1, 0, {0, 0}, 0});
    return TRUE;
  }
  TakeThreadKeyState();
  WCHAR units[8];
  int n = Translate(static_cast<UINT>(msg->wParam), sim::threadKeyState, units, 8, sim::LayoutOf(sim::programThread),
                    false);
  if (n <= 0) return n < 0;
  for (int i = n - 1; i >= 0; --i) sim::queue.push_front(MSG{msg->hwnd, charMessage, units[i], msg->lParam, 0, {0, 0}, 0});
  return TRUE;
}

// The program's thread removes a keyboard input message: its key state
// table follows.
namespace sim {

void FollowInputMessage(const MSG& msg) {
  bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
  if ((!down && !up) || msg.wParam >= 256 || msg.wParam == VK_PACKET) return;
  TakeThreadKeyState();
  BYTE& key = sim::threadKeyState[msg.wParam];
  if (down && (key & downBit) == 0 && IsToggleKey(static_cast<DWORD>(msg.wParam))) key ^= toggleBit;
  key = static_cast<BYTE>(down ? key | downBit : key & ~downBit);
  bool generic[256];
  for (int i = 0; i < 256; ++i) generic[i] = (sim::threadKeyState[i] & downBit) != 0;
  FollowGenericKeys(generic);
  for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
    sim::threadKeyState[vk] = static_cast<BYTE>(generic[vk] ? sim::threadKeyState[vk] | downBit
                                                            : sim::threadKeyState[vk] & ~downBit);
  }
}

}  // namespace sim
