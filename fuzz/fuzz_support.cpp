/*
 * Gives fuzz targets a way to stop on a broken invariant and an independent judgement of a compose
 * table. The table checks rest on a plain map from sequence to result: CheckTable walks the trie,
 * verifies its structure and returns such a map, and CheckFinds takes one and looks each sequence
 * up again in a table. ExpectedConflicts works on the map alone, so its answer does not depend on
 * the trie code under test. StartProcess comes first, since it creates the private heap and opens
 * the log. A check that fails ends in Fail, which aborts, so later steps may rely on earlier ones
 * having held.
 */
#include "fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "app/memory.h"
#include "log/log.h"
#include "platform/host/sim.h"

namespace fuzz {

void Fail(const char* file, int line, const char* condition, const std::string& detail) {
  fprintf(stderr, "\n==fuzz== invariant broken at %s:%d: %s\n==fuzz== %s\n", file, line, condition, detail.c_str());
  fflush(stderr);
  abort();
}

void StartProcess() {
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
  FUZZ_CHECK(privateHeap != nullptr, "no private heap");
  FUZZ_CHECK(LogOpen(WIDE("/dev/null"), 15), "the log cannot be opened on /dev/null");
}

void StartInput() {
  sim::calls.clear();
  sim::writes.clear();
  sim::boxes.clear();
}

// RunToExit's -1 is taken to mean that f returned by itself; any other value is reported as the
// exit code.
void RunWithoutExit(void (*f)(void*), void* context) {
  long long code = sim::RunToExit([&] { f(context); });
  FUZZ_CHECK(code == -1, "the process ended with exit code " + std::to_string(code));
}

std::string Hex(const std::u16string& units) {
  std::string text;
  // The longest piece is a space, four digits and the terminator, 6 bytes, since a UTF-16 unit
  // never needs more than four hex digits. The units of "aB" give [0061 0042], and an empty string
  // gives [].
  char buffer[8];
  for (char16_t u : units) {
    snprintf(buffer, sizeof buffer, "%s%04X", text.empty() ? "" : " ", static_cast<unsigned>(u));
    text += buffer;
  }
  return "[" + text + "]";
}

namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

// Does no range check of its own: the result's number must be below results.size and its span
// inside the pool. CheckTable verifies all the spans before its walks read any units.
std::u16string ResultUnits(const ComposeTable& table, int64_t result) {
  ResultSpan span = ResultAt(table, result);
  return std::u16string(reinterpret_cast<const char16_t*>(table.pool.start + span.offset), span.length);
}

struct Frame {
  int64_t node;
  std::u16string path;
};

}  // namespace

std::vector<uint64_t> ExpectedConflicts(const Sequences& stored, const std::u16string& sequence) {
  for (size_t n = 1; n < sequence.size(); ++n) {
    auto found = stored.find(sequence.substr(0, n));
    if (found != stored.end()) return {found->second.line};
  }
  std::vector<uint64_t> lines;
  // In the map's order a sequence comes directly before all its extensions, so those starting with
  // it form one run from the lower bound, and the first key that differs ends it.
  for (auto it = stored.lower_bound(sequence);
       it != stored.end() && it->first.compare(0, sequence.size(), sequence) == 0; ++it) {
    lines.push_back(it->second.line);
  }
  return lines;
}

namespace {

// The checks every edge of a node's list passes, wherever the list lies:
// units strictly ascending, a target, and for a leaf a result of its own,
// which goes into `found` under its path. `where` names the list, only
// for a failure.
template <typename Where>
void CheckEdgeOf(const ComposeTable& table, const TrieEdge* edges, uint64_t i, const std::u16string& path,
                 const Where& where, bool withLines, std::vector<uint8_t>& resultSeen, Sequences& found) {
  const TrieEdge& edge = edges[i];
  // Strict order also rules out duplicate units, so no two leaves share a path and no entry in
  // found is overwritten.
  if (i > 0) FUZZ_CHECK(edges[i - 1].unit < edge.unit, "edges not strictly ascending in " + where());
  FUZZ_CHECK(edge.target >= 0, "edge without target in " + where());
  if (!edge.isLeaf) return;
  // Must come before resultSeen is indexed. Negative targets are already ruled out, so the cast
  // cannot turn one into a huge number.
  FUZZ_CHECK(static_cast<uint64_t>(edge.target) < table.results.size, "leaf beyond the results in " + where());
  FUZZ_CHECK(!resultSeen[edge.target], "result named by two leaves: " + Number(edge.target));
  resultSeen[edge.target] = 1;
  found[path] = Stored{ResultUnits(table, edge.target),
                       withLines ? table.lines.start[edge.target] : static_cast<uint64_t>(edge.target)};
}

// A packed table is walked through the places its inner edges name, as
// the matcher steps: a table built at once keeps no node records, and a
// packed tree's inner edges no longer name theirs. Each node's edges lie
// after its parent's, so a list of edges that does not lie behind the one
// it hangs below would be a cycle or a shared node.
Sequences CheckPackedTrie(const ComposeTable& table, bool withLines) {
  const uint64_t resultCount = table.results.size;
  Sequences found;
  // In an indexed root the first indexSlots places of the block hold its index, and its edges
  // begin after them.
  FUZZ_CHECK(ContinuationsOf(table, table.root).first == table.edgeBlock + (table.root.indexed ? indexSlots : 0),
             "the root's edges are not the first of the block");
  std::vector<uint8_t> resultSeen(resultCount, 0);
  struct Place {
    const TrieEdge* edge;
    std::u16string path;
  };
  // The root is itself an edge, so its list is fetched like that of any inner edge. The stack
  // keeps pointers into the table, which must not change during the walk.
  std::vector<Place> stack = {Place{&table.root, u""}};
  while (!stack.empty()) {
    Place place = std::move(stack.back());
    stack.pop_back();
    Continuations edges = ContinuationsOf(table, *place.edge);
    auto where = [&place] { return "the node after " + Hex(place.path); };
    FUZZ_CHECK(edges.count >= 1, "empty " + where());
    // Addresses must rise with each step down, so the walk ends. The root is exempt because it
    // lies in the table itself, not in the block. A node shared by two earlier edges shows up when
    // its leaves name their results a second time.
    FUZZ_CHECK(place.edge == &table.root || edges.first > place.edge, where() + " lies before its edge");
    for (uint64_t i = 0; i < edges.count; ++i) {
      const TrieEdge& edge = edges.first[i];
      std::u16string path = place.path + static_cast<char16_t>(edge.unit);
      CheckEdgeOf(table, edges.first, i, path, where, withLines, resultSeen, found);
      // The matcher's step, through a wide node's index or by search,
      // finds each edge by its unit, and nothing for the unit after it.
      FUZZ_CHECK(FollowEdge(table, *place.edge, edge.unit) == &edge, "the step by " + Hex(path) + " misses its edge");
      uint16_t after = static_cast<uint16_t>(edge.unit + 1);
      // Unit FFFF has no successor, as the sum wraps to 0, and a successor that is the next edge
      // would rightly be found. For edges 0061, 0062 and 0065 the probes are 0063 and 0066.
      if (after != 0 && (i + 1 == edges.count || edges.first[i + 1].unit != after)) {
        FUZZ_CHECK(FollowEdge(table, *place.edge, after) == nullptr, "a step past " + Hex(path) + " finds an edge");
      }
      if (!edge.isLeaf) stack.push_back(Place{&edge, path});
    }
  }
  for (uint64_t i = 0; i < resultCount; ++i) FUZZ_CHECK(resultSeen[i], "result " + Number(i) + " unreachable");
  return found;
}

}  // namespace

// Checks sizes and spans first, then picks the walk by how the table is stored: a packed edge
// block, nothing at all, or a list of nodes with their own edges.
Sequences CheckTable(const ComposeTable& table, bool compacted) {
  const uint64_t nodeCount = table.nodes.size;
  const uint64_t resultCount = table.results.size;
  FUZZ_CHECK(!table.root.isLeaf, "the root is a leaf");
  FUZZ_CHECK(table.nodes.size <= table.nodes.capacity, "nodes over capacity");
  FUZZ_CHECK(table.results.size <= table.results.capacity, "results over capacity");
  FUZZ_CHECK(table.pool.size <= table.pool.capacity, "pool over capacity");
  if (compacted) {
    FUZZ_CHECK(table.lines.size == 0 && table.lines.capacity == 0 && table.lines.start == nullptr,
               "lines left after compaction");
    FUZZ_CHECK(table.nodes.capacity == nodeCount, "nodes not trimmed");
    FUZZ_CHECK(table.results.capacity == resultCount, "results not trimmed");
    FUZZ_CHECK(table.pool.capacity == table.pool.size, "pool not trimmed");
  } else if (nodeCount == 0 && table.edgeBlock != nullptr) {
    // Built at once: its conflicts were reported before it was written.
    FUZZ_CHECK(table.lines.size == 0, "a table built at once keeps lines");
  } else {
    FUZZ_CHECK(table.lines.size == resultCount, "lines not parallel to results");
  }
  const bool withLines = table.lines.size > 0;

  // Spans tile the pool in result order.
  uint64_t offset = 0;
  // Lengths 2, 3 and 1 must have offsets 0, 2 and 5 and a pool of 6 units. This leaves no gap or
  // overlap, and no span reaches past the pool.
  for (uint64_t i = 0; i < resultCount; ++i) {
    ResultSpan span = ResultAt(table, i);
    FUZZ_CHECK(span.length >= 1, "empty result " + Number(i));
    FUZZ_CHECK(span.offset == offset, "result " + Number(i) + " does not follow the one before it");
    offset += span.length;
  }
  FUZZ_CHECK(offset == table.pool.size, "the pool holds more than the results");

  Sequences found;
  // Must precede the test for zero nodes: a table built at once has none either, yet holds
  // sequences.
  if (table.edgeBlock != nullptr) return CheckPackedTrie(table, withLines);
  if (nodeCount == 0) {
    FUZZ_CHECK(table.root.target == -1, "the root leads somewhere in a table without nodes");
    FUZZ_CHECK(resultCount == 0, "results without nodes");
    return found;
  }
  FUZZ_CHECK(table.root.target == 0, "the root does not lead to node 0");

  std::vector<uint8_t> nodeSeen(nodeCount, 0);
  std::vector<uint8_t> resultSeen(resultCount, 0);
  std::vector<Frame> stack;
  stack.push_back(Frame{0, u""});
  // No edge leads to node 0, so it is marked here; otherwise the final sweep would call it
  // unreachable.
  nodeSeen[0] = 1;
  while (!stack.empty()) {
    // Taken off the stack by value, because the pushes below may move the stack's storage while
    // where still refers to this frame.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    const EdgeList& edges = table.nodes.start[frame.node].edges;
    auto where = [&frame] { return "node " + Number(static_cast<uint64_t>(frame.node)) + " after " + Hex(frame.path); };
    FUZZ_CHECK(edges.size >= 1, "empty " + where());
    FUZZ_CHECK(edges.size <= edges.capacity, "edges over capacity in " + where());
    for (uint64_t i = 0; i < edges.size; ++i) {
      const TrieEdge& edge = edges.start[i];
      std::u16string path = frame.path + static_cast<char16_t>(edge.unit);
      CheckEdgeOf(table, edges.start, i, path, where, withLines, resultSeen, found);
      if (!edge.isLeaf) {
        // Nodes are appended when first needed, so a child always comes
        // after its parent; that also rules out cycles.
        FUZZ_CHECK(edge.target > frame.node && static_cast<uint64_t>(edge.target) < nodeCount,
                   "inner edge to node " + Number(edge.target) + " from " + where());
        // A second edge to the same node would make the trie a graph, with one node's edges
        // reached under two paths.
        FUZZ_CHECK(!nodeSeen[edge.target], "node reached twice: " + Number(edge.target));
        nodeSeen[edge.target] = 1;
        stack.push_back(Frame{edge.target, path});
      }
    }
  }
  for (uint64_t i = 0; i < nodeCount; ++i) FUZZ_CHECK(nodeSeen[i], "node " + Number(i) + " unreachable");
  for (uint64_t i = 0; i < resultCount; ++i) FUZZ_CHECK(resultSeen[i], "result " + Number(i) + " unreachable");
  return found;
}

// Pass withLines only for a table that still keeps lines; after compaction lines.start is null. An
// empty sequence in expected fails, since its walk ends at the root, which is no leaf.
void CheckFinds(const ComposeTable& table, const Sequences& expected, bool withLines) {
  for (const auto& [sequence, stored] : expected) {
    const TrieEdge* edge = &table.root;
    for (size_t i = 0; i < sequence.size(); ++i) {
      FUZZ_CHECK(!edge->isLeaf && edge->target >= 0, "walk of " + Hex(sequence) + " stops early");
      Continuations next = ContinuationsOf(table, *edge);
      uint64_t at = FindEdgeAmong(next.first, next.count, sequence[i]);
      // The search gives a lower bound, which may be the count itself or an edge with a larger
      // unit, so the index is tested before the edge is read.
      FUZZ_CHECK(at < next.count && next.first[at].unit == sequence[i],
                 "no edge for unit " + Number(i) + " of " + Hex(sequence));
      edge = next.first + at;
    }
    FUZZ_CHECK(edge->isLeaf, Hex(sequence) + " does not end at a leaf");
    FUZZ_CHECK(ResultUnits(table, edge->target) == stored.result,
               Hex(sequence) + " finds " + Hex(ResultUnits(table, edge->target)) + " instead of " +
                   Hex(stored.result));
    if (withLines) {
      FUZZ_CHECK(table.lines.start[edge->target] == stored.line,
                 Hex(sequence) + " has line " + Number(table.lines.start[edge->target]) + " instead of " +
                     Number(stored.line));
    }
  }
}

// The expected answer is the number of edges with a smaller unit: for edges 0061 and 0065, probe
// 0062 gives 1 and probe 0066 gives 2, the size. A node without edges must give 0.
void CheckFindEdge(const TrieNode& node, uint16_t probe) {
  auto check = [&node](uint16_t unit) {
    uint64_t expected = 0;
    while (expected < node.edges.size && node.edges.start[expected].unit < unit) ++expected;
    uint64_t got = FindEdge(node, unit);
    FUZZ_CHECK(got == expected, "FindEdge of " + Number(unit) + " gives " + Number(got) + ", the lower bound is " +
                                    Number(expected));
  };
  check(probe);
  check(0);
  check(0xFFFF);
  // The first, middle and last edges and their neighbours: enough to catch
  // a search that is off by one or compares signed, and cheap in wide nodes.
  if (node.edges.size == 0) return;
  // Small nodes repeat picks, which does no harm: one edge gives 0, 0, 0 and four give 0, 2, 3.
  const uint64_t picks[3] = {0, node.edges.size / 2, node.edges.size - 1};
  for (uint64_t i : picks) {
    uint16_t unit = node.edges.start[i].unit;
    check(unit);
    // Neighbours wrap at the ends of the range, 0 to FFFF and FFFF to 0, and both are valid
    // probes.
    check(static_cast<uint16_t>(unit - 1));
    check(static_cast<uint16_t>(unit + 1));
  }
}

// The pointer is only compared until it is known to lie inside a list, so it is not read before
// that. The root belongs to no node and gives false, so callers that accept it must test for it
// separately.
bool IsInnerEdgeOf(const ComposeTable& table, const TrieEdge* edge) {
  for (uint64_t n = 0; n < table.nodes.size; ++n) {
    const EdgeList& edges = table.nodes.start[n].edges;
    if (edge >= edges.start && edge < edges.start + edges.size) return !edge->isLeaf && edge->target >= 0;
  }
  return false;
}

}  // namespace fuzz
