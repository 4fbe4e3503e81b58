// The keyboard layouts of the stand-in: which virtual key each scan code
// gives, and which characters each key types at each level. US English,
// German (QWERTZ, AltGr, dead ^ ´ `) and French (AZERTY, AltGr, dead ^ ¨ ~ `),
// for the keys the tests press.
#pragma once

#include "types.h"

namespace sim {

// Levels of a key, also the bits of LayoutKey::dead.
enum Level : uint8_t { Base = 0, Shifted = 1, AltGr = 2, ShiftedAltGr = 3 };

struct LayoutKey {
  uint8_t scanCode;
  bool extended;
  uint8_t vk;
  bool capsLock;  // Caps Lock shifts this key's two lower levels
  char16_t chars[4];
  uint8_t dead;  // bit 1 << level: that level is a dead key
};

struct LayoutTable {
  HKL id;
  bool altGr;  // right Alt is AltGr, and comes with a left Ctrl
  const LayoutKey* keys;
  size_t count;
};

// The layout with this handle; US for one the stand-in does not know.
const LayoutTable& FindLayout(HKL id);
// The key of this layout (or of the keys all layouts share) that has this
// virtual key, or null.
const LayoutKey* KeyOfVk(const LayoutTable& layout, DWORD vk);
// The virtual key a scan code gives: keypad keys follow Num Lock; 0 for a
// scan code of no key.
DWORD VkOfScan(const LayoutTable& layout, DWORD scanCode, bool extended, bool numLock);
// The key and level that type a character, or null; a dead level only
// counts when `dead` is set (a dead key types its accent with the next key).
const LayoutKey* KeyOfCharacter(const LayoutTable& layout, char16_t character, Level* level, bool dead = false);
// What a dead key's accent and the next character make, 0 when they do not
// combine.
char16_t CombineDeadKey(char16_t accent, char16_t character);

}  // namespace sim
