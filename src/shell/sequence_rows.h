// The rows of the Sequences window: every sequence of the table with its
// result, in the table's order (by sequence, unit by unit, as the trie
// keeps its edges), and the filter that narrows them. Built when the
// window opens and released when it closes; the table is only read.
#pragma once

#include <stdint.h>

#include "../compose/growable_list.h"
#include "../compose/table.h"
#include "../platform/win32.h"

// The filter field holds at most this many units.
constexpr uint64_t maxFilterLength = 255;
// Room for the count line, its NUL included.
constexpr int countTextSize = 64;

struct SequenceRow {
  uint64_t text;          // where the row's text begins in `texts`; it ends with a NUL
  uint64_t folded;        // where its sequence begins in `folded`; a NUL and its result follow
  uint64_t keysLength;    // units of the sequence
  uint64_t resultLength;  // units of the result
  uint64_t result;        // the result's number in the table
  uint64_t name;          // where its name begins in `names`
  uint64_t nameLength;    // units of its name and search words
};

// Texts are UTF-16 units, like the table's pool. Rows and shown rows are
// taken at their final size: the table has one row for each of its results.
struct SequenceRows {
  SequenceRow* rows;
  uint64_t count;
  // Each row's text: the keys as typed, a tab, the result, a tab, within a
  // configuration of several files the one it comes from and a tab, its
  // code points. Spaces, tabs and other invisible characters are written so
  // that they can be seen.
  UnitPool texts;
  // The sequences and results in upper case, for a filter that ignores
  // case.
  UnitPool folded;
  // The rows the filter lets through, in order; room for every row is
  // taken with the rows, so filtering takes no memory.
  uint64_t* shown;
  uint64_t shownCount;
  // With the names file, each result's name and search words, in upper
  // case (see AppendTextName); the name also ends the row's text.
  UnitPool names;
  // How well each row matched the filter, taken with the rows: the shown
  // rows come in the order of these, the best first.
  uint8_t* scores;
};

// Walks the table and fills `rows` (which must be empty), every row shown.
void BuildSequenceRows(const ComposeTable& table, SequenceRows& rows);
// Gives all the memory back; `rows` is empty afterwards.
void ReleaseSequenceRows(SequenceRows& rows);

// Shows the rows whose sequence or result contains the filter's text,
// ignoring case, or whose result holds the code point the filter names as
// "U+E9", "u+00e9" or "e9"; an empty filter shows every row. With names,
// also the rows where each word of the filter begins a word of the name,
// in any order, the closest names first (whole words before beginnings,
// then the fewest words of the name left over): names of the filter's words
// and at most one more come before the rows found otherwise, the rest
// after them; each group in the table's order. At most maxFilterLength
// units of the filter count.
void FilterSequenceRows(const ComposeTable& table, SequenceRows& rows, const WCHAR* filter, uint64_t length);

// The text of the shown row `index`.
const WCHAR* ShownRowText(const SequenceRows& rows, uint64_t index);

// "12 of 5000 sequences" into a buffer of countTextSize units.
void CountText(const SequenceRows& rows, WCHAR* buffer);
