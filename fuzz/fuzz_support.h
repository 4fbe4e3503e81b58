// What the fuzz targets share: one simulated process for the whole run, the
// stand-in's records emptied before each input, the report of a broken
// invariant, and the checks of a sequence table against its invariants.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "compose/table.h"

namespace fuzz {

// Prints where and what failed and aborts, which libFuzzer reports as a
// crash with the input that caused it.
[[noreturn]] void Fail(const char* file, int line, const char* condition, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                   \
  do {                                                                  \
    if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition, detail); \
  } while (0)

// Reads an input a byte or a UTF-16 unit (little-endian) at a time; past
// its end every byte reads as 0.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint16_t unit() {
    uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
  }
};

// Once per process: the private heap, and the log opened on /dev/null with
// every level on, so that the logging code runs on every input.
void StartProcess();
// Before each input: forgets what the stand-in recorded (those records grow
// with every call and would fill the memory of a long run).
void StartInput();

// Runs f, in which the process must not end: an ExitProcess (the
// out-of-memory exit among them) is reported as a failure.
void RunWithoutExit(void (*f)(void*), void* context);
template <class F>
void RunWithoutExit(F& f) {
  RunWithoutExit([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// A stored sequence's result and declaration line.
struct Stored {
  std::u16string result;
  uint64_t line;
};
using Sequences = std::map<std::u16string, Stored>;

// The lines InsertSequence must hand back for a new sequence, given what is
// stored: the stored proper prefix, if any; otherwise every stored sequence
// that the new one is a prefix of (itself included), in unsigned unit order.
// Empty when the sequence is to be added.
std::vector<uint64_t> ExpectedConflicts(const Sequences& stored, const std::u16string& sequence);

// Checks the structure of a table that only InsertSequence filled (and, when
// compacted, that CompactTable trimmed): sorted edges with targets, a tree of
// nodes, every result named by one leaf, spans that tile the pool, lines
// parallel to results (none in a table built at once). Returns every
// sequence the trie holds with its result and, while the table keeps lines,
// its line; otherwise the result's number in its place.
Sequences CheckTable(const ComposeTable& table, bool compacted);

// Walks each sequence down from the root with FindEdge, as the matcher does,
// and checks that it ends at a leaf with the same result (and line).
void CheckFinds(const ComposeTable& table, const Sequences& expected, bool withLines);

// Checks FindEdge on this node against a plain scan, for the probe unit, the
// extremes, and the units of a few edges and their neighbours.
void CheckFindEdge(const TrieNode& node, uint16_t probe);

// True when edge is the address of an inner edge inside one of the nodes.
bool IsInnerEdgeOf(const ComposeTable& table, const TrieEdge* edge);

std::string Hex(const std::u16string& units);

}  // namespace fuzz
