// Lookups in the generated table, and the keysym forms that are computed
// rather than listed: characters named by their code point ("U20AC") and
// keysyms given as numbers ("0xff20"). Their limits are libxkbcommon's, which
// tests/tools/keysyms_test.cpp compares against the library itself.
#include "keysyms.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "keysym_table.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One to eight hexadecimal digits and nothing else: no sign, no space, no
// second "0x".
bool ParseHex(const char* text, uint32_t& value) {
  value = 0;
  size_t digits = 0;
  for (; text[digits] != '\0'; ++digits) {
    int digit = HexDigit(text[digits]);
    if (digit < 0 || digits == 8) return false;
    value = value << 4 | uint32_t(digit);
  }
  return digits > 0;
}

uint32_t FromTable(const char* name) {
  const KeysymName* end = kKeysymNames + kKeysymNameCount;
  const KeysymName* found = std::lower_bound(kKeysymNames, end, name, [](const KeysymName& entry, const char* key) {
    return std::strcmp(entry.name, key) < 0;
  });
  return found != end && std::strcmp(found->name, name) == 0 ? found->keysym : kNoSymbol;
}

// "U" and a code point: control characters have no such keysym, Latin-1 is
// its own keysym, everything else up to U+10FFFF lies in the Unicode block
// at 0x01000000.
uint32_t FromCodePoint(const char* digits) {
  uint32_t c = 0;
  if (!ParseHex(digits, c)) return kNoSymbol;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c > 0x10FFFF) return kNoSymbol;
  return c < 0x100 ? c : c | 0x01000000;
}

}  // namespace

uint32_t KeysymFromName(const char* name) {
  if (uint32_t keysym = FromTable(name)) return keysym;
  if (name[0] == 'U') return FromCodePoint(name + 1);
  if (name[0] == '0' && name[1] == 'x') {
    uint32_t keysym = 0;
    return ParseHex(name + 2, keysym) ? keysym : kNoSymbol;
  }
  // Old keysym databases wrote some vendor names with an underscore after
  // XF86 that the headers do not have.
  if (std::strncmp(name, "XF86_", 5) == 0) return KeysymFromName(("XF86" + std::string(name + 5)).c_str());
  return kNoSymbol;
}

uint32_t KeysymToUtf32(uint32_t keysym) {
  if (keysym >= 0x01000000 && keysym <= 0x0110FFFF) return keysym - 0x01000000;
  const KeysymCharacter* end = kKeysymCharacters + kKeysymCharacterCount;
  const KeysymCharacter* found = std::lower_bound(kKeysymCharacters, end, keysym,
                                                  [](const KeysymCharacter& entry, uint32_t key) { return entry.keysym < key; });
  return found != end && found->keysym == keysym ? found->character : 0;
}
