#include "key_owners.h"

#include "../log/log.h"
#include "elevation.h"
#include "held_back.h"
#include "own_input.h"

HeldKey heldKeys[256];
uint8_t lastPressedKey;

namespace {

// The keys down, in the hook's view or the system's, in no order: what a
// compose press looks through instead of every key there is.
uint8_t heldList[256];
uint32_t heldCount;

bool IsDown(const HeldKey& key) { return key.owner != KeyOwner::System || key.systemDown; }

// A key's change keeps the list in step: listed while down.
void Relist(uint32_t vk) {
  HeldKey& key = heldKeys[vk];
  bool listed = key.place < heldCount && heldList[key.place] == vk;
  if (IsDown(key) == listed) return;
  if (!listed) {
    key.place = static_cast<uint8_t>(heldCount);
    heldList[heldCount++] = static_cast<uint8_t>(vk);
    return;
  }
  uint8_t last = heldList[--heldCount];
  heldList[key.place] = last;
  heldKeys[last].place = key.place;
}

uint32_t SystemCode(uint32_t place) { return place == altGrControlPlace ? VK_LCONTROL : place; }

bool AskedDown(uint32_t place) {
  return (static_cast<uint16_t>(GetAsyncKeyState(static_cast<int>(SystemCode(place)))) & 0x8000u) != 0;
}

// The system's one left Ctrl, which the hook saw go down for the other left
// Ctrl only, is that key's.
bool AskedOwnDown(uint32_t place) {
  bool leftControl = place == VK_LCONTROL || place == altGrControlPlace;
  if (leftControl && !heldKeys[place].systemDown && heldKeys[OtherLeftControl(place)].systemDown) return false;
  return AskedDown(place);
}

// Below Backspace are the mouse buttons' codes (and Ctrl+Break's), Shift,
// Ctrl and Alt have codes for either side (the hook only ever sees a side's
// own code), and Unicode keys are characters, which nothing holds.
bool IsKeyboardKey(uint32_t vk) {
  return vk >= VK_BACK && vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU && vk != VK_PACKET;
}

// The keys that change what the next key does in an application.
const uint8_t handedModifiers[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, altGrControlPlace, VK_RCONTROL,
                                   VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};
constexpr uint32_t handedModifierCount = sizeof handedModifiers;

// As it was pressed: AltGr's left Ctrl keeps its scan code 0x21D, and the
// application, like the hook, tells it from the user's.
void KeyDownEvent(INPUT& input, uint32_t vk, uint16_t scanCode, bool extended) {
  OwnKeyEvent(input, static_cast<WORD>(vk), scanCode, extended ? KEYEVENTF_EXTENDEDKEY : 0);
}

}  // namespace

void SetSystemDown(uint32_t place, bool down) {
  heldKeys[place].systemDown = down;
  Relist(place);
}

void TakeKey(const KBDLLHOOKSTRUCT& event) {
  uint32_t place = KeyPlace(event);
  HeldKey& key = heldKeys[place];
  key.owner = KeyOwner::Sequence;
  key.extended = (event.flags & LLKHF_EXTENDED) != 0;
  key.scanCode = static_cast<uint16_t>(event.scanCode);
  Relist(place);
}

void ReleaseKey(uint32_t place) {
  place &= 0xFF;
  heldKeys[place].owner = KeyOwner::System;
  Relist(place);
}

// Keys typed into a window out of reach may pass by the hook (reported):
// while one is in front, the system is asked whatever the hook saw.
bool SystemHasDown(uint32_t place) {
  place &= 0xFF;
  if (!heldKeys[place].systemDown && !OutOfReachInFront()) return false;
  SetSystemDown(place, AskedOwnDown(place));
  return heldKeys[place].systemDown;
}

void FollowSystemKey(const KBDLLHOOKSTRUCT& event) {
  uint32_t vk = event.vkCode & 0xFF;
  if (!IsKeyboardKey(vk)) return;
  uint32_t place = KeyPlace(event);
  bool down = (event.flags & LLKHF_UP) == 0;
  if (vk == VK_LCONTROL && !down) SetSystemDown(OtherLeftControl(place), false);
  SetSystemDown(place, down);
}

// Only the keys held are looked at, and none leaves the list here: a key
// the hook held that the system has down is down still. Each is asked
// about as things stood before any was: when both left Ctrls are the
// hook's and the system has its one left Ctrl down, it went there unseen
// and may be either key's, so the first asked must not take it from the
// other, whose release would then be swallowed and leave it down.
void StartSequenceKeys() {
  bool found[256];
  for (uint32_t i = 0; i < heldCount; ++i) {
    uint32_t vk = heldList[i];
    found[i] = heldKeys[vk].owner != KeyOwner::System && AskedOwnDown(vk);
  }
  for (uint32_t i = 0; i < heldCount; ++i) {
    HeldKey& key = heldKeys[heldList[i]];
    if (found[i]) {
      key.owner = KeyOwner::System;
      key.systemDown = true;
    } else if (key.owner == KeyOwner::Sequence) {
      key.owner = KeyOwner::Earlier;
    }
  }
}

void ForgetHeldKeys() {
  for (HeldKey& key : heldKeys) key = HeldKey{};
  heldCount = 0;
  lastPressedKey = 0;
}

void ReadSystemKeys() {
  ForgetHeldKeys();
  for (uint32_t vk = 1; vk < 256; ++vk) {
    if (!IsKeyboardKey(vk) || !AskedDown(vk)) continue;
    SetSystemDown(vk, true);
  }
}

bool HoldsModifiers(uint32_t composeKey) {
  for (uint8_t vk : handedModifiers) {
    if (heldKeys[vk].owner != KeyOwner::System && vk != composeKey) return true;
  }
  return false;
}

bool HandOverModifiers(const KBDLLHOOKSTRUCT& event, uint32_t composeKey) {
  INPUT events[handedModifierCount + 1];
  uint8_t places[handedModifierCount];
  uint32_t count = 0;
  for (uint8_t place : handedModifiers) {
    const HeldKey& key = heldKeys[place];
    if (key.owner == KeyOwner::System || place == composeKey) continue;
    places[count] = place;
    KeyDownEvent(events[count++], SystemCode(place), key.scanCode, key.extended);
  }
  if (count == 0) return false;
  KeyDownEvent(events[count++], event.vkCode, static_cast<uint16_t>(event.scanCode),
               (event.flags & LLKHF_EXTENDED) != 0);
  LogLine(LogLevel::Hook, "Passing the key on with the modifier keys held since the sequence.");
  // What went in is the system's now; a key that did not go in goes on
  // alone, as it came.
  UINT inserted = SendOwnInput(events, count);
  for (uint32_t i = 0; i < inserted && i + 1 < count; ++i) ReleaseKey(places[i]);
  return inserted == count;
}
