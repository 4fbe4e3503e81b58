// The table built in one go from every declaration of a file: the
// declarations are read into flat records first, sorted by their keys, and
// the prefix conflicts are found between neighbours in that order. Which
// declaration is kept and which conflicts with what is decided exactly as
// inserting them one by one in the order of the file would decide it; the
// trie is then written in one pass, each node's edges side by side in one
// block. The cost is the file's size times the logarithm of its count of
// declarations, whatever the keys share.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"
#include "table.h"

// A declaration as it was read: its key, then its result, as one stretch
// of the units, and the line it counts as declared on. Each stretch lies
// right behind the one before, so a result ends where the next key begins:
// twelve bytes, as a large file has a million of them while its text is
// still read. A file past four billion units or lines is a length error.
struct Declaration {
  uint32_t start;
  uint32_t line;
  uint32_t keyLength;
};

template <>
inline const char* ListDescription<Declaration>() { return "GrowableList<Declaration> too long"; }

struct DeclarationList {
  GrowableList<Declaration> records;
  UnitPool units;
};

// Keys and results are at least one unit long.
void AddDeclaration(DeclarationList& list, const WCHAR* key, uint64_t keyLength, const WCHAR* result,
                    uint64_t resultLength, uint64_t line);
// The same for a key and its result that are in the units from `start` on
// already, or will be there once the table is built: right behind those of
// the declaration added before.
void AddDeclarationAt(DeclarationList& list, uint64_t start, uint64_t keyLength, uint64_t resultLength,
                      uint64_t line);

// A key in sorted order: its record, its length and its first four units,
// the higher first, so that most comparisons of the sort end at one
// integer compare and the passes over the sorted keys find the lengths in
// order rather than in the records all over the heap. Once the results are
// written the records are given back: a kept key then holds the place of
// its units instead of its record, and a key that is not kept length 0.
struct SortedKey {
  uint64_t head;
  uint32_t record;
  uint32_t length;
};

// The declarations in the order of their keys and what follows from it.
// Positions are places in that order, records places in the file's.
struct TableBuild {
  DeclarationList* declarations;  // not owned until WriteTable
  uint64_t count;
  SortedKey* sorted;   // position -> record
  uint32_t* position;  // record -> position
  // Position -> the end of the stretch of keys that begin with its key.
  uint32_t* end;
  // Position -> itself when its declaration is kept, the position of the
  // kept declaration its key begins with, or noPosition.
  uint32_t* keeper;
  // Record -> whether it is kept: the passes in the order of the file read
  // it in that order, not the keepers all over the heap.
  uint8_t* kept;
  // Set once the records are gone and the sorted keys name their units.
  bool keysPlaced;
};

constexpr uint32_t noPosition = 0xFFFFFFFF;

// Sorts the declarations and decides which are kept.
void StartTableBuild(TableBuild& build, DeclarationList& declarations);

bool DeclarationKept(const TableBuild& build, uint64_t record);

// For a record that is not kept: the lines of the kept declarations it
// conflicts with that were declared before it, in the order their keys
// sort; the first `room` of them go to `lines`. Returns how many there are.
uint64_t ConflictingLines(TableBuild& build, uint64_t record, uint64_t* lines, uint64_t room);

// Writes the kept declarations into the empty table, which comes out
// packed, as PackTable leaves one, without the declarations' lines (the
// conflicts have been asked for already); gives back the build and the
// declarations.
void WriteTable(TableBuild& build, ComposeTable& table);

// Gives back the build and the declarations without writing a table.
void ReleaseTableBuild(TableBuild& build);
