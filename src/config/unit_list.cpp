#include "unit_list.h"

#include "../app/memory.h"

namespace {

// The most units, and the most pooled lists, whose storage can still be
// asked for in one block: a byte count that fits a signed 64-bit value.
constexpr uint64_t maxUnits = static_cast<uint64_t>(INT64_MAX) / sizeof(WCHAR);
constexpr uint64_t maxPooledLists = static_cast<uint64_t>(INT64_MAX) / sizeof(UnitList);

// The capacity after growing a full array of `size` elements: the old size
// plus the larger of the old size and 1. A list that cannot grow any further
// is a length error, which ends the process rather than wrap around to a
// small buffer; `description` names the list in the log.
uint64_t GrownCapacity(uint64_t size, uint64_t limit, const char* description) {
  uint64_t step = size > 0 ? size : 1;
  if (size > limit || step > limit - size) OnLengthError(description);
  return size + step;
}

void MoveTo(UnitList& list, uint64_t capacity) {
  WCHAR* units = AllocateUnits(static_cast<int64_t>(capacity));
  if (list.size > 0) memcpy(units, list.start, list.size * sizeof(WCHAR));
  Release(list.start);
  list.start = units;
  list.capacity = capacity;
}

void Grow(UnitList& list) { MoveTo(list, GrownCapacity(list.size, maxUnits, "UnitList too long")); }

void GrowPool(UnitListPool& pool) {
  uint64_t capacity = GrownCapacity(pool.count, maxPooledLists, "UnitListPool too long");
  UnitList* lists = static_cast<UnitList*>(Allocate(capacity * sizeof(UnitList)));
  if (pool.count > 0) memcpy(lists, pool.lists, pool.count * sizeof(UnitList));
  Release(pool.lists);
  pool.lists = lists;
  pool.capacity = capacity;
}

}  // namespace

void GrowForUnits(UnitList& list, uint64_t more) {
  uint64_t capacity = list.capacity > 0 ? list.capacity : 1;
  while (capacity - list.size < more) capacity = GrownCapacity(capacity, maxUnits, "UnitList too long");
  MoveTo(list, capacity);
}

void AppendUnit(UnitList& list, WCHAR unit) {
  if (list.size == list.capacity) Grow(list);
  list.start[list.size] = unit;
  ++list.size;
}

void AppendText(UnitList& list, const WCHAR* text) {
  for (const WCHAR* p = text; *p != 0; ++p) AppendUnit(list, *p);
}

void AppendDecimal(UnitList& list, uint64_t value) {
  WCHAR digits[20];
  int count = 0;
  do {
    digits[count] = static_cast<WCHAR>(WIDE('0') + value % 10);
    ++count;
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    --count;
    AppendUnit(list, digits[count]);
  }
}

void AppendGroupedDecimal(UnitList& list, uint64_t value) {
  WCHAR digits[27];
  int count = 0;
  do {
    if (count % 4 == 3) digits[count++] = WIDE(',');
    digits[count++] = static_cast<WCHAR>(WIDE('0') + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) AppendUnit(list, digits[--count]);
}

void ReleaseUnitList(UnitList& list) {
  Release(list.start);
  list = UnitList{};
}

UnitList TakeUnitList(UnitListPool& pool) {
  if (pool.count == 0) return UnitList{};
  --pool.count;
  return pool.lists[pool.count];
}

void ReturnUnitList(UnitListPool& pool, UnitList& list) {
  if (pool.count == pool.capacity) GrowPool(pool);
  list.size = 0;
  pool.lists[pool.count] = list;
  ++pool.count;
  list = UnitList{};
}

void ReleaseUnitListPool(UnitListPool& pool) {
  for (uint64_t i = 0; i < pool.count; ++i) Release(pool.lists[i].start);
  Release(pool.lists);
  pool = UnitListPool{};
}
