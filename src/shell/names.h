// The names of characters and emoji sequences, for the Sequences window:
// the file "velm-names.bin" beside the program, made at build time from the
// Unicode data. Read when the window opens and given back when it closes;
// the file comes from outside, so every part of it is checked when it is
// read, and a file that fails any check is not used at all.
#pragma once

#include <stdint.h>

#include "../compose/table.h"
#include "../config/config_text.h"

struct NameStore {
  ConfigText file;  // the whole file; empty while there are no names
  uint32_t rangeCount;
  uint32_t blockCount;
  uint64_t blockOffsets;  // where the blocks' offsets begin
};

// The names of the open window; empty while it is closed.
extern NameStore nameStore;

// Reads the file beside the program; without it, or with a damaged one,
// the store stays empty and false comes back.
bool LoadNames(NameStore& store);
// Takes `file` (read whole) when every check holds, else releases it.
bool TakeNames(NameStore& store, ConfigText& file);
void ReleaseNames(NameStore& store);

// Appends the name of the text `units` to `list`: the emoji sequence's name
// when the whole text is one, else its characters' names joined by " + ",
// then a unit 1 and the search words that are not shown. Appends nothing
// without names.
void AppendTextName(const NameStore& store, UnitPool& list, const uint16_t* units, uint64_t length);

// The code point at units[at], a surrogate pair joined; `at` moves past it.
// A lone surrogate is a code point of its own.
uint32_t NextCodePoint(const uint16_t* units, uint64_t length, uint64_t& at);
