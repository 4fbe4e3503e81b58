// Who holds each key that is down. A key's release must go where its press
// went: to the system when the system saw the press, nowhere when the hook
// swallowed it. Otherwise the application gets a release without a press
// (the menu key's release opens a context menu) or keeps a key down that is
// long up (a Ctrl that turns every later key into a shortcut).
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

enum class KeyOwner : uint8_t {
  System = 0,    // up, or its press reached the system
  Earlier = 1,   // swallowed before the sequence now in progress began
  Sequence = 2,  // swallowed for the sequence now in progress
};

struct HeldKey {
  KeyOwner owner;
  // The system has the key down as far as the hook saw: its last event that
  // reached the system was a press. Presses the hook never saw (before
  // VELM started, on another desktop, past a hook that was gone) are read
  // from the system when they may have happened; releases it never saw
  // leave this set until the system is asked.
  bool systemDown;
  bool extended;
  uint8_t place;      // in the list of keys held, while the key is down
  uint16_t scanCode;  // of its press, to hand a modifier on as it was pressed
};

// A key's place is its virtual-key code, but for AltGr's left Ctrl: the user
// may hold the left Ctrl with AltGr, and each key has its own press and
// release, so AltGr's has the place of code 0, which no key event carries.
// The system keeps one state for the two.
constexpr uint32_t altGrControlPlace = 0;
constexpr DWORD altGrControlScan = 0x21D;

// Asked for every key event: kept inline, a call costs more than it does.
[[gnu::always_inline]] inline uint32_t KeyPlace(const KBDLLHOOKSTRUCT& event) {
  return event.vkCode == VK_LCONTROL && event.scanCode == altGrControlScan ? altGrControlPlace : event.vkCode & 0xFF;
}

inline uint32_t OtherLeftControl(uint32_t place) {
  return place == altGrControlPlace ? VK_LCONTROL : altGrControlPlace;
}

extern HeldKey heldKeys[256];
// The place of the latest physical press, 0 before the first (AltGr's Ctrl's
// place, but no key is the hook's then, so no press is taken for a repeat).
extern uint8_t lastPressedKey;

inline KeyOwner OwnerOf(uint32_t place) { return heldKeys[place & 0xFF].owner; }

// The system has the key down: its press (or a press handed on) reached it.
// Inside the hook this is the state before the event being handled. Asks
// the system only when the hook saw the key go down there, and believes a
// "no": a release the hook could not see is the only way its view is
// wrong that way round, and the system's answer mends it. While a window
// out of reach is in front, where the hook may see nothing, it asks always.
bool SystemHasDown(uint32_t place);

// The hook's view of the system's state of the key at `place`.
void SetSystemDown(uint32_t place, bool down);
// For every event about to reach the system, after it was decided. A left
// Ctrl's release lets the system's one left Ctrl go up, for both keys.
void FollowSystemKey(const KBDLLHOOKSTRUCT& event);
// The hook swallowed this press: the key is the sequence's until released.
void TakeKey(const KBDLLHOOKSTRUCT& event);
// Its release came (the key is up), or its press was handed to the system.
void ReleaseKey(uint32_t place);
// A new sequence may begin: the keys still held belong to none that is
// going on, and a key the hook holds that the system has down was pressed
// again where the hook could not see, so its release is the system's.
// Asks the system about the keys the hook holds, and only those.
void StartSequenceKeys();
// Keys auto-repeat one at a time: only the key pressed last repeats, and it
// stops once another key goes down. So a press of a key the hook holds is
// its auto-repeat only if no other key went down since; otherwise its
// release went past the hook (released on the secure desktop, or, under
// Wine, a key composed by X's input method whose release comes under
// another key) and this press is a new one. Records the press either way.
inline bool IsAutoRepeat(uint32_t place) {
  bool pressedLast = lastPressedKey == (place & 0xFF);
  lastPressedKey = static_cast<uint8_t>(place);
  return pressedLast;
}
// Every key up and its own, as at start.
void ForgetHeldKeys();
// Forgets and reads from the system which keys are down: at start-up and
// whenever keys may have gone down where the hook could not see (another
// desktop, sleep, a window out of reach, a hook installed again). Outside
// the hook: it asks about every key.
void ReadSystemKeys();

// A key about to reach the application while Shift, Ctrl, Alt or a Windows
// key that the hook swallowed is still held (pressed inside a sequence):
// the application would see the key without them. Types those modifiers and
// then the key in one SendInput call, and gives them to the system, so that
// their releases pass on. The compose key is never handed on. True when the
// key went that way and its own event is to be swallowed.
bool HandOverModifiers(const KBDLLHOOKSTRUCT& event, uint32_t composeKey);
// The hook holds one of the modifiers HandOverModifiers would hand on.
bool HoldsModifiers(uint32_t composeKey);
