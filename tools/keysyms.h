// Keysym names and the characters their keys type, as libxkbcommon knows
// them, from a table generated on the build machine (keysym_table_gen.cpp).
// Both converters, the Linux one and velm-import.exe, look keysyms up here
// only, so they cannot read a Compose file differently.
#pragma once

#include <cstdint>

constexpr uint32_t kNoSymbol = 0;
constexpr uint32_t kMultiKey = 0xFF20;

// The keysym a name stands for, or kNoSymbol: a name of the table
// (case-sensitive), "U" and one to eight hexadecimal digits of a character,
// "0x" and one to eight hexadecimal digits of a keysym, or "XF86_" for
// "XF86". Reads the name up to its first NUL, as a C string.
uint32_t KeysymFromName(const char* name);

// The character a keysym types, 0 for none.
uint32_t KeysymToUtf32(uint32_t keysym);
