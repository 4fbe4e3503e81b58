/*
 * Edits the calling thread's own keyboard state table, which Windows keeps per thread, so that
 * Shift, Ctrl and Alt in it match the key messages passed in, or are all up.
 */
#include "modifier_state.h"

#include <stdint.h>

namespace {

constexpr BYTE keyDownBit = 0x80;

struct ModifierPair {
  uint8_t left;
  uint8_t right;
  uint8_t either;  // what TranslateMessage asks about
};

const ModifierPair modifierPairs[] = {
    {VK_LSHIFT, VK_RSHIFT, VK_SHIFT},
    {VK_LCONTROL, VK_RCONTROL, VK_CONTROL},
    {VK_LMENU, VK_RMENU, VK_MENU},
};

void SetKey(BYTE* state, uint8_t key, bool down) {
  // Only the top bit changes, so the toggle bit survives: 0x81 released becomes 0x01.
  state[key] = static_cast<BYTE>(down ? state[key] | keyDownBit : state[key] & ~keyDownBit);
}

}  // namespace

void FollowModifierKey(UINT message, WPARAM virtualKey) {
  bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
  for (const ModifierPair& pair : modifierPairs) {
    if (virtualKey != pair.left && virtualKey != pair.right && virtualKey != pair.either) continue;
    BYTE state[256];
    if (!GetKeyboardState(state)) return;
    SetKey(state, static_cast<uint8_t>(virtualKey), down);
    // With both Shifts down, releasing the left leaves VK_SHIFT down, because the right still has
    // its bit.
    bool either = (state[pair.left] & keyDownBit) != 0 || (state[pair.right] & keyDownBit) != 0;
    // This code names no side, so the message alone decides and both side entries stay as they
    // were.
    if (virtualKey == pair.either) either = down;
    SetKey(state, pair.either, either);
    SetKeyboardState(state);
    return;
  }
}

void ReleaseModifierKeys() {
  BYTE state[256];
  if (!GetKeyboardState(state)) return;
  for (const ModifierPair& pair : modifierPairs) {
    SetKey(state, pair.left, false);
    SetKey(state, pair.right, false);
    SetKey(state, pair.either, false);
  }
  SetKeyboardState(state);
}
