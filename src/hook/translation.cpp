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

// What the sequence in progress knows without asking again: the thread
// information read at its first key (the foreground and the window with the
// focus), its keys' layout, and the accent of a dead key the application
// waits on, read at its first key and again only after a key reached the
// application since.
struct SequenceKeys {
  bool threadRead;
  HWND foreground;
  HWND focus;
  HKL layout;
  bool accentRead;
  WCHAR accent;
};
SequenceKeys sequenceKeys;

// The system has the modifier down: asked, or as the hook saw it.
using SystemDownQuery = bool (*)(uint32_t index);

bool AskSystem(uint32_t index) {
  return (static_cast<uint16_t>(GetAsyncKeyState(modifiers[index].key)) & 0x8000u) != 0;
}

// None was down in the system when the sequence began (a held modifier
// refuses the compose press), so the hook saw every press that is.
bool SeenInSystem(uint32_t index) { return heldKeys[modifiers[index].key].systemDown; }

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
  // AltGr's left Ctrl, whose place is not its code: held as the system's one
  // left Ctrl; the system's answer for that is the user's above.
  const HeldKey& altGrs = heldKeys[altGrControlPlace];
  if (altGrs.owner != KeyOwner::System || altGrs.systemDown) state[VK_LCONTROL] = state[VK_CONTROL] = keyDownBit;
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
HKL FocusedLayout(HWND window) {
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

// The foreground thread's window with the focus, or its active window.
HWND ReadFocus(GUITHREADINFO& info) {
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(0, &info)) return nullptr;
  return info.hwndFocus != nullptr ? info.hwndFocus : info.hwndActive;
}

// One call at the sequence's first key: the foreground thread's active
// window is the foreground window, and its focus is where the keys go.
void ReadSequenceThread() {
  GUITHREADINFO info;
  sequenceKeys.focus = ReadFocus(info);
  sequenceKeys.foreground = info.hwndActive;
  sequenceKeys.threadRead = true;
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
// False when it could not.
bool RestoreAccent(WCHAR accent, HKL layout) {
  SHORT key = VkKeyScanExW(accent, layout);
  if (key != -1) {
    BYTE state[256];
    memset(state, 0, sizeof state);
    int shift = (key >> 8) & 0xFF;
    if ((shift & 1) != 0) state[VK_SHIFT] = state[VK_LSHIFT] = keyDownBit;
    if ((shift & 2) != 0) state[VK_CONTROL] = state[VK_LCONTROL] = keyDownBit;
    if ((shift & 4) != 0) state[VK_MENU] = state[VK_RMENU] = keyDownBit;
    WCHAR units[4];
    if (ToUnicodeEx(static_cast<UINT>(key & 0xFF), 0, state, units, 4, 0, layout) < 0 && units[0] == accent) {
      return true;
    }
  }
  LogLine(LogLevel::Warn, "The dead key typed before the sequence could not be given back.");
  return false;
}

}  // namespace

namespace {

// `accent` is the dead key the application waits on, 0 for none; false
// when it was taken out and could not be given back.
bool Translate(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, HKL layout, SystemDownQuery systemDown,
               WCHAR accent, WCHAR* units, int capacity, int* count) {
  BYTE state[256];
  PhysicalKeyState(state, composeKey, systemDown);
  // A dead key the application waits on would combine with this key: it is
  // taken out for the translation and put back, so that the sequence sees
  // the key's own character and the application still gets its accent.
  if (accent != 0) {
    BYTE empty[256];
    memset(empty, 0, sizeof empty);
    WCHAR taken[4];
    ToUnicodeEx(VK_SPACE, spaceScan, empty, taken, 4, 0, layout);
  }
  int n = ToUnicodeEx(event.vkCode, event.scanCode, state, units, capacity, leaveKeyboardState, layout);
  // A dead key: its accent, the spacing form the layout gives, is the character.
  *count = n < 0 ? 1 : n < capacity ? n : capacity;
  return accent == 0 || RestoreAccent(accent, layout);
}

}  // namespace

int TranslateKey(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, WCHAR* units, int capacity) {
  GUITHREADINFO info;
  HKL layout = FocusedLayout(ReadFocus(info));
  int count = 0;
  Translate(event, composeKey, layout, AskSystem, PendingAccent(layout), units, capacity, &count);
  return count;
}

void StartSequenceTranslation() { sequenceKeys = SequenceKeys{}; }

HWND SequenceForeground() {
  if (sequenceKeys.threadRead) return GetForegroundWindow();
  ReadSequenceThread();
  return sequenceKeys.foreground != nullptr ? sequenceKeys.foreground : GetForegroundWindow();
}

int TranslateSequenceKey(const KBDLLHOOKSTRUCT& event, uint32_t composeKey, WCHAR* units, int capacity) {
  if (sequenceKeys.layout == nullptr) {
    if (!sequenceKeys.threadRead) ReadSequenceThread();
    sequenceKeys.layout = FocusedLayout(sequenceKeys.focus);
  }
  if (!sequenceKeys.accentRead) {
    sequenceKeys.accent = PendingAccent(sequenceKeys.layout);
    sequenceKeys.accentRead = true;
  }
  int count = 0;
  if (!Translate(event, composeKey, sequenceKeys.layout, SeenInSystem, sequenceKeys.accent, units, capacity, &count)) {
    sequenceKeys.accentRead = false;
  }
  return count;
}

// A key that reaches the application may take or leave a dead key there.
void FollowPassedKey(const KBDLLHOOKSTRUCT& event) {
  if ((event.flags & LLKHF_UP) == 0) sequenceKeys.accentRead = false;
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
