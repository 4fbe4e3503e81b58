// The growable arrays that hold the sequence table: a start, a size and a
// capacity, grown by doubling from one element. A list that would outgrow
// what one heap block can hold is a length error, which ends the process
// through the out-of-memory exit rather than wrap around to a small buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "../app/memory.h"
#include "../platform/win32.h"

template <typename Element>
struct GrowableList {
  Element* start;  // null while the list has no storage
  uint64_t size;
  uint64_t capacity;
};

// What a length error calls the list. Each element type kept in a
// GrowableList gives its own, next to the type (a missing one fails to link).
template <typename Element>
const char* ListDescription();

// The most elements whose storage can be asked for in one block: a byte
// count that still fits a signed 64-bit value.
template <typename Element>
constexpr uint64_t MaxListElements() {
  return static_cast<uint64_t>(INT64_MAX) / sizeof(Element);
}

// The capacity that holds `needed` elements, doubling from the current one
// (or from one element for a list without storage).
template <typename Element>
uint64_t GrownCapacity(const GrowableList<Element>& list, uint64_t needed) {
  constexpr uint64_t limit = MaxListElements<Element>();
  if (needed > limit) OnLengthError(ListDescription<Element>());
  uint64_t capacity = list.capacity > 0 ? list.capacity : 1;
  while (capacity < needed) {
    if (capacity > limit / 2) OnLengthError(ListDescription<Element>());
    capacity *= 2;
  }
  return capacity;
}

// Moves the elements into a new block of `capacity` elements (at least the
// size) and releases the old one. Elements are moved as bytes: every element
// type here is a plain struct.
template <typename Element>
void MoveToCapacity(GrowableList<Element>& list, uint64_t capacity) {
  Element* elements = nullptr;
  if (capacity > 0) elements = static_cast<Element*>(Allocate(static_cast<size_t>(capacity) * sizeof(Element)));
  if (list.size > 0) memcpy(elements, list.start, static_cast<size_t>(list.size) * sizeof(Element));
  Release(list.start);
  list.start = elements;
  list.capacity = capacity;
}

// Makes room for `count` more elements.
template <typename Element>
void ReserveMore(GrowableList<Element>& list, uint64_t count) {
  constexpr uint64_t limit = MaxListElements<Element>();
  if (list.size > limit || count > limit - list.size) OnLengthError(ListDescription<Element>());
  uint64_t needed = list.size + count;
  if (needed > list.capacity) MoveToCapacity(list, GrownCapacity(list, needed));
}

template <typename Element>
void AppendElement(GrowableList<Element>& list, const Element& element) {
  ReserveMore(list, 1);
  list.start[list.size] = element;
  ++list.size;
}

template <typename Element>
void AppendElements(GrowableList<Element>& list, const Element* elements, uint64_t count) {
  if (count == 0) return;
  ReserveMore(list, count);
  memcpy(list.start + list.size, elements, static_cast<size_t>(count) * sizeof(Element));
  list.size += count;
}

// Inserts at `position` (at most the size); the elements from there on move
// up by one place.
template <typename Element>
void InsertElement(GrowableList<Element>& list, uint64_t position, const Element& element) {
  ReserveMore(list, 1);
  Element* at = list.start + position;
  memmove(at + 1, at, static_cast<size_t>(list.size - position) * sizeof(Element));
  *at = element;
  ++list.size;
}

// Shrinks the storage to exactly the size; an empty list keeps none.
template <typename Element>
void TrimList(GrowableList<Element>& list) {
  if (list.capacity > list.size) MoveToCapacity(list, list.size);
}

template <typename Element>
void ReleaseList(GrowableList<Element>& list) {
  Release(list.start);
  list = GrowableList<Element>{};
}
