#include "key_owners.h"

#include "../log/log.h"
#include "own_input.h"

HeldKey heldKeys[256];
uint8_t lastPressedKey;

namespace {

// The keys that change what the next key does in an application.
const uint8_t handedModifiers[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                   VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};
constexpr uint32_t handedModifierCount = sizeof handedModifiers;

void KeyDownEvent(INPUT& input, uint32_t vk, uint16_t scanCode, bool extended) {
  memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(vk);
  input.ki.wScan = static_cast<WORD>(scanCode & 0xFF);
  input.ki.dwFlags = extended ? KEYEVENTF_EXTENDEDKEY : 0;
  input.ki.dwExtraInfo = ownInputMark;
}

}  // namespace

void TakeKey(const KBDLLHOOKSTRUCT& event) {
  HeldKey& key = heldKeys[event.vkCode & 0xFF];
  key.owner = KeyOwner::Sequence;
  key.extended = (event.flags & LLKHF_EXTENDED) != 0;
  key.scanCode = static_cast<uint16_t>(event.scanCode);
}

void ReleaseKey(uint32_t vk) { heldKeys[vk & 0xFF].owner = KeyOwner::System; }

void StartSequenceKeys() {
  for (uint32_t vk = 0; vk < 256; ++vk) {
    HeldKey& key = heldKeys[vk];
    if (key.owner == KeyOwner::System) continue;
    // The hook believes it holds the key, yet the system has it down: a
    // press reached the system where the hook could not see (another
    // desktop, an elevated window), so the release is the system's too.
    if (SystemHasDown(vk)) {
      key.owner = KeyOwner::System;
    } else if (key.owner == KeyOwner::Sequence) {
      key.owner = KeyOwner::Earlier;
    }
  }
}

void ForgetHeldKeys() {
  for (HeldKey& key : heldKeys) key = HeldKey{};
  lastPressedKey = 0;
}

bool HoldsModifiers(uint32_t composeKey) {
  for (uint8_t vk : handedModifiers) {
    if (heldKeys[vk].owner != KeyOwner::System && vk != composeKey) return true;
  }
  return false;
}

bool HandOverModifiers(const KBDLLHOOKSTRUCT& event, uint32_t composeKey) {
  INPUT events[handedModifierCount + 1];
  uint32_t count = 0;
  for (uint8_t vk : handedModifiers) {
    const HeldKey& key = heldKeys[vk];
    if (key.owner != KeyOwner::System && vk != composeKey) KeyDownEvent(events[count++], vk, key.scanCode, key.extended);
  }
  if (count == 0) return false;
  KeyDownEvent(events[count++], event.vkCode, static_cast<uint16_t>(event.scanCode),
               (event.flags & LLKHF_EXTENDED) != 0);
  LogLine(LogLevel::Hook, "Passing the key on with the modifier keys held since the sequence.");
  // What went in is the system's now; a key that did not go in goes on
  // alone, as it came.
  UINT inserted = SendInput(count, events, sizeof(INPUT));
  for (uint32_t i = 0; i < inserted && i + 1 < count; ++i) ReleaseKey(events[i].ki.wVk);
  return inserted == count;
}
