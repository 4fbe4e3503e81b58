#include "table_build.h"

namespace {

void* AllocateArray(uint64_t count, uint64_t size) {
  if (count > static_cast<uint64_t>(INT64_MAX) / 16) OnLengthError(ListDescription<Declaration>());
  return Allocate(static_cast<size_t>(count > 0 ? count * size : 1));
}

uint32_t* AllocatePositions(uint64_t count) {
  return static_cast<uint32_t*>(AllocateArray(count, sizeof(uint32_t)));
}

const uint16_t* KeyOf(const DeclarationList& list, uint32_t record) {
  return list.units.start + list.records.start[record].start;
}

uint32_t ResultLengthOf(const DeclarationList& list, uint64_t record) {
  const Declaration& d = list.records.start[record];
  uint64_t end = record + 1 < list.records.size ? list.records.start[record + 1].start : list.units.size;
  return static_cast<uint32_t>(end - d.start - d.keyLength);
}

uint64_t HeadOf(const DeclarationList& list, uint32_t record) {
  const uint16_t* key = KeyOf(list, record);
  uint32_t length = list.records.start[record].keyLength;
  uint64_t head = 0;
  for (uint32_t i = 0; i < 4; ++i) head = (head << 16) | (i < length ? key[i] : 0u);
  return head;
}

// Unsigned unit by unit; a key sorts before the longer ones it begins.
bool KeyBefore(const DeclarationList& list, uint32_t one, uint32_t other) {
  const uint16_t* a = KeyOf(list, one);
  const uint16_t* b = KeyOf(list, other);
  uint32_t lengthA = list.records.start[one].keyLength;
  uint32_t lengthB = list.records.start[other].keyLength;
  uint32_t shorter = lengthA < lengthB ? lengthA : lengthB;
  for (uint32_t i = 0; i < shorter; ++i) {
    if (a[i] != b[i]) return a[i] < b[i];
  }
  return lengthA < lengthB;
}

bool ItemBefore(const DeclarationList& list, const SortedKey& a, const SortedKey& b) {
  if (a.head != b.head) return a.head < b.head;
  return KeyBefore(list, a.record, b.record);
}

// Bottom-up merge sort of items[low, high): stable, as an item of the
// right run goes first only when it sorts strictly before. Most compares
// end at the heads. Leaves the sorted items in `items`.
void MergeItems(const DeclarationList& list, SortedKey* items, SortedKey* spare, uint64_t low, uint64_t high) {
  SortedKey* from = items;
  SortedKey* to = spare;
  for (uint64_t width = 1; width < high - low; width *= 2) {
    for (uint64_t first = low; first < high; first += 2 * width) {
      uint64_t middle = first + width < high ? first + width : high;
      uint64_t last = middle + width < high ? middle + width : high;
      uint64_t left = first, right = middle, out = first;
      while (left < middle && right < last) {
        to[out++] = ItemBefore(list, from[right], from[left]) ? from[right++] : from[left++];
      }
      while (left < middle) to[out++] = from[left++];
      while (right < last) to[out++] = from[right++];
    }
    SortedKey* swap = from;
    from = to;
    to = swap;
  }
  if (from != items) memcpy(items + low, from + low, static_cast<size_t>(high - low) * sizeof(SortedKey));
}

// Stable least significant byte first radix sort of the items by their
// heads. The counts of all eight bytes come from one read of the items; a
// byte that is the same in every head, as the high bytes of Latin text's
// units are, has them all in one place and needs no pass. The counts are
// 8 KB, more than a frame may take without a stack probe, so they are on
// the heap.
void SortHeads(SortedKey* items, SortedKey* spare, uint64_t count) {
  uint32_t* counts = static_cast<uint32_t*>(AllocateArray(8 * 256, sizeof(uint32_t)));
  memset(counts, 0, 8 * 256 * sizeof(uint32_t));
  // Heads are read as their bytes, the lowest first, as both targets store
  // them.
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&items[i].head);
    for (uint32_t b = 0; b < 8; b += 2) {
      ++counts[b * 256 + bytes[b]];
      ++counts[b * 256 + 256 + bytes[b + 1]];
    }
  }
  SortedKey* from = items;
  SortedKey* to = spare;
  for (uint32_t b = 0; b < 8; ++b) {
    uint32_t* places = counts + b * 256;
    if (places[reinterpret_cast<const uint8_t*>(&from[0].head)[b]] == count) continue;
    uint32_t sum = 0;
    for (uint32_t v = 0; v < 256; ++v) {
      uint32_t here = places[v];
      places[v] = sum;
      sum += here;
    }
    for (uint64_t i = 0; i < count; ++i) to[places[reinterpret_cast<const uint8_t*>(&from[i].head)[b]]++] = from[i];
    SortedKey* swap = from;
    from = to;
    to = swap;
  }
  if (from != items) memcpy(items, from, static_cast<size_t>(count) * sizeof(SortedKey));
  Release(counts);
}

// By their heads first; then each run of equal heads, keys that agree in
// their first four units, by their whole keys, still stable.
void SortDeclarations(TableBuild& build) {
  const DeclarationList& list = *build.declarations;
  SortedKey* items = static_cast<SortedKey*>(AllocateArray(build.count, sizeof(SortedKey)));
  SortedKey* spare = static_cast<SortedKey*>(AllocateArray(build.count, sizeof(SortedKey)));
  for (uint32_t i = 0; i < build.count; ++i) items[i] = SortedKey{HeadOf(list, i), i, list.records.start[i].keyLength};
  if (build.count > 0) SortHeads(items, spare, build.count);
  for (uint64_t low = 0; low < build.count;) {
    uint64_t high = low + 1;
    while (high < build.count && items[high].head == items[low].head) ++high;
    if (high - low > 1) MergeItems(list, items, spare, low, high);
    low = high;
  }
  build.sorted = items;
  Release(spare);
}

// The first four units come from the head, which is at hand in sorted
// order; only longer keys are looked up in the units, all over the heap.
uint16_t UnitAt(const TableBuild& build, uint64_t position, uint32_t at) {
  const SortedKey& key = build.sorted[position];
  if (at < 4) return static_cast<uint16_t>(key.head >> (48 - 16 * at));
  const DeclarationList& list = *build.declarations;
  return (build.keysPlaced ? list.units.start + key.record : KeyOf(list, key.record))[at];
}

// How many units the keys at the two positions share, up to the shorter
// one's length. Most keys are four units or shorter, and their heads then
// answer without a look at the units themselves.
uint32_t SharedUnits(const TableBuild& build, uint64_t before, uint64_t position) {
  const SortedKey& one = build.sorted[before];
  const SortedKey& other = build.sorted[position];
  uint32_t shorter = one.length < other.length ? one.length : other.length;
  uint64_t differ = one.head ^ other.head;
  uint32_t shared = differ != 0 ? static_cast<uint32_t>(__builtin_clzll(differ)) / 16 : 4;
  if (shared < 4 || shorter <= 4) return shared < shorter ? shared : shorter;
  while (shared < shorter && UnitAt(build, before, shared) == UnitAt(build, position, shared)) ++shared;
  return shared;
}

// True when the key at position `prefix` begins the one at `position`
// (or equals it).
bool Begins(const TableBuild& build, uint32_t prefix, uint32_t position) {
  uint32_t length = build.sorted[prefix].length;
  return length <= build.sorted[position].length && SharedUnits(build, prefix, position) == length;
}

// In sorted order the keys that begin with a key follow it: a stack of the
// keys that begin the current one gives each key its nearest such key (its
// parent) and the end of its own stretch. `earliest` gets the first record
// of each stretch.
void FindStretches(TableBuild& build, uint32_t* parent, uint32_t* earliest) {
  GrowableList<uint32_t> stack = {};
  for (uint64_t k = 0; k <= build.count; ++k) {
    while (stack.size > 0 && (k == build.count || !Begins(build, stack.start[stack.size - 1], static_cast<uint32_t>(k)))) {
      uint32_t top = stack.start[--stack.size];
      build.end[top] = static_cast<uint32_t>(k);
      if (stack.size > 0) {
        uint32_t& up = earliest[stack.start[stack.size - 1]];
        if (earliest[top] < up) up = earliest[top];
      }
    }
    if (k == build.count) break;
    parent[k] = stack.size > 0 ? stack.start[stack.size - 1] : noPosition;
    earliest[k] = build.sorted[k].record;
    AppendElement(stack, static_cast<uint32_t>(k));
  }
  ReleaseList(stack);
}

// Inserted one by one, a declaration is kept when nothing kept before it
// conflicts with it. That comes to: the earliest declaration of its stretch
// (it and the keys beginning with it), with no such earliest one among the
// keys it begins with, which would have been kept and have shut it out.
// `earliest` becomes `keeper`, parents going first.
void DecideKept(TableBuild& build, const uint32_t* parent, uint32_t* earliest) {
  for (uint64_t k = 0; k < build.count; ++k) {
    uint32_t up = parent[k];
    if (up != noPosition && earliest[up] != noPosition) {
      earliest[k] = earliest[up];
    } else {
      earliest[k] = earliest[k] == build.sorted[k].record ? static_cast<uint32_t>(k) : noPosition;
    }
  }
}

uint64_t LineAt(const TableBuild& build, uint64_t position) {
  return build.declarations->records.start[build.sorted[position].record].line;
}

void ReleaseArrays(TableBuild& build) {
  Release(build.sorted);
  Release(build.position);
  Release(build.end);
  Release(build.keeper);
  Release(build.kept);
}

template <typename Element>
void SetExactly(GrowableList<Element>& list, uint64_t count) {
  MoveToCapacity(list, count);
  list.size = count;
}


// Results and their units in the order of declaration, as inserting them
// would have numbered them; `number` gets each kept record's result number
// at its position. Their lines stay out of the table: its conflicts are
// reported already, and only a tree's load asks a result for its line.
// Then the trie needs no more of the records than where each kept key's
// units lie, and which are kept: the sorted keys take both, and the
// records and the marks go before the trie's arrays come. The keepers are
// not needed here at all.
void WriteResults(TableBuild& build, ComposeTable& table, uint32_t* number) {
  DeclarationList& list = *build.declarations;
  Release(build.keeper);
  build.keeper = nullptr;
  uint64_t kept = 0, units = 0;
  for (uint64_t r = 0; r < build.count; ++r) {
    if (!DeclarationKept(build, r)) continue;
    ++kept;
    units += ResultLengthOf(list, r);
  }
  SetExactly(table.results, kept);
  SetExactly(table.pool, units);
  uint64_t result = 0, offset = 0;
  for (uint64_t r = 0; r < build.count; ++r) {
    const Declaration& d = list.records.start[r];
    SortedKey& key = build.sorted[build.position[r]];
    if (!DeclarationKept(build, r)) {
      key.length = 0;
      continue;
    }
    key.record = d.start;
    uint32_t resultLength = ResultLengthOf(list, r);
    // Unit by unit: most results are one or two units, for which a block
    // copy's start-up costs more than the copy.
    const uint16_t* from = list.units.start + d.start + d.keyLength;
    for (uint32_t i = 0; i < resultLength; ++i) table.pool.start[offset + i] = from[i];
    // All the declarations' units are fewer than 2^32, these too.
    table.results.start[result] = static_cast<uint32_t>(offset);
    number[build.position[r]] = static_cast<uint32_t>(result++);
    offset += resultLength;
  }
  build.keysPlaced = true;
  ReleaseList(list.records);
  Release(build.kept);
  build.kept = nullptr;
}

// Where each node's edges go while the trie is written: the first pass
// counts them; the second gives each node its place in the block as it
// opens and counts them again as they are written there. A table built at
// once keeps no record per node: each inner edge names where its node's
// edges lie. Only the nodes of the current path take edges, so their
// places are kept by depth.
struct NodePlaces {
  uint32_t* first;  // by depth
  uint32_t* count;  // by node
  TrieEdge* block;  // null in the first pass
  uint64_t used;
  uint32_t* open;   // the nodes of the current path, by depth
};

// In the second pass a node gets its place as it opens, and the edge that
// leads to it, written just before, gets the place and the count.
void OpenNode(NodePlaces& places, uint32_t depth, uint32_t node, TrieEdge* from) {
  places.open[depth] = node;
  if (places.block != nullptr) {
    // A node of many edges has its count and index in front of them,
    // written once its edges are.
    uint32_t count = places.count[node];
    places.used += RoomForEdges(count);
    places.first[depth] = static_cast<uint32_t>(places.used - count);
    PointEdgeAt(*from, places.first[depth], count);
  }
  places.count[node] = 0;
}

// The edge for unit `at` of the key at `position`, or null in the counting
// pass, which does not look the unit up: for a long key that is a look
// into the units.
TrieEdge* AddEdge(const TableBuild& build, NodePlaces& places, uint64_t position, uint32_t at, int32_t target) {
  uint32_t index = places.count[places.open[at]]++;
  if (places.block == nullptr) return nullptr;
  TrieEdge* edge = places.block + places.first[at] + index;
  *edge = TrieEdge{target, UnitAt(build, position, at), at + 1 == build.sorted[position].length};
  return edge;
}

// Walks the kept keys in sorted order: the first time, without a block, to
// count each node's edges; the second time to write them, each node's
// edges side by side in the order the nodes open, a node's first child's
// right behind it. The path's nodes below where a key parts from the one
// before are complete; the root's node opens once, from the table's root.
void WriteEdges(TableBuild& build, NodePlaces& places, const uint32_t* number, const uint32_t* shared,
                TrieEdge& root) {
  uint32_t opened = 0;
  OpenNode(places, 0, opened++, &root);
  for (uint64_t k = 0; k < build.count; ++k) {
    uint32_t length = build.sorted[k].length;
    if (length == 0) continue;
    for (uint32_t j = shared[k]; j < length; ++j) {
      bool leaf = j + 1 == length;
      int32_t target = static_cast<int32_t>(leaf ? number[k] : opened);
      TrieEdge* edge = AddEdge(build, places, k, j, target);
      if (!leaf) OpenNode(places, j + 1, opened++, edge);
    }
  }
}

// The kept keys in sorted order share no key with each other, nor does one
// begin another: each one leaves the path of the one before where they
// part, and the nodes below that point are complete. Nodes are numbered as
// they open, so each comes after its parent.
void WriteTrie(TableBuild& build, ComposeTable& table, const uint32_t* number, uint32_t* shared) {
  uint64_t nodes = 0, kept = 0, longest = 0;
  uint64_t previous = noPosition;
  for (uint64_t k = 0; k < build.count; ++k) {
    uint32_t length = build.sorted[k].length;
    if (length == 0) continue;
    if (length > longest) longest = length;
    shared[k] = previous == noPosition ? 0 : SharedUnits(build, previous, k);
    nodes += length - shared[k] - (previous == noPosition ? 0 : 1);
    ++kept;
    previous = k;
  }
  if (kept == 0) return;
  // Edges name nodes and results, and the places of edges, in 32 bits.
  if (nodes > INT32_MAX || kept > INT32_MAX) OnLengthError(ListDescription<TrieNode>());
  NodePlaces places = {AllocatePositions(longest), AllocatePositions(nodes), nullptr, 0, AllocatePositions(longest)};
  WriteEdges(build, places, number, shared, table.root);
  uint64_t room = 0;
  for (uint64_t n = 0; n < nodes; ++n) room += RoomForEdges(places.count[n]);
  // Inner edges name the places of edges in 31 bits.
  if (room > INT32_MAX) OnLengthError(ListDescription<TrieEdge>());
  table.edgeBlock = static_cast<TrieEdge*>(AllocateArray(room, sizeof(TrieEdge)));
  places.block = table.edgeBlock;
  places.used = 0;
  WriteEdges(build, places, number, shared, table.root);
  // Nodes took their places in the order of their numbers, so a node's
  // edges lie behind the room of all the nodes before it.
  uint64_t used = 0;
  for (uint64_t n = 0; n < nodes; ++n) {
    uint32_t count = places.count[n];
    used += RoomForEdges(count);
    WriteEdgeIndex(table, used - count, count);
  }
  Release(places.first);
  Release(places.count);
  Release(places.open);
}

}  // namespace

void AddDeclarationAt(DeclarationList& list, uint64_t start, uint64_t keyLength, uint64_t resultLength,
                      uint64_t line) {
  if (keyLength >= noPosition || resultLength >= noPosition || start + keyLength + resultLength >= noPosition ||
      line >= noPosition) {
    OnLengthError(ListDescription<Declaration>());
  }
  AppendElement(list.records,
                Declaration{static_cast<uint32_t>(start), static_cast<uint32_t>(line), static_cast<uint32_t>(keyLength)});
}

void AddDeclaration(DeclarationList& list, const WCHAR* key, uint64_t keyLength, const WCHAR* result,
                    uint64_t resultLength, uint64_t line) {
  uint64_t start = list.units.size;
  AppendElements(list.units, reinterpret_cast<const uint16_t*>(key), keyLength);
  AppendElements(list.units, reinterpret_cast<const uint16_t*>(result), resultLength);
  AddDeclarationAt(list, start, keyLength, resultLength, line);
}

void StartTableBuild(TableBuild& build, DeclarationList& declarations) {
  build = TableBuild{};
  build.declarations = &declarations;
  build.count = declarations.records.size;
  if (build.count >= noPosition) OnLengthError(ListDescription<Declaration>());
  // The units' growth slack would otherwise stay through the whole build.
  TrimList(declarations.units);
  // The sort's two arrays of items are gone before the other arrays come.
  SortDeclarations(build);
  build.position = AllocatePositions(build.count);
  build.end = AllocatePositions(build.count);
  build.keeper = AllocatePositions(build.count);
  for (uint32_t k = 0; k < build.count; ++k) build.position[build.sorted[k].record] = k;
  // The parents take the place of the counts until those are needed.
  uint32_t* parent = AllocatePositions(build.count);
  FindStretches(build, parent, build.keeper);
  DecideKept(build, parent, build.keeper);
  Release(parent);
  build.kept = static_cast<uint8_t*>(AllocateArray(build.count, 1));
  for (uint32_t k = 0; k < build.count; ++k) build.kept[build.sorted[k].record] = build.keeper[k] == k ? 1 : 0;
}

bool DeclarationKept(const TableBuild& build, uint64_t record) { return build.kept[record] != 0; }

uint64_t ConflictingLines(TableBuild& build, uint64_t record, uint64_t* lines, uint64_t room) {
  uint32_t position = build.position[record];
  // A kept key begins this one: inserting would have stopped there.
  if (build.keeper[position] != noPosition) {
    if (room > 0) lines[0] = LineAt(build, build.keeper[position]);
    return 1;
  }
  // Otherwise the kept keys it begins, declared before it: its stretch is
  // read once per error that is kept, and those are at most keptErrorLimit.
  uint64_t total = 0;
  for (uint32_t k = position + 1; k < build.end[position]; ++k) {
    if (build.keeper[k] != k || build.sorted[k].record >= record) continue;
    if (total < room) lines[total] = LineAt(build, k);
    ++total;
  }
  return total;
}

void WriteTable(TableBuild& build, ComposeTable& table) {
  // Past the reports, the ends and the positions serve as scratch.
  WriteResults(build, table, build.end);
  WriteTrie(build, table, build.end, build.position);
  ReleaseTableBuild(build);
}

void ReleaseTableBuild(TableBuild& build) {
  ReleaseArrays(build);
  ReleaseList(build.declarations->records);
  ReleaseList(build.declarations->units);
  build = TableBuild{};
}
