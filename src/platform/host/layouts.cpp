// Layout tables, as the layouts' own key tables have them for these keys.
#include "layouts.h"

#include <stddef.h>

namespace sim {

namespace {

// Bits for the last field of a LayoutKey, one per slot of its chars. A set bit marks that slot's
// character as a dead accent, which combines with the next character instead of being typed at
// once. The German key at scan code 0x0D sets deadBase | deadShifted, 1 | 2 = 3, so both its acute
// and its grave are dead. No bit is named for ShiftedAltGr because no table here fills that slot.
constexpr uint8_t deadBase = 1 << Base;
constexpr uint8_t deadShifted = 1 << Shifted;
constexpr uint8_t deadAltGr = 1 << AltGr;

// Keys every layout has in the same place with the same characters.
const LayoutKey sharedKeys[] = {
    {0x01, false, VK_ESCAPE, false, {0x1B, 0x1B, 0, 0}, 0},
    {0x0E, false, VK_BACK, false, {0x08, 0x08, 0, 0}, 0},
    {0x0F, false, VK_TAB, false, {u'\t', u'\t', 0, 0}, 0},
    {0x1C, false, VK_RETURN, false, {u'\r', u'\r', 0, 0}, 0},
    {0x1C, true, VK_RETURN, false, {u'\r', u'\r', 0, 0}, 0},
    {0x39, false, VK_SPACE, false, {u' ', u' ', 0, 0}, 0},
    {0x1D, false, VK_LCONTROL, false, {}, 0},
    {0x1D, true, VK_RCONTROL, false, {}, 0},
    {0x2A, false, VK_LSHIFT, false, {}, 0},
    {0x36, false, VK_RSHIFT, false, {}, 0},
    {0x38, false, VK_LMENU, false, {}, 0},
    {0x38, true, VK_RMENU, false, {}, 0},
    {0x3A, false, VK_CAPITAL, false, {}, 0},
    {0x45, false, VK_NUMLOCK, false, {}, 0},
    {0x46, false, VK_SCROLL, false, {}, 0},
    {0x5B, true, VK_LWIN, false, {}, 0},
    {0x5C, true, VK_RWIN, false, {}, 0},
    {0x5D, true, VK_APPS, false, {}, 0},
    {0x3B, false, VK_F1, false, {}, 0},
    {0x3E, false, VK_F4, false, {}, 0},
    {0x44, false, VK_F10, false, {}, 0},
    {0x58, false, VK_F12, false, {}, 0},
    {0x47, true, VK_HOME, false, {}, 0},
    {0x48, true, VK_UP, false, {}, 0},
    {0x49, true, VK_PRIOR, false, {}, 0},
    {0x4B, true, VK_LEFT, false, {}, 0},
    {0x4D, true, VK_RIGHT, false, {}, 0},
    {0x4F, true, VK_END, false, {}, 0},
    {0x50, true, VK_DOWN, false, {}, 0},
    {0x51, true, VK_NEXT, false, {}, 0},
    {0x52, true, VK_INSERT, false, {}, 0},
    {0x53, true, VK_DELETE, false, {}, 0},
    {0x37, false, VK_MULTIPLY, false, {u'*', u'*', 0, 0}, 0},
    {0x4A, false, VK_SUBTRACT, false, {u'-', u'-', 0, 0}, 0},
    {0x4E, false, VK_ADD, false, {u'+', u'+', 0, 0}, 0},
    {0x35, true, VK_DIVIDE, false, {u'/', u'/', 0, 0}, 0},
};

// Keypad keys: with Num Lock on, digits; off, the keys printed under them.
struct KeypadKey {
  // Scan code without the extended prefix. The separate navigation keys send the same numbers with
  // the prefix, so the number alone does not tell 0x47 on the keypad from Home.
  uint8_t scanCode;
  uint8_t withNumLock;
  uint8_t without;
};
// VkOfScan searches this before the other tables for scan codes that are not extended. The digit
// codes are consecutive, so VK_NUMPAD0 + 7 is the code of keypad 7. The keypad's operator keys do
// not change with Num Lock and are in sharedKeys instead.
const KeypadKey keypad[] = {
    {0x47, VK_NUMPAD0 + 7, VK_HOME},  {0x48, VK_NUMPAD0 + 8, VK_UP},    {0x49, VK_NUMPAD0 + 9, VK_PRIOR},
    {0x4B, VK_NUMPAD0 + 4, VK_LEFT},  {0x4C, VK_NUMPAD0 + 5, VK_CLEAR}, {0x4D, VK_NUMPAD0 + 6, VK_RIGHT},
    {0x4F, VK_NUMPAD0 + 1, VK_END},   {0x50, VK_NUMPAD0 + 2, VK_DOWN},  {0x51, VK_NUMPAD0 + 3, VK_NEXT},
    {0x52, VK_NUMPAD0 + 0, VK_INSERT}, {0x53, VK_DECIMAL, VK_DELETE},
};

// Letters and digits use their uppercase ASCII value as virtual key code. The fourth field is true
// where Caps Lock acts like Shift, here just the letters. The AltGr slots are all 0, which matches
// the false altGr flag given to this table in layouts. Backslash and bar appear twice, at 0x2B and
// 0x56, and a search by character finds 0x2B because it comes first.
const LayoutKey usKeys[] = {
    {0x02, false, '1', false, {u'1', u'!', 0, 0}, 0},
    {0x03, false, '2', false, {u'2', u'@', 0, 0}, 0},
    {0x04, false, '3', false, {u'3', u'#', 0, 0}, 0},
    {0x05, false, '4', false, {u'4', u'$', 0, 0}, 0},
    {0x06, false, '5', false, {u'5', u'%', 0, 0}, 0},
    {0x07, false, '6', false, {u'6', u'^', 0, 0}, 0},
    {0x08, false, '7', false, {u'7', u'&', 0, 0}, 0},
    {0x09, false, '8', false, {u'8', u'*', 0, 0}, 0},
    {0x0A, false, '9', false, {u'9', u'(', 0, 0}, 0},
    {0x0B, false, '0', false, {u'0', u')', 0, 0}, 0},
    {0x0C, false, VK_OEM_MINUS, false, {u'-', u'_', 0, 0}, 0},
    {0x0D, false, VK_OEM_PLUS, false, {u'=', u'+', 0, 0}, 0},
    {0x10, false, 'Q', true, {u'q', u'Q', 0, 0}, 0},
    {0x11, false, 'W', true, {u'w', u'W', 0, 0}, 0},
    {0x12, false, 'E', true, {u'e', u'E', 0, 0}, 0},
    {0x13, false, 'R', true, {u'r', u'R', 0, 0}, 0},
    {0x14, false, 'T', true, {u't', u'T', 0, 0}, 0},
    {0x15, false, 'Y', true, {u'y', u'Y', 0, 0}, 0},
    {0x16, false, 'U', true, {u'u', u'U', 0, 0}, 0},
    {0x17, false, 'I', true, {u'i', u'I', 0, 0}, 0},
    {0x18, false, 'O', true, {u'o', u'O', 0, 0}, 0},
    {0x19, false, 'P', true, {u'p', u'P', 0, 0}, 0},
    {0x1A, false, VK_OEM_4, false, {u'[', u'{', 0, 0}, 0},
    {0x1B, false, VK_OEM_6, false, {u']', u'}', 0, 0}, 0},
    {0x1E, false, 'A', true, {u'a', u'A', 0, 0}, 0},
    {0x1F, false, 'S', true, {u's', u'S', 0, 0}, 0},
    {0x20, false, 'D', true, {u'd', u'D', 0, 0}, 0},
    {0x21, false, 'F', true, {u'f', u'F', 0, 0}, 0},
    {0x22, false, 'G', true, {u'g', u'G', 0, 0}, 0},
    {0x23, false, 'H', true, {u'h', u'H', 0, 0}, 0},
    {0x24, false, 'J', true, {u'j', u'J', 0, 0}, 0},
    {0x25, false, 'K', true, {u'k', u'K', 0, 0}, 0},
    {0x26, false, 'L', true, {u'l', u'L', 0, 0}, 0},
    {0x27, false, VK_OEM_1, false, {u';', u':', 0, 0}, 0},
    {0x28, false, VK_OEM_7, false, {u'\'', u'"', 0, 0}, 0},
    {0x29, false, VK_OEM_3, false, {u'`', u'~', 0, 0}, 0},
    {0x2B, false, VK_OEM_5, false, {u'\\', u'|', 0, 0}, 0},
    {0x2C, false, 'Z', true, {u'z', u'Z', 0, 0}, 0},
    {0x2D, false, 'X', true, {u'x', u'X', 0, 0}, 0},
    {0x2E, false, 'C', true, {u'c', u'C', 0, 0}, 0},
    {0x2F, false, 'V', true, {u'v', u'V', 0, 0}, 0},
    {0x30, false, 'B', true, {u'b', u'B', 0, 0}, 0},
    {0x31, false, 'N', true, {u'n', u'N', 0, 0}, 0},
    {0x32, false, 'M', true, {u'm', u'M', 0, 0}, 0},
    {0x33, false, VK_OEM_COMMA, false, {u',', u'<', 0, 0}, 0},
    {0x34, false, VK_OEM_PERIOD, false, {u'.', u'>', 0, 0}, 0},
    {0x35, false, VK_OEM_2, false, {u'/', u'?', 0, 0}, 0},
    {0x56, false, VK_OEM_102, false, {u'\\', u'|', 0, 0}, 0},
};

// Virtual key codes follow the layout, not the position: 0x15 is 'Z' here and 'Y' in usKeys, and
// VK_OEM_1 is u-umlaut here but the semicolon key there. A code therefore means nothing without
// its layout. The umlauts follow Caps Lock although their codes are OEM ones, while sharp s does
// not. The circumflex at 0x29 is dead at Base only, and the degree sign above it types directly.
const LayoutKey germanKeys[] = {
    {0x02, false, '1', false, {u'1', u'!', 0, 0}, 0},
    {0x03, false, '2', false, {u'2', u'"', u'\u00b2', 0}, 0},
    {0x04, false, '3', false, {u'3', u'\u00a7', u'\u00b3', 0}, 0},
    {0x05, false, '4', false, {u'4', u'$', 0, 0}, 0},
    {0x06, false, '5', false, {u'5', u'%', 0, 0}, 0},
    {0x07, false, '6', false, {u'6', u'&', 0, 0}, 0},
    {0x08, false, '7', false, {u'7', u'/', u'{', 0}, 0},
    {0x09, false, '8', false, {u'8', u'(', u'[', 0}, 0},
    {0x0A, false, '9', false, {u'9', u')', u']', 0}, 0},
    {0x0B, false, '0', false, {u'0', u'=', u'}', 0}, 0},
    {0x0C, false, VK_OEM_4, false, {u'\u00df', u'?', u'\\', 0}, 0},
    {0x0D, false, VK_OEM_6, false, {u'\u00b4', u'`', 0, 0}, deadBase | deadShifted},
    {0x10, false, 'Q', true, {u'q', u'Q', u'@', 0}, 0},
    {0x11, false, 'W', true, {u'w', u'W', 0, 0}, 0},
    {0x12, false, 'E', true, {u'e', u'E', u'\u20ac', 0}, 0},
    {0x13, false, 'R', true, {u'r', u'R', 0, 0}, 0},
    {0x14, false, 'T', true, {u't', u'T', 0, 0}, 0},
    {0x15, false, 'Z', true, {u'z', u'Z', 0, 0}, 0},
    {0x16, false, 'U', true, {u'u', u'U', 0, 0}, 0},
    {0x17, false, 'I', true, {u'i', u'I', 0, 0}, 0},
    {0x18, false, 'O', true, {u'o', u'O', 0, 0}, 0},
    {0x19, false, 'P', true, {u'p', u'P', 0, 0}, 0},
    {0x1A, false, VK_OEM_1, true, {u'\u00fc', u'\u00dc', 0, 0}, 0},
    {0x1B, false, VK_OEM_PLUS, false, {u'+', u'*', u'~', 0}, 0},
    {0x1E, false, 'A', true, {u'a', u'A', 0, 0}, 0},
    {0x1F, false, 'S', true, {u's', u'S', 0, 0}, 0},
    {0x20, false, 'D', true, {u'd', u'D', 0, 0}, 0},
    {0x21, false, 'F', true, {u'f', u'F', 0, 0}, 0},
    {0x22, false, 'G', true, {u'g', u'G', 0, 0}, 0},
    {0x23, false, 'H', true, {u'h', u'H', 0, 0}, 0},
    {0x24, false, 'J', true, {u'j', u'J', 0, 0}, 0},
    {0x25, false, 'K', true, {u'k', u'K', 0, 0}, 0},
    {0x26, false, 'L', true, {u'l', u'L', 0, 0}, 0},
    {0x27, false, VK_OEM_3, true, {u'\u00f6', u'\u00d6', 0, 0}, 0},
    {0x28, false, VK_OEM_7, true, {u'\u00e4', u'\u00c4', 0, 0}, 0},
    {0x29, false, VK_OEM_5, false, {u'^', u'\u00b0', 0, 0}, deadBase},
    {0x2B, false, VK_OEM_2, false, {u'#', u'\'', 0, 0}, 0},
    {0x2C, false, 'Y', true, {u'y', u'Y', 0, 0}, 0},
    {0x2D, false, 'X', true, {u'x', u'X', 0, 0}, 0},
    {0x2E, false, 'C', true, {u'c', u'C', 0, 0}, 0},
    {0x2F, false, 'V', true, {u'v', u'V', 0, 0}, 0},
    {0x30, false, 'B', true, {u'b', u'B', 0, 0}, 0},
    {0x31, false, 'N', true, {u'n', u'N', 0, 0}, 0},
    {0x32, false, 'M', true, {u'm', u'M', u'\u00b5', 0}, 0},
    {0x33, false, VK_OEM_COMMA, false, {u',', u';', 0, 0}, 0},
    {0x34, false, VK_OEM_PERIOD, false, {u'.', u':', 0, 0}, 0},
    {0x35, false, VK_OEM_MINUS, false, {u'-', u'_', 0, 0}, 0},
    {0x56, false, VK_OEM_102, false, {u'<', u'>', u'|', 0}, 0},
};

// The digit row types digits with Shift, and Caps Lock shifts it too.
const LayoutKey frenchKeys[] = {
    {0x02, false, '1', true, {u'&', u'1', 0, 0}, 0},
    {0x03, false, '2', true, {u'\u00e9', u'2', u'~', 0}, deadAltGr},
    {0x04, false, '3', true, {u'"', u'3', u'#', 0}, 0},
    {0x05, false, '4', true, {u'\'', u'4', u'{', 0}, 0},
    {0x06, false, '5', true, {u'(', u'5', u'[', 0}, 0},
    {0x07, false, '6', true, {u'-', u'6', u'|', 0}, 0},
    {0x08, false, '7', true, {u'\u00e8', u'7', u'`', 0}, deadAltGr},
    {0x09, false, '8', true, {u'_', u'8', u'\\', 0}, 0},
    {0x0A, false, '9', true, {u'\u00e7', u'9', u'^', 0}, 0},
    {0x0B, false, '0', true, {u'\u00e0', u'0', u'@', 0}, 0},
    {0x0C, false, VK_OEM_4, false, {u')', u'\u00b0', u']', 0}, 0},
    {0x0D, false, VK_OEM_PLUS, false, {u'=', u'+', u'}', 0}, 0},
    {0x10, false, 'A', true, {u'a', u'A', 0, 0}, 0},
    {0x11, false, 'Z', true, {u'z', u'Z', 0, 0}, 0},
    {0x12, false, 'E', true, {u'e', u'E', u'\u20ac', 0}, 0},
    {0x13, false, 'R', true, {u'r', u'R', 0, 0}, 0},
    {0x14, false, 'T', true, {u't', u'T', 0, 0}, 0},
    {0x15, false, 'Y', true, {u'y', u'Y', 0, 0}, 0},
    {0x16, false, 'U', true, {u'u', u'U', 0, 0}, 0},
    {0x17, false, 'I', true, {u'i', u'I', 0, 0}, 0},
    {0x18, false, 'O', true, {u'o', u'O', 0, 0}, 0},
    {0x19, false, 'P', true, {u'p', u'P', 0, 0}, 0},
    {0x1A, false, VK_OEM_6, false, {u'^', u'\u00a8', 0, 0}, deadBase | deadShifted},
    {0x1B, false, VK_OEM_1, false, {u'$', u'\u00a3', u'\u00a4', 0}, 0},
    {0x1E, false, 'Q', true, {u'q', u'Q', 0, 0}, 0},
    {0x1F, false, 'S', true, {u's', u'S', 0, 0}, 0},
    {0x20, false, 'D', true, {u'd', u'D', 0, 0}, 0},
    {0x21, false, 'F', true, {u'f', u'F', 0, 0}, 0},
    {0x22, false, 'G', true, {u'g', u'G', 0, 0}, 0},
    {0x23, false, 'H', true, {u'h', u'H', 0, 0}, 0},
    {0x24, false, 'J', true, {u'j', u'J', 0, 0}, 0},
    {0x25, false, 'K', true, {u'k', u'K', 0, 0}, 0},
    {0x26, false, 'L', true, {u'l', u'L', 0, 0}, 0},
    {0x27, false, 'M', true, {u'm', u'M', 0, 0}, 0},
    {0x28, false, VK_OEM_3, false, {u'\u00f9', u'%', 0, 0}, 0},
    {0x29, false, VK_OEM_7, false, {u'\u00b2', 0, 0, 0}, 0},
    {0x2B, false, VK_OEM_5, false, {u'*', u'\u00b5', 0, 0}, 0},
    {0x2C, false, 'W', true, {u'w', u'W', 0, 0}, 0},
    {0x2D, false, 'X', true, {u'x', u'X', 0, 0}, 0},
    {0x2E, false, 'C', true, {u'c', u'C', 0, 0}, 0},
    {0x2F, false, 'V', true, {u'v', u'V', 0, 0}, 0},
    {0x30, false, 'B', true, {u'b', u'B', 0, 0}, 0},
    {0x31, false, 'N', true, {u'n', u'N', 0, 0}, 0},
    {0x32, false, VK_OEM_COMMA, false, {u',', u'?', 0, 0}, 0},
    {0x33, false, VK_OEM_PERIOD, false, {u';', u'.', 0, 0}, 0},
    {0x34, false, VK_OEM_2, false, {u':', u'/', 0, 0}, 0},
    {0x35, false, VK_OEM_8, false, {u'!', u'\u00a7', 0, 0}, 0},
    {0x56, false, VK_OEM_102, false, {u'<', u'>', 0, 0}, 0},
};

// Takes the key array by reference so that n is deduced and the stored count cannot drift from the
// array when rows are added or removed.
template <size_t n>
constexpr LayoutTable Table(uintptr_t id, bool altGr, const LayoutKey (&keys)[n]) {
  // Only a pointer to the keys is stored, so the array must outlive the table; the ones used here
  // have static storage. The cast from integer to HKL is not permitted in a constant expression,
  // so a table built here cannot be a constexpr object.
  return LayoutTable{reinterpret_cast<HKL>(id), altGr, keys, n};
}

// The first entry doubles as the fallback of FindLayout, so the US layout has to stay first. The
// flag says whether the layout has AltGr levels, and KeyOfCharacter ignores those slots when it is
// false.
const LayoutTable layouts[] = {
    Table(0x04090409, false, usKeys),
    Table(0x04070407, true, germanKeys),
    Table(0x040C040C, true, frenchKeys),
};

// One accent and letter pair with the single character they produce. The accent is the character
// exactly as stored in the chars of the dead key, so the acute is U+00B4 and not an apostrophe.
struct Combination {
  char16_t accent;
  char16_t character;
  char16_t combined;
};
// Uppercase and lowercase need rows of their own, since the lookup compares exact characters. The
// accents cover the dead keys of both the German and the French table; the diaeresis and the tilde
// are dead only in the French one.
const Combination combinations[] = {
    {u'^', u'a', u'\u00e2'},      {u'^', u'e', u'\u00ea'},      {u'^', u'i', u'\u00ee'},
    {u'^', u'o', u'\u00f4'},      {u'^', u'u', u'\u00fb'},      {u'^', u'A', u'\u00c2'},
    {u'^', u'E', u'\u00ca'},      {u'^', u'I', u'\u00ce'},      {u'^', u'O', u'\u00d4'},
    {u'^', u'U', u'\u00db'},      {u'\u00b4', u'a', u'\u00e1'}, {u'\u00b4', u'e', u'\u00e9'},
    {u'\u00b4', u'i', u'\u00ed'}, {u'\u00b4', u'o', u'\u00f3'}, {u'\u00b4', u'u', u'\u00fa'},
    {u'\u00b4', u'y', u'\u00fd'}, {u'\u00b4', u'A', u'\u00c1'}, {u'\u00b4', u'E', u'\u00c9'},
    {u'\u00b4', u'O', u'\u00d3'}, {u'`', u'a', u'\u00e0'},      {u'`', u'e', u'\u00e8'},
    {u'`', u'u', u'\u00f9'},      {u'`', u'A', u'\u00c0'},      {u'`', u'E', u'\u00c8'},
    {u'\u00a8', u'a', u'\u00e4'}, {u'\u00a8', u'e', u'\u00eb'}, {u'\u00a8', u'i', u'\u00ef'},
    {u'\u00a8', u'o', u'\u00f6'}, {u'\u00a8', u'u', u'\u00fc'}, {u'~', u'a', u'\u00e3'},
    {u'~', u'n', u'\u00f1'},      {u'~', u'o', u'\u00f5'},      {u'~', u'N', u'\u00d1'},
};

// Linear search in which the first match wins, so row order decides between keys that share a
// code. VK_RETURN is in sharedKeys twice, and this finds the main Enter key, not the extended one
// on the keypad.
const LayoutKey* Find(const LayoutKey* keys, size_t count, DWORD vk) {
  for (size_t i = 0; i < count; ++i) {
    if (keys[i].vk == vk) return &keys[i];
  }
  return nullptr;
}

}  // namespace

// Compares the whole handle, so a value with only the language part, such as 0x0407, does not find
// the German table. The reference is to a static table and stays valid for the life of the
// program.
const LayoutTable& FindLayout(HKL id) {
  for (const LayoutTable& layout : layouts) {
    if (layout.id == id) return layout;
  }
  // An unknown handle gets the US layout, so callers always have a usable table but cannot tell
  // from the call alone that theirs was not found.
  return layouts[0];
}

// Looks in the layout first, then among the keys common to every layout. The result is null for a
// code in neither, which includes the Num Lock digits such as VK_NUMPAD7: they exist only in
// keypad, which is not searched here.
const LayoutKey* KeyOfVk(const LayoutTable& layout, DWORD vk) {
  const LayoutKey* key = Find(layout.keys, layout.count, vk);
  if (key != nullptr) return key;
  return Find(sharedKeys, sizeof sharedKeys / sizeof sharedKeys[0], vk);
}

// Turns a physical key into the layout's virtual key code. Scan code 0x15 gives 'Y' with the US
// table and 'Z' with the German one. Shift and AltGr play no part, since they change the character
// and not the key.
DWORD VkOfScan(const LayoutTable& layout, DWORD scanCode, bool extended, bool numLock) {
  // Extended codes must skip the keypad table, or the separate arrow keys would turn into digits.
  // Plain 0x48 gives VK_NUMPAD8 or VK_UP depending on Num Lock, while extended 0x48 falls through
  // to sharedKeys and is VK_UP either way.
  if (!extended) {
    for (const KeypadKey& key : keypad) {
      if (key.scanCode == scanCode) return numLock ? key.withNumLock : key.without;
    }
  }
  for (size_t i = 0; i < layout.count; ++i) {
    // Both parts have to match: plain 0x35 is the slash key of the US layout, while extended 0x35
    // is VK_DIVIDE from sharedKeys.
    if (layout.keys[i].scanCode == scanCode && layout.keys[i].extended == extended) return layout.keys[i].vk;
  }
  for (const LayoutKey& key : sharedKeys) {
    if (key.scanCode == scanCode && key.extended == extended) return key.vk;
  }
  // Zero is not a virtual key code, so it stands for a scan code that no table has, such as 0x3C.
  return 0;
}

// Finds the key and level that type a character, the reverse of reading chars. With dead false,
// levels that hold a dead accent are passed over; with dead true they are accepted as well, but
// ordinary levels still count. For the German circumflex this gives null in the first case and
// VK_OEM_5 at Base in the second. On null, *level is left untouched, so read it only after a
// match. The character should not be 0, because 0 marks an empty slot and would match one.
const LayoutKey* KeyOfCharacter(const LayoutTable& layout, char16_t character, Level* level, bool dead) {
  // Goes key by key and, within a key, from Base upwards. The earliest row therefore wins even if
  // a later one needs fewer modifiers: the German '+' is found at Base of 0x1B, but the French '^'
  // is found as AltGr with '9', since that row precedes the dead key at 0x1A.
  auto search = [&](const LayoutKey* keys, size_t count) -> const LayoutKey* {
    for (size_t i = 0; i < count; ++i) {
      for (uint8_t l = Base; l <= ShiftedAltGr; ++l) {
        // The levels are ordered with both AltGr ones last, so leaving the loop here skips exactly
        // those two.
        if (l >= AltGr && !layout.altGr) break;
        if (keys[i].chars[l] == character && (dead || (keys[i].dead & (1 << l)) == 0)) {
          *level = static_cast<Level>(l);
          return &keys[i];
        }
      }
    }
    return nullptr;
  };
  const LayoutKey* key = search(layout.keys, layout.count);
  // The layout has priority, so '-' on the US layout comes from the main row and not from
  // VK_SUBTRACT. Space, Tab, Enter and the like are found only in the second search.
  return key != nullptr ? key : search(sharedKeys, sizeof sharedKeys / sizeof sharedKeys[0]);
}

// Joins a pending accent with the character typed after it: '^' then 'e' gives U+00EA.
char16_t CombineDeadKey(char16_t accent, char16_t character) {
  for (const Combination& c : combinations) {
    if (c.accent == accent && c.character == character) return c.combined;
  }
  // Zero means the pair has no combined form, as with '^' then 'x'. The caller has to decide what
  // to type then.
  return 0;
}

}  // namespace sim
