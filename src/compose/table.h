// The sequence table: the compose key and every compose sequence, stored as
// a trie over UTF-16 code units, with the results' units in one shared pool.
// Edges name nodes and results by number, so growing the lists while loading
// breaks no link; once compacted and packed the table is read-only and the
// addresses of its edges stay valid until it is released.
#pragma once

#include <stdint.h>

#include "../platform/win32.h"
#include "growable_list.h"

struct TrieEdge {
  // -1 for none; a result's number for a leaf; for an inner edge its node's
  // number while the table is loaded, and once it is packed the place of
  // that node's edges in the block, so that a step reads no node record.
  int32_t target;
  uint16_t unit;  // selects this edge within its node
  uint16_t isLeaf : 1;
  // Packed: the node of the inner edge has indexedEdges edges or more. The
  // indexSlots edges' room before its edges holds their count and how many
  // of them are ASCII, 32 bits each, then a byte per ASCII unit, its edge's
  // place plus one, or 0 for none.
  uint16_t indexed : 1;
  // Packed and not indexed: how many edges the inner edge's node has.
  uint16_t edgeCount : 14;
};

constexpr uint32_t indexedEdges = 32;
constexpr uint32_t indexSlots = 1 + 128 / 8;

// The room a node of `count` edges takes in the block of a packed table.
inline uint64_t RoomForEdges(uint64_t count) { return count >= indexedEdges ? count + indexSlots : count; }

struct TrieNode {
  // Sorted by unit, ascending and unsigned, no two of the same unit.
  GrowableList<TrieEdge> edges;
  // The stored sequences below: a conflict with all of them is counted
  // without walking them.
  uint64_t leaves;
};

using EdgeList = GrowableList<TrieEdge>;
using NodeList = GrowableList<TrieNode>;
// Where each result's units begin in the pool. Results are numbered in the
// order their units were added, each right behind the one before, so a
// result ends where the next begins and the last at the pool's end: four
// bytes a result. A pool of four billion units or more is a length error.
using ResultList = GrowableList<uint32_t>;
// Declaration line numbers: the table's `lines` and the conflict lists that
// InsertSequence hands back.
using LineList = GrowableList<uint64_t>;
using UnitPool = GrowableList<uint16_t>;
using OriginList = GrowableList<uint32_t>;

template <>
inline const char* ListDescription<TrieEdge>() { return "GrowableList<TrieEdge> too long"; }
template <>
inline const char* ListDescription<TrieNode>() { return "GrowableList<TrieNode> too long"; }
template <>
inline const char* ListDescription<uint64_t>() { return "GrowableList<uint64_t> too long"; }
template <>
inline const char* ListDescription<uint16_t>() { return "GrowableList<uint16_t> too long"; }
template <>
inline const char* ListDescription<uint32_t>() { return "GrowableList<uint32_t> too long"; }

static_assert(sizeof(TrieEdge) == 8, "eight edges to a cache line");

// The longest trigger of code point entry, in units.
constexpr uint8_t maxTriggerLength = 4;
// The hint's pause when the configuration names none.
constexpr uint32_t defaultHintDelay = 600;

// A ComposeTable as it is declared, with these initialisers, is the new,
// empty table; they are constants, so a global one needs no start-up code.
struct ComposeTable {
  uint32_t composeKey = 0;  // virtual-key code; 0 while none is defined
  bool beepOff = false;     // a failed sequence ends without the error beep
  NodeList nodes = {};  // while loading a tree of files; given back by PackTable
  ResultList results = {};
  // Parallel to results while a tree of files loads; dropped by CompactTable.
  LineList lines = {};
  UnitPool pool = {};   // the units of all results, in insertion order, no terminator
  TrieEdge root = {-1, 0, false};  // leads to node 0 once a sequence is stored
  // Filled only when the configuration includes other files, and kept after
  // compacting, for the Sequences window. `origins`: which file declared
  // each result, by its number in `sources`, parallel to results.
  // `sources`: the name of every file the load read, in reading order, each
  // ended by a NUL; the first is the configuration file itself.
  OriginList origins = {};
  UnitPool sources = {};
  // Set by PackTable: the one block that holds every node's edges, which
  // then own no storage of their own.
  TrieEdge* edgeBlock = nullptr;
  // The keys that begin code point entry where no sequence goes on, as
  // the configuration declares them; none (length 0) switches it off.
  uint16_t codePointTrigger[maxTriggerLength] = {};
  uint8_t codePointTriggerLength = 0;
  // The pause inside a sequence after which the hint shows, in
  // milliseconds; 0 shows none.
  uint32_t hintDelay = defaultHintDelay;
};

// Where a result's units lie in the pool.
struct ResultSpan {
  uint32_t offset;
  uint32_t length;
};
ResultSpan ResultAt(const ComposeTable& table, uint64_t number);

// Adds the sequence with its result, declared on `line`, unless it equals a
// stored sequence, is a proper prefix of one or has one as a proper prefix.
// Returns the caller's list of the conflicting declarations' lines: empty
// when the sequence was added; otherwise the table is exactly as before.
// Both texts are at least one unit long; the result is copied.
LineList InsertSequence(ComposeTable& table, const WCHAR* sequence, uint64_t sequenceLength, const WCHAR* result,
                        uint64_t resultLength, uint64_t line);

// The index of the node's first edge whose unit is not below `unit`
// (unsigned), or the number of edges when there is none. The edge matches
// when it exists and its unit equals `unit`.
uint64_t FindEdge(const TrieNode& node, uint16_t unit);
// The same among `count` sorted edges from `edges` on.
uint64_t FindEdgeAmong(const TrieEdge* edges, uint64_t count, uint16_t unit);

// The edges that go on from `from`, in ascending unit order: `count` of
// them from `first`; none when `from` is a leaf or leads nowhere.
struct Continuations {
  const TrieEdge* first;
  uint64_t count;
};
Continuations ContinuationsOf(const ComposeTable& table, const TrieEdge& from);

template <>
inline const char* ListDescription<Continuations>() { return "GrowableList<Continuations> too long"; }

// Appends the declaration lines of every result reachable through an edge
// with this target and leaf flag, in ascending unit order, depth first.
void CollectDeclarationLines(const ComposeTable& table, int64_t target, bool isLeaf, LineList& list);

// Appends to `list` the numbers of the first `limit` stored results whose
// sequences conflict with this one (equal to it, a proper prefix of it, or
// having it as a proper prefix), in the order InsertSequence names their
// lines, and returns how many there are in all. Changes nothing.
uint64_t CollectConflictingResults(const ComposeTable& table, const WCHAR* sequence, uint64_t sequenceLength,
                                   LineList& list, uint64_t limit);

// Stores the sequence whatever it conflicts with: the stored sequences that
// CollectConflictingResults names can no longer be reached. Their results
// stay in the pool unused, and the nodes below them stay allocated.
void ReplaceSequence(ComposeTable& table, const WCHAR* sequence, uint64_t sequenceLength, const WCHAR* result,
                     uint64_t resultLength, uint64_t line);

// Appends a file's name (the NUL is added) to `sources` and returns its
// number, which `origins` refers to.
uint32_t AddSource(ComposeTable& table, const WCHAR* name);
// The name of source `number`, NUL-terminated, or null when there is none.
const uint16_t* SourceName(const ComposeTable& table, uint32_t number);
// How many names `sources` holds.
uint32_t SourceCount(const ComposeTable& table);

// Drops `lines` and trims nodes, results and pool to their exact sizes; each
// node's edges keep their storage, so edge addresses do not change.
void CompactTable(ComposeTable& table);

// Moves the edges of every node that the root reaches into one block, each
// node's edges side by side and a node's first child's right behind it, so
// that a walk down a sequence reads neighbouring memory and the table is a
// few heap blocks whatever its size. A node of many edges gets its count
// and its index in front of them. The node records are given back, with
// the edges of those no sequence reaches any more (those ReplaceSequence
// cut off). Edge addresses change; for a compacted table, before it is
// published.
void PackTable(ComposeTable& table);

// Gives the edge, which leads to a node whose `count` edges lie in the
// block from `first` on, their place, and their count or the mark that
// they have an index.
void PointEdgeAt(TrieEdge& edge, uint64_t first, uint64_t count);
// Writes the count and index of a node of many edges, once its edges are
// in the block from `first` on, in the room left in front of them; a node
// of fewer has none.
void WriteEdgeIndex(ComposeTable& table, uint64_t first, uint64_t count);

// The edge that `unit` follows from `from`, or null when there is none or
// it has no target: what the matcher steps by. A published table is
// packed, so a step reads the edges the edge names.
const TrieEdge* FollowEdge(const ComposeTable& table, const TrieEdge& from, uint16_t unit);

// Releases everything the table holds.
void ReleaseTable(ComposeTable& table);

// Releases a list that InsertSequence returned.
void ReleaseLineList(LineList& list);
