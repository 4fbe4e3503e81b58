// The keysym table keysym_table_gen writes into the build folder
// (keysym_table.cpp): what libxkbcommon on the build machine knows of
// keysym names and the characters keysyms type.
#pragma once

#include <cstddef>
#include <cstdint>

struct KeysymName {
  const char* name;
  uint32_t keysym;
};

struct KeysymCharacter {
  uint32_t keysym;
  uint32_t character;
};

// Every name of libxkbcommon's keysym header with its keysym, sorted by
// strcmp of the names.
extern const KeysymName kKeysymNames[];
extern const size_t kKeysymNameCount;

// Every keysym up to 0xFFFF that types a character, with that character,
// sorted by keysym.
extern const KeysymCharacter kKeysymCharacters[];
extern const size_t kKeysymCharacterCount;
