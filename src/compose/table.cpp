#include "table.h"

namespace {

// A node being walked by CollectDeclarationLines: which node, and the next
// of its edges to visit.
struct WalkFrame {
  int64_t node;
  uint64_t nextEdge;
};

}  // namespace

template <>
const char* ListDescription<WalkFrame>() {
  return "GrowableList<WalkFrame> too long";
}

namespace {

// Appends an empty node and returns its number.
int32_t AppendNode(ComposeTable& table) {
  // Edges name nodes in 32 bits.
  if (table.nodes.size >= INT32_MAX) OnLengthError(ListDescription<TrieNode>());
  int32_t number = static_cast<int32_t>(table.nodes.size);
  AppendElement(table.nodes, TrieNode{});
  return number;
}

// The node's edge for `unit`, created without a target when there is none.
// Only the node's own edge list can move, never the storage of other nodes'
// edges, so an edge pointer of the caller's stays valid.
TrieEdge* EdgeFor(TrieNode& node, uint16_t unit) {
  uint64_t position = FindEdge(node, unit);
  if (position == node.edges.size || node.edges.start[position].unit != unit) {
    InsertElement(node.edges, position, TrieEdge{-1, unit, false});
  }
  return node.edges.start + position;
}

// Stores the result for the new leaf `edge` and names it from the edge.
void AddResult(ComposeTable& table, TrieEdge& edge, const WCHAR* result, uint64_t resultLength, uint64_t line) {
  uint64_t number = table.results.size;
  if (number >= INT32_MAX) OnLengthError(ListDescription<uint32_t>());
  if (table.pool.size + resultLength > UINT32_MAX) OnLengthError(ListDescription<uint16_t>());
  uint32_t offset = static_cast<uint32_t>(table.pool.size);
  ReserveMore(table.pool, resultLength);
  for (uint64_t i = 0; i < resultLength; ++i) table.pool.start[table.pool.size + i] = static_cast<uint16_t>(result[i]);
  table.pool.size += resultLength;
  AppendElement(table.results, offset);
  AppendElement(table.lines, line);
  edge.target = static_cast<int32_t>(number);
  edge.isLeaf = true;
}

// Each node on the way to a sequence just stored has one more below it.
void CountNewLeaf(ComposeTable& table, const WCHAR* sequence, uint64_t sequenceLength) {
  const TrieEdge* edge = &table.root;
  for (uint64_t i = 0; i < sequenceLength; ++i) {
    TrieNode& node = table.nodes.start[edge->target];
    ++node.leaves;
    edge = node.edges.start + FindEdge(node, static_cast<uint16_t>(sequence[i]));
  }
}

}  // namespace

LineList InsertSequence(ComposeTable& table, const WCHAR* sequence, uint64_t sequenceLength, const WCHAR* result,
                        uint64_t resultLength, uint64_t line) {
  LineList conflicts = {};
  TrieEdge* edge = &table.root;
  for (uint64_t i = 0; i < sequenceLength; ++i) {
    // A stored sequence ends here, before the new one does.
    if (edge->isLeaf) {
      CollectDeclarationLines(table, edge->target, true, conflicts);
      return conflicts;
    }
    if (edge->target == -1) edge->target = AppendNode(table);
    edge = EdgeFor(table.nodes.start[edge->target], static_cast<uint16_t>(sequence[i]));
  }
  if (edge->target == -1) {
    AddResult(table, *edge, result, resultLength, line);
    CountNewLeaf(table, sequence, sequenceLength);
  } else {
    // Either the same sequence is stored (a leaf), or longer ones go on
    // from here (an inner edge).
    CollectDeclarationLines(table, edge->target, edge->isLeaf, conflicts);
  }
  return conflicts;
}

uint64_t FindEdge(const TrieNode& node, uint16_t unit) { return FindEdgeAmong(node.edges.start, node.edges.size, unit); }

// Plain halving: a node of many edges is looked up through its index
// where it matters, and the others are short.
uint64_t FindEdgeAmong(const TrieEdge* edges, uint64_t size, uint16_t unit) {
  uint64_t low = 0, high = size;
  while (low < high) {
    uint64_t middle = low + (high - low) / 2;
    if (edges[middle].unit < unit) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

namespace {

// The result itself, or its declaration line.
uint64_t Named(const ComposeTable& table, int64_t result, bool numbers) {
  return numbers ? static_cast<uint64_t>(result) : table.lines.start[result];
}

// Walks with a stack of its own rather than by recursion: a sequence can be
// as long as the configuration file, far deeper than the thread's stack.
void CollectBelow(const ComposeTable& table, int64_t target, bool isLeaf, LineList& list, bool numbers,
                  uint64_t limit = UINT64_MAX) {
  if (limit == 0) return;
  if (isLeaf) {
    AppendElement(list, Named(table, target, numbers));
    return;
  }
  if (target == -1) return;
  GrowableList<WalkFrame> stack = {};
  AppendElement(stack, WalkFrame{target, 0});
  while (stack.size > 0 && list.size < limit) {
    WalkFrame& frame = stack.start[stack.size - 1];
    const EdgeList& edges = table.nodes.start[frame.node].edges;
    if (frame.nextEdge == edges.size) {
      --stack.size;
      continue;
    }
    const TrieEdge& edge = edges.start[frame.nextEdge];
    ++frame.nextEdge;
    if (edge.isLeaf) {
      AppendElement(list, Named(table, edge.target, numbers));
    } else if (edge.target != -1) {
      AppendElement(stack, WalkFrame{edge.target, 0});
    }
  }
  ReleaseList(stack);
}

}  // namespace

void CollectDeclarationLines(const ComposeTable& table, int64_t target, bool isLeaf, LineList& list) {
  CollectBelow(table, target, isLeaf, list, false);
}

uint64_t CollectConflictingResults(const ComposeTable& table, const WCHAR* sequence, uint64_t sequenceLength,
                                   LineList& list, uint64_t limit) {
  const TrieEdge* edge = &table.root;
  for (uint64_t i = 0; i < sequenceLength; ++i) {
    if (edge->isLeaf) {
      if (limit > 0) AppendElement(list, static_cast<uint64_t>(edge->target));
      return 1;
    }
    if (edge->target == -1) return 0;
    const TrieNode& node = table.nodes.start[edge->target];
    uint64_t position = FindEdge(node, static_cast<uint16_t>(sequence[i]));
    if (position == node.edges.size || node.edges.start[position].unit != static_cast<uint16_t>(sequence[i])) return 0;
    edge = node.edges.start + position;
  }
  CollectBelow(table, edge->target, edge->isLeaf, list, true, limit);
  if (edge->isLeaf) return 1;
  return edge->target == -1 ? 0 : table.nodes.start[edge->target].leaves;
}

// What gives way is counted first: each node that stays on the way has
// that many fewer below it and one more, a node made on the way one.
void ReplaceSequence(ComposeTable& table, const WCHAR* sequence, uint64_t sequenceLength, const WCHAR* result,
                     uint64_t resultLength, uint64_t line) {
  LineList none = {};
  uint64_t replaced = CollectConflictingResults(table, sequence, sequenceLength, none, 0);
  bool made = false;
  TrieEdge* edge = &table.root;
  for (uint64_t i = 0; i < sequenceLength; ++i) {
    // A shorter stored sequence ends here: it becomes the way on.
    if (edge->isLeaf) *edge = TrieEdge{-1, edge->unit, false};
    if (edge->target == -1) {
      edge->target = AppendNode(table);
      made = true;
    }
    TrieNode& node = table.nodes.start[edge->target];
    node.leaves = made ? 1 : node.leaves + 1 - replaced;
    edge = EdgeFor(node, static_cast<uint16_t>(sequence[i]));
  }
  // The same sequence, or longer ones below this edge, give way.
  AddResult(table, *edge, result, resultLength, line);
}

uint32_t AddSource(ComposeTable& table, const WCHAR* name) {
  uint32_t number = SourceCount(table);
  for (const WCHAR* p = name; *p != 0; ++p) AppendElement(table.sources, static_cast<uint16_t>(*p));
  AppendElement(table.sources, uint16_t{0});
  return number;
}

const uint16_t* SourceName(const ComposeTable& table, uint32_t number) {
  uint64_t at = 0;
  for (uint32_t i = 0; i < number && at < table.sources.size; ++at) {
    if (table.sources.start[at] == 0) ++i;
  }
  return at < table.sources.size ? table.sources.start + at : nullptr;
}

uint32_t SourceCount(const ComposeTable& table) {
  uint32_t count = 0;
  for (uint64_t at = 0; at < table.sources.size; ++at) count += table.sources.start[at] == 0 ? 1 : 0;
  return count;
}

void CompactTable(ComposeTable& table) {
  // The declaration lines served only the conflict reports of the load.
  // Giving their storage back before the trimmed copies below are made keeps
  // it out of the heap's peak: each copy briefly lives beside its original.
  ReleaseList(table.lines);
  // Only the node structs move; each one's edges keep their storage, so the
  // addresses of all edges stay as they were. The results, usually the
  // largest copy, come last, once the others have given their slack back.
  TrimList(table.nodes);
  TrimList(table.pool);
  TrimList(table.results);
  TrimList(table.origins);
  TrimList(table.sources);
}

namespace {

// Visits every node the root reaches, depth first, as the Sequences window
// and the matcher go: a node, then, for each of its inner edges in unit
// order, the nodes below it. Without a block it only counts their edges
// into `used`; with one it moves each node's edges to the next free place
// of the block and gives the node's own storage back. The stack grows to
// the depth of the trie and no further, so the second walk, with the same
// stack, allocates nothing.
void WalkNodes(ComposeTable& table, GrowableList<WalkFrame>& stack, TrieEdge* block, uint64_t& used) {
  if (table.root.isLeaf || table.root.target < 0) return;
  int64_t number = table.root.target;
  for (;;) {
    EdgeList& edges = table.nodes.start[number].edges;
    used += RoomForEdges(edges.size) - edges.size;
    if (block != nullptr) {
      if (edges.size > 0) memcpy(block + used, edges.start, static_cast<size_t>(edges.size) * sizeof(TrieEdge));
      Release(edges.start);
      edges = edges.size > 0 ? EdgeList{block + used, edges.size, edges.size} : EdgeList{};
    }
    used += edges.size;
    AppendElement(stack, WalkFrame{number, 0});
    number = -1;
    while (number < 0 && stack.size > 0) {
      WalkFrame& frame = stack.start[stack.size - 1];
      const EdgeList& below = table.nodes.start[frame.node].edges;
      if (frame.nextEdge == below.size) {
        --stack.size;
        continue;
      }
      const TrieEdge& edge = below.start[frame.nextEdge++];
      if (!edge.isLeaf) number = edge.target;
    }
    if (number < 0) return;
  }
}

bool InBlock(const TrieEdge* edges, const TrieEdge* block, uint64_t size) {
  return block != nullptr && edges >= block && edges < block + size;
}

// Each inner edge names its node by number until here, and from here on
// by the place of the node's edges; the node's own list points into the
// block already.
void LinkEdge(ComposeTable& table, TrieEdge& edge) {
  if (edge.isLeaf || edge.target < 0) return;
  const EdgeList& edges = table.nodes.start[edge.target].edges;
  uint64_t first = static_cast<uint64_t>(edges.start - table.edgeBlock);
  PointEdgeAt(edge, first, edges.size);
  WriteEdgeIndex(table, first, edges.size);
}

// Every edge is linked once: the root, then each node's own.
void LinkPackedEdges(ComposeTable& table) {
  LinkEdge(table, table.root);
  for (uint64_t n = 0; n < table.nodes.size; ++n) {
    const EdgeList& edges = table.nodes.start[n].edges;
    for (uint64_t i = 0; i < edges.size; ++i) LinkEdge(table, edges.start[i]);
  }
}

}  // namespace

// Edges in the order the walk visits their nodes: a node's edges side by
// side, and a chain of one-edge nodes, as long names make, in consecutive
// edges. Each node's own block is given back as soon as its edges are
// copied, so the peak is the table and one more copy of its edges; the
// node records go at the end.
void PackTable(ComposeTable& table) {
  if (table.edgeBlock != nullptr) return;
  GrowableList<WalkFrame> stack = {};
  uint64_t total = 0;
  WalkNodes(table, stack, nullptr, total);
  if (total == 0) {
    ReleaseList(stack);
    return;
  }
  // Inner edges name the places of edges in 31 bits.
  if (total > INT32_MAX) OnLengthError(ListDescription<TrieEdge>());
  TrieEdge* block = static_cast<TrieEdge*>(Allocate(static_cast<size_t>(total) * sizeof(TrieEdge)));
  uint64_t used = 0;
  WalkNodes(table, stack, block, used);
  ReleaseList(stack);
  // What no sequence reaches any more keeps no edges.
  for (uint64_t i = 0; i < table.nodes.size; ++i) {
    EdgeList& edges = table.nodes.start[i].edges;
    if (!InBlock(edges.start, block, total)) {
      Release(edges.start);
      edges = EdgeList{};
    }
  }
  table.edgeBlock = block;
  LinkPackedEdges(table);
  // Linked, the edges name each other's places: the node records served
  // the load alone, and are a large part of a tree of long names.
  ReleaseList(table.nodes);
}

void PointEdgeAt(TrieEdge& edge, uint64_t first, uint64_t count) {
  edge.target = static_cast<int32_t>(first);
  edge.indexed = count >= indexedEdges;
  edge.edgeCount = static_cast<uint16_t>(edge.indexed ? 0 : count);
}

void WriteEdgeIndex(ComposeTable& table, uint64_t first, uint64_t count) {
  if (count < indexedEdges) return;
  TrieEdge* edges = table.edgeBlock + first;
  uint32_t* room = reinterpret_cast<uint32_t*>(edges - indexSlots);
  memset(room, 0, indexSlots * sizeof(TrieEdge));
  room[0] = static_cast<uint32_t>(count);
  uint8_t* index = reinterpret_cast<uint8_t*>(edges - indexSlots + 1);
  uint32_t ascii = 0;
  for (; ascii < count && edges[ascii].unit < 128; ++ascii) index[edges[ascii].unit] = static_cast<uint8_t>(ascii + 1);
  room[1] = ascii;
}

// An ASCII unit in a node with an index takes one look; any other is
// looked for among the node's edges past its ASCII ones, which sort first:
// a wide node's search then skips the lines it would first have read.
const TrieEdge* FollowEdge(const ComposeTable& table, const TrieEdge& from, uint16_t unit) {
  if (from.isLeaf || from.target < 0) return nullptr;
  Continuations next = ContinuationsOf(table, from);
  const TrieEdge* edges = next.first;
  uint64_t count = next.count;
  uint64_t index = 0;
  if (from.indexed && unit < 128) {
    index = reinterpret_cast<const uint8_t*>(edges - indexSlots + 1)[unit];
    if (index-- == 0) return nullptr;
  } else {
    uint64_t skipped = from.indexed ? reinterpret_cast<const uint32_t*>(edges - indexSlots)[1] : 0;
    index = skipped + FindEdgeAmong(edges + skipped, count - skipped, unit);
    if (index == count) return nullptr;
  }
  const TrieEdge& edge = edges[index];
  return edge.unit == unit && edge.target >= 0 ? &edge : nullptr;
}

void ReleaseTable(ComposeTable& table) {
  ReleaseList(table.pool);
  ReleaseList(table.lines);
  ReleaseList(table.results);
  // Packed edges go with their block.
  if (table.edgeBlock == nullptr) {
    for (uint64_t i = 0; i < table.nodes.size; ++i) ReleaseList(table.nodes.start[i].edges);
  }
  ReleaseList(table.nodes);
  Release(table.edgeBlock);
  table.edgeBlock = nullptr;
  ReleaseList(table.origins);
  ReleaseList(table.sources);
  // Nothing is left for the root to lead to.
  table.root = TrieEdge{-1, 0, false};
}

void ReleaseLineList(LineList& list) { ReleaseList(list); }

// A damaged table's offsets out of order give an empty result, which ends
// the sequence, not a length past the pool.
ResultSpan ResultAt(const ComposeTable& table, uint64_t number) {
  uint32_t offset = table.results.start[number];
  uint64_t end = number + 1 < table.results.size ? table.results.start[number + 1] : table.pool.size;
  return ResultSpan{offset, end > offset ? static_cast<uint32_t>(end - offset) : 0};
}

Continuations ContinuationsOf(const ComposeTable& table, const TrieEdge& from) {
  if (from.isLeaf || from.target < 0) return Continuations{nullptr, 0};
  if (table.edgeBlock != nullptr) {
    const TrieEdge* first = table.edgeBlock + from.target;
    uint64_t count = from.indexed ? *reinterpret_cast<const uint32_t*>(first - indexSlots) : from.edgeCount;
    return Continuations{first, count};
  }
  const TrieNode& node = table.nodes.start[from.target];
  return Continuations{node.edges.start, node.edges.size};
}
