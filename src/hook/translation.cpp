#include "translation.h"

#include "../log/log.h"
#include "key_owners.h"

HKL lastReportedLayout;

namespace {

constexpr BYTE keyDownBit = 0x80;
constexpr BYTE toggledBit = 0x01;
// ToUnicodeEx: leave the keyboard state, a pending dead key among it, alone.
constexpr UINT leaveKeyboardState = 4;
constexpr UINT spaceScan = 0x39;

bool capsLockOn;

struct Modifier {
  uint8_t key;
  uint8_t either;  // the code that layouts read
};
const Modifier modifiers[] = {
    {VK_LSHIFT, VK_SHIFT}, {VK_RSHIFT, VK_SHIFT}, {VK_LCONTROL, VK_CONTROL},
    {VK_RCONTROL, VK_CONTROL}, {VK_LMENU, VK_MENU}, {VK_RMENU, VK_MENU},
};

constexpr uint32_t modifierCount = sizeof modifiers / sizeof modifiers[0];

// What the sequence in progress knows without asking: its keys' layout,
// read at the first of them, and the modifiers whose presses the hook passed
// on since it began (none was down then, or it would not have begun).
struct SequenceKeys {
  HKL layout;
  uint8_t passedDown;  // one bit per entry of modifiers
};
SequenceKeys sequenceKeys;

// The system has the modifier down: asked, or as the sequence saw it.
using SystemDownQuery = bool (*)(uint32_t index);

bool AskSystem(uint32_t index) { return SystemHasDown(modifiers[index].key); }

bool PassedInSequence(uint32_t index) { return (sequenceKeys.passedDown & (1u << index)) != 0; }

// A modifier is down when the system has it or the hook swallowed its press.
void PhysicalKeyState(BYTE* state, uint32_t composeKey, SystemDownQuery systemDown) {
  memset(state, 0, 256);
  for (uint32_t i = 0; i < modifierCount; ++i) {
    const Modifier& m = modifiers[i];
    if (m.key == composeKey) continue;
    if (OwnerOf(m.key) != KeyOwner::System || systemDown(i)) {
      state[m.key] = keyDownBit;
      state[m.either] = keyDownBit;
    }
  }
  if (capsLockOn) state[VK_CAPITAL] = toggledBit;
}

HKL LayoutOfWindow(HWND window) {
  return window != nullptr ? GetKeyboardLayout(GetWindowThreadProcessId(window, nullptr)) : nullptr;
}

// The layout of the thread that has the keyboard focus; the foreground
// window can be a frame whose own thread does not get the input. A console
// window's thread reports none: then the foreground thread's, then the
// user's current layout, then the default input language; ToUnicodeEx
// would otherwise take VELM's own thread's, which never follows a switch.
HKL FocusedLayout() {
  GUITHREADINFO info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  HWND window = nullptr;
  if (GetGUIThreadInfo(0, &info)) window = info.hwndFocus != nullptr ? info.hwndFocus : info.hwndActive;
  HKL layout = LayoutOfWindow(window);
  if (layout == nullptr) layout = LayoutOfWindow(GetForegroundWindow());
  if (layout != nullptr) {
    lastReportedLayout = layout;
    return layout;
  }
  if (lastReportedLayout != nullptr) return lastReportedLayout;
  if (SystemParametersInfoW(SPI_GETDEFAULTINPUTLANG, 0, &layout, 0) && layout != nullptr) return layout;
  return GetKeyboardLayout(0);
}

// The accent of a dead key the application is waiting on, 0 for none:
// after a dead key a space types its accent.
WCHAR PendingAccent(HKL layout) {
  BYTE state[256];
  memset(state, 0, sizeof state);
  WCHAR units[4];
  int count = ToUnicodeEx(VK_SPACE, spaceScan, state, units, 4, leaveKeyboardState, layout);
  return count >= 1 && units[0] != u' ' ? units[0] : 0;
}

// Presses the key that types `accent` as a dead key again, in the keyboard
// state the layout keeps, for the application to combine with its next key.
void RestoreAccent(WCHAR accent, HKL layout) {
  SHORT key = VkKeyScanExW(accent, layout);
  if (key != -1) {
    BYTE state[256];
    memset(state, 0, sizeof state);
    int shift = (key >> 8) & 0xFF;
    if ((shift & 1) != 0) state[VK_SHIFT] = state[VK_LSHIFT] = keyDownBit;
    if ((shift & 2) != 0) state[VK_CONTROL] = state[VK_LCONTROL] = keyDownBit;
    if ((shift & 4) != 0) state[VK_MENU] = state[VK_RMENU] = keyDownBit;
    WCHAR units[4];
    if (ToUnicodeEx(static_cast<UINT>(key & 0xFF), 0, state, units, 4, 0, layout) < 0 && units[0] == accent) return;
  }
  LogLine(LogLevel::Warn, "The dead key typed before the sequence could not be given back.");
}

}  // namespace

namespace {

int Translate(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, HKL layout, SystemDownQuery systemDown,
              WCHAR* units, int capacity) {
  BYTE state[256];
  PhysicalKeyState(state, composeKey, systemDown);
  // A dead key the application waits on would combine with this key: it is
  // taken out for the translation and put back, so that the sequence sees
  // the key's own character and the application still gets its accent.
  WCHAR accent = PendingAccent(layout);
  if (accent != 0) {
    BYTE empty[256];
    memset(empty, 0, sizeof empty);
    WCHAR taken[4];
    ToUnicodeEx(VK_SPACE, spaceScan, empty, taken, 4, 0, layout);
  }
  int count = ToUnicodeEx(event.vkCode, event.scanCode, state, units, capacity, leaveKeyboardState, layout);
  if (accent != 0) RestoreAccent(accent, layout);
  // A dead key: its accent, the spacing form the layout gives, is the character.
  if (count < 0) return 1;
  return count < capacity ? count : capacity;
}

}  // namespace

int TranslateKey(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, WCHAR* units, int capacity) {
  return Translate(event, composeKey, FocusedLayout(), AskSystem, units, capacity);
}

void StartSequenceTranslation() { sequenceKeys = SequenceKeys{}; }

int TranslateSequenceKey(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, WCHAR* units, int capacity) {
  if (sequenceKeys.layout == nullptr) sequenceKeys.layout = FocusedLayout();
  return Translate(event, composeKey, sequenceKeys.layout, PassedInSequence, units, capacity);
}

void FollowPassedKey(const KBDLLHOOKSTRUCT& event) {
  for (uint32_t i = 0; i < modifierCount; ++i) {
    if (modifiers[i].key != event.vkCode) continue;
    if ((event.flags & LLKHF_UP) != 0) {
      sequenceKeys.passedDown = static_cast<uint8_t>(sequenceKeys.passedDown & ~(1u << i));
    } else {
      sequenceKeys.passedDown = static_cast<uint8_t>(sequenceKeys.passedDown | (1u << i));
    }
  }
}

void PrepareTranslation() {
  BYTE state[256];
  memset(state, 0, sizeof state);
  WCHAR units[4];
  ToUnicodeEx(VK_SPACE, spaceScan, state, units, 4, leaveKeyboardState, GetKeyboardLayout(0));
}

void SetCapsLockState(bool on) { capsLockOn = on; }

bool CapsLockState() { return capsLockOn; }

void FollowCapsLock(const KBDLLHOOKSTRUCT& event) {
  if (event.vkCode != VK_CAPITAL || (event.flags & LLKHF_UP) != 0) return;
  // An auto-repeat does not toggle: the system has the key down already.
  if (!SystemHasDown(VK_CAPITAL)) capsLockOn = !capsLockOn;
}
