// Growable arrays of UTF-16 code units: the parser's sequence and result
// items and the error text are built in them. A small pool keeps emptied
// lists so that their buffers serve the next declaration.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"

struct UnitList {
  WCHAR* start;  // null until the first append
  uint64_t size;
  uint64_t capacity;
};

// The collected configuration errors: lines "In line N: message" + CR LF.
using ErrorList = UnitList;

void AppendUnit(UnitList& list, WCHAR unit);
// Grows the list until `more` units fit beyond its size.
void GrowForUnits(UnitList& list, uint64_t more);
// Makes room for `more` units beyond the size, so that they can be stored
// without a check each. The parser asks at every string, and the room is
// nearly always there: that check is inline.
inline void ReserveUnits(UnitList& list, uint64_t more) {
  if (list.capacity - list.size < more) GrowForUnits(list, more);
}
// Appends a NUL-terminated text without its NUL.
void AppendText(UnitList& list, const WCHAR* text);
// Appends the value's decimal digits, most significant first.
void AppendDecimal(UnitList& list, uint64_t value);
// The same with a comma between groups of three digits: 2,913.
void AppendGroupedDecimal(UnitList& list, uint64_t value);
// Gives the buffer back; the list is empty and without storage afterwards.
void ReleaseUnitList(UnitList& list);

// A stack of emptied lists kept for reuse; the lists it holds are its own.
struct UnitListPool {
  UnitList* lists;
  uint64_t count;
  uint64_t capacity;
};

// Hands out the most recently returned list, or a new empty one.
UnitList TakeUnitList(UnitListPool& pool);
// Empties the list (keeping its buffer) and keeps it for the next taker;
// the caller's copy is left empty and without storage.
void ReturnUnitList(UnitListPool& pool, UnitList& list);
// Releases every kept list and the stack itself.
void ReleaseUnitListPool(UnitListPool& pool);
