/*
 * Checks the sequence trie from its first insertion to its release. Insert adds declarations and
 * returns the lines they conflict with, Lookup and ResultOf step through the trie, and Snapshot,
 * Shape and ExpectInvariants judge the table as a whole. The stages run in a fixed order: insert,
 * compact, pack, release. Declaration lines last until compaction and node records until packing,
 * so helpers that read them must run earlier. Out-of-memory paths run under sim::RunToExit, which
 * gives -1 when the call returns without ending the process, and the fixture compares heap block
 * counts at the end.
 */
#include <stdint.h>
#include <string.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "app/memory.h"
#include "compose/table.h"
#include "log/log.h"
#include "support/program.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The two leak-checker calls work as a pair, so each call with true needs a later one with false
// on the same thread.
void IgnoreLeaks(bool ignore) { ignore ? __lsan_disable() : __lsan_enable(); }
#else
void IgnoreLeaks(bool) {}
#endif

using Lines = std::vector<uint64_t>;

// Inserts and hands back the conflict lines as a vector, releasing the list.
Lines Insert(ComposeTable& table, const std::u16string& sequence, const std::u16string& result, uint64_t line) {
  LineList conflicts = InsertSequence(table, sequence.data(), sequence.size(), result.data(), result.size(), line);
  // The lines are copied out before the release, because the list owns its storage.
  Lines lines(conflicts.start, conflicts.start + conflicts.size);
  ReleaseLineList(conflicts);
  return lines;
}

// Walks the trie the way the matcher does; the result's units, or nothing
// when the sequence is not stored as a whole.
bool Lookup(const ComposeTable& table, const std::u16string& sequence, std::u16string* result) {
  const TrieEdge* edge = &table.root;
  for (char16_t unit : sequence) {
    edge = FollowEdge(table, *edge, unit);
    if (edge == nullptr) return false;
  }
  // Ending on an inner edge means the sequence is just the beginning of longer ones, which does
  // not count as stored. The caller's result is left untouched on failure.
  if (!edge->isLeaf) return false;
  ResultSpan span = ResultAt(table, edge->target);
  result->assign(table.pool.start + span.offset, table.pool.start + span.offset + span.length);
  return true;
}

// A missing sequence fails the test but does not stop it; the caller then gets an empty string.
std::u16string ResultOf(const ComposeTable& table, const std::u16string& sequence) {
  std::u16string result;
  EXPECT_TRUE(Lookup(table, sequence, &result)) << "not stored: " << sim::Utf8(sequence);
  return result;
}

std::u16string Units(const TrieNode& node) {
  std::u16string units;
  for (uint64_t i = 0; i < node.edges.size; ++i) units += static_cast<char16_t>(node.edges.start[i].unit);
  return units;
}

template <typename Element>
std::string Bytes(const GrowableList<Element>& list) {
  // The list's own header goes in first, so a moved block or a changed capacity shows up even when
  // the elements are equal. An empty list may have a null start, so its elements are not read.
  std::string bytes(reinterpret_cast<const char*>(&list), sizeof list);
  if (list.size > 0) bytes.append(reinterpret_cast<const char*>(list.start), list.size * sizeof(Element));
  return bytes;
}

// Every byte the table holds: its own fields (storage addresses and
// capacities included), the used part of each list and each node's edges.
std::string Snapshot(const ComposeTable& table) {
  // Taking the fields one at a time keeps padding between the table's members out of the
  // comparison.
  std::string bytes(reinterpret_cast<const char*>(&table.composeKey), sizeof table.composeKey);
  bytes += Bytes(table.nodes) + Bytes(table.results) + Bytes(table.lines) + Bytes(table.pool);
  // An edge has no padding: all its bytes are its fields.
  bytes.append(reinterpret_cast<const char*>(&table.root), sizeof table.root);
  // The bytes of the node list hold just the header of each edge list. The edges lie in blocks of
  // their own and have to be added separately.
  for (uint64_t i = 0; i < table.nodes.size; ++i) bytes += Bytes(table.nodes.start[i].edges);
  return bytes;
}

// The same shape and content without storage addresses: two tables built
// by the same calls compare equal.
std::string Shape(const ComposeTable& table) {
  std::ostringstream shape;
  shape << table.composeKey << " root " << table.root.target << "\n";
  for (uint64_t i = 0; i < table.nodes.size; ++i) {
    const EdgeList& edges = table.nodes.start[i].edges;
    // Capacities are part of the shape, so an insertion that is refused but has already reserved
    // room would still make two tables differ.
    shape << "node " << i << " cap " << edges.capacity << ":";
    for (uint64_t e = 0; e < edges.size; ++e) {
      shape << " " << edges.start[e].unit << (edges.start[e].isLeaf ? ">r" : ">n") << edges.start[e].target;
    }
    shape << "\n";
  }
  // Reads one declaration line for each result, so the table must not have been compacted yet.
  for (uint64_t i = 0; i < table.results.size; ++i) {
    shape << "result " << ResultAt(table, i).offset << "+" << ResultAt(table, i).length << " line "
          << table.lines.start[i] << "\n";
  }
  shape << "pool " << sim::Utf8(std::u16string(table.pool.start, table.pool.start + table.pool.size)) << " caps "
        << table.nodes.capacity << " " << table.results.capacity << " " << table.lines.capacity << " "
        << table.pool.capacity;
  return shape.str();
}

// The invariants of a table that only InsertSequence has filled.
void ExpectInvariants(const ComposeTable& table) {
  EXPECT_FALSE(table.root.isLeaf);
  EXPECT_EQ(table.root.target, table.nodes.size > 0 ? 0 : -1);
  std::vector<int> nodeParents(table.nodes.size, 0);
  std::vector<int> resultLeaves(table.results.size, 0);
  // The root edge lies outside the node list, so its link to node 0 is counted by hand. Without
  // this, node 0 would seem to have no parent.
  if (table.nodes.size > 0) nodeParents[0] = 1;
  for (uint64_t i = 0; i < table.nodes.size; ++i) {
    const EdgeList& edges = table.nodes.start[i].edges;
    EXPECT_GE(edges.size, 1u) << "node " << i;
    for (uint64_t e = 0; e < edges.size; ++e) {
      const TrieEdge& edge = edges.start[e];
      if (e > 0) {
        EXPECT_LT(edges.start[e - 1].unit, edge.unit) << "node " << i;
      }
      // The range checks are fatal because the target is used as an index just below.
      ASSERT_GE(edge.target, 0);
      if (edge.isLeaf) {
        ASSERT_LT(static_cast<uint64_t>(edge.target), table.results.size);
        ++resultLeaves[edge.target];
      } else {
        ASSERT_LT(static_cast<uint64_t>(edge.target), table.nodes.size);
        ++nodeParents[edge.target];
      }
    }
  }
  // With exactly one edge leading to each node and each result, no two sequences share a result
  // and no node is left over. Replacing a sequence can cut nodes off, so this does not hold for
  // such tables.
  for (int parents : nodeParents) EXPECT_EQ(parents, 1);
  for (int leaves : resultLeaves) EXPECT_EQ(leaves, 1);
  // Results must follow one another in the pool without gaps or overlap. For "xy" and then "z" the
  // offsets are 0 and 2, and the sum of the lengths, 3, is the pool's size.
  uint64_t offset = 0;
  for (uint64_t i = 0; i < table.results.size; ++i) {
    EXPECT_EQ(ResultAt(table, i).offset, offset);
    EXPECT_GE(ResultAt(table, i).length, 1u);
    offset += ResultAt(table, i).length;
  }
  EXPECT_EQ(table.pool.size, offset);
  EXPECT_EQ(table.lines.size, table.results.size);
}

// Gives each test an empty table on a new private heap and checks that the table returns all its
// blocks.
class TableTest : public ProgramTest {
 protected:
  void SetUp() override {
    // The base class goes first, since it resets the simulation and clears privateHeap. The count
    // is taken last, so the new heap's starting state is the baseline.
    ProgramTest::SetUp();
    privateHeap = HeapCreate(0, 0, 0);
    heapBefore = sim::heap.blocksInUse;
  }
  void TearDown() override {
    // Also runs for tests that have released the table themselves, so releasing it a second time
    // must do no harm.
    ReleaseTable(table);
    EXPECT_EQ(sim::heap.blocksInUse, heapBefore) << "the table left heap blocks behind";
    ProgramTest::TearDown();
  }
  void ExpectOutOfMemoryExit(long long code) {
    EXPECT_EQ(code, 3);
    // Expects exactly one box, so a test that provokes several exits must clear or reset the boxes
    // between them.
    ASSERT_EQ(sim::boxes.size(), 1u);
    EXPECT_EQ(sim::boxes[0].text, u"Out of memory, program will terminate.");
    EXPECT_EQ(sim::boxes[0].type, MB_ICONERROR);
  }

  ComposeTable table;
  // Belongs to the heap made in SetUp. A test that resets the simulation must take the count again
  // before it ends, or TearDown compares against the wrong baseline.
  int64_t heapBefore = 0;
};

TEST_F(TableTest, NewTableIsEmptyWithARootThatLeadsNowhere) {
  EXPECT_EQ(table.composeKey, 0u);
  EXPECT_EQ(table.nodes.start, nullptr);
  EXPECT_EQ(table.nodes.size + table.nodes.capacity, 0u);
  EXPECT_EQ(table.results.size + table.results.capacity + table.lines.size + table.lines.capacity, 0u);
  EXPECT_EQ(table.pool.start, nullptr);
  EXPECT_EQ(table.pool.size + table.pool.capacity, 0u);
  // A target of -1 means there is no node behind the edge yet. The first insertion changes it to
  // 0.
  EXPECT_EQ(table.root.target, -1);
  EXPECT_EQ(table.root.unit, 0u);
  EXPECT_FALSE(table.root.isLeaf);
  std::u16string result;
  EXPECT_FALSE(Lookup(table, u"a", &result));
}

TEST_F(TableTest, FirstInsertionCreatesNodeZeroAndResultZero) {
  EXPECT_EQ(Insert(table, u"a", u"æ", 4), Lines{});
  EXPECT_EQ(table.root.target, 0);
  ASSERT_EQ(table.nodes.size, 1u);
  ASSERT_EQ(table.nodes.start[0].edges.size, 1u);
  // The same number 0 appears as a node for the root and as a result for this edge: isLeaf decides
  // which list a target indexes.
  const TrieEdge& edge = table.nodes.start[0].edges.start[0];
  EXPECT_EQ(edge.unit, u'a');
  EXPECT_TRUE(edge.isLeaf);
  EXPECT_EQ(edge.target, 0);
  ASSERT_EQ(table.results.size, 1u);
  EXPECT_EQ(ResultAt(table, 0).offset, 0u);
  EXPECT_EQ(ResultAt(table, 0).length, 1u);
  ASSERT_EQ(table.lines.size, 1u);
  EXPECT_EQ(table.lines.start[0], 4u);
  EXPECT_EQ(ResultOf(table, u"a"), u"æ");
}

// One row: the declarations in order, each with the lines it must conflict
// with (none when it is to be added), then what the whole table must show.
struct Declaration {
  std::u16string sequence;
  std::u16string result;
  uint64_t line;
  // The order counts as well: the list is compared element by element.
  Lines conflicts;
};
struct InsertionCase {
  const char* why;
  std::vector<Declaration> declarations;
  std::u16string rootUnits;  // the edges of node 0, in list order
};

const InsertionCase insertionCases[] = {
    {"one-unit sequences are kept in unit order, results in insertion order",
     {{u"b", u"B", 1, {}}, {u"a", u"A", 2, {}}},
     u"ab"},
    {"sequences that merely begin alike live side by side",
     {{u"ab", u"1", 1, {}}, {u"ac", u"2", 2, {}}},
     u"a"},
    {"the same sequence again names the first declaration",
     {{u"ab", u"1", 3, {}}, {u"ab", u"2", 7, {3}}},
     u"a"},
    {"a stored sequence that is a proper prefix of the new one",
     {{u"ab", u"1", 3, {}}, {u"abc", u"2", 8, {3}}},
     u"a"},
    {"a new sequence that is a proper prefix: lines in unit order, not line order",
     {{u"abd", u"1", 3, {}}, {u"abc", u"2", 4, {}}, {u"ab", u"3", 9, {4, 3}}},
     u"a"},
    {"two conflicts declared on one line are not merged",
     {{u"ab", u"1", 5, {}}, {u"ac", u"2", 5, {}}, {u"a", u"3", 6, {5, 5}}},
     u"a"},
    {"a prefix conflict several levels up collects the whole subtree depth first",
     {{u"xaz", u"1", 1, {}}, {u"xb", u"2", 2, {}}, {u"xay", u"3", 3, {}}, {u"x", u"4", 4, {3, 1, 2}}},
     u"x"},
    {"a conflict with a one-unit stored sequence from a longer one",
     {{u"q", u"1", 10, {}}, {u"qqq", u"2", 11, {10}}, {u"q", u"3", 12, {10}}},
     u"q"},
    {"units at and above 0x8000 sort after smaller ones: unsigned comparison",
     {{u"\xFFFF", u"1", 1, {}},
      {u"\x8000", u"2", 2, {}},
      {u"\x7FFF", u"3", 3, {}},
      {u"\xD83D\xDE00", u"😀", 4, {}},
      {u"A", u"4", 5, {}},
      {std::u16string(1, u'\0'), u"5", 6, {}}},
     std::u16string(u"\x0000" u"A\x7FFF\x8000\xD83D\xFFFF", 6)},
};

TEST_F(TableTest, InsertionCases) {
  for (const InsertionCase& c : insertionCases) {
    SCOPED_TRACE(c.why);
    // A fresh table for each row, so the line numbers of one row cannot conflict with those of
    // another.
    ComposeTable local;
    std::map<std::u16string, std::u16string> stored;
    for (const Declaration& d : c.declarations) {
      SCOPED_TRACE("inserting " + sim::Utf8(d.sequence));
      // Taken before each insertion, because a refused one must leave contents, addresses and
      // capacities exactly as they were.
      std::string before = Snapshot(local);
      int64_t blocks = sim::heap.blocksInUse;
      EXPECT_EQ(Insert(local, d.sequence, d.result, d.line), d.conflicts);
      if (d.conflicts.empty()) {
        stored[d.sequence] = d.result;
      } else {
        EXPECT_EQ(Snapshot(local), before) << "a refused insertion changed the table";
        // The conflict list has been released by now, so an unchanged count also shows that the
        // refused attempt kept no block.
        EXPECT_EQ(sim::heap.blocksInUse, blocks);
      }
    }
    ExpectInvariants(local);
    ASSERT_GE(local.nodes.size, 1u);
    EXPECT_EQ(Units(local.nodes.start[0]), c.rootUnits);
    EXPECT_EQ(local.results.size, stored.size());
    for (const auto& [sequence, result] : stored) EXPECT_EQ(ResultOf(local, sequence), result);
    ReleaseTable(local);
  }
}

TEST_F(TableTest, ResultNumbersFollowInsertionOrder) {
  Insert(table, u"b", u"B", 1);
  Insert(table, u"a", u"A", 2);
  const EdgeList& edges = table.nodes.start[0].edges;
  ASSERT_EQ(edges.size, 2u);
  EXPECT_EQ(edges.start[0].unit, u'a');
  // "b" came first and owns result 0, "a" owns result 1. Edges are sorted by unit while results
  // keep their numbers, so the targets run 1, 0.
  EXPECT_EQ(edges.start[0].target, 1);
  EXPECT_EQ(edges.start[1].unit, u'b');
  EXPECT_EQ(edges.start[1].target, 0);
}

TEST_F(TableTest, SiblingsShareTheNodeAfterTheirCommonUnit) {
  Insert(table, u"ab", u"1", 1);
  Insert(table, u"ac", u"2", 2);
  ASSERT_EQ(table.nodes.size, 2u);
  const TrieEdge& a = table.nodes.start[0].edges.start[0];
  EXPECT_FALSE(a.isLeaf);
  // Node 0 holds the shared a, node 1 holds b and c. The second insertion adds an edge to node 1
  // and no further node.
  ASSERT_EQ(a.target, 1);
  EXPECT_EQ(Units(table.nodes.start[1]), u"bc");
}

TEST_F(TableTest, ResultsTileThePoolInInsertionOrder) {
  Insert(table, u"a", u"xy", 1);
  Insert(table, u"b", u"z", 2);
  ASSERT_EQ(table.results.size, 2u);
  EXPECT_EQ(ResultAt(table, 0).offset, 0u);
  EXPECT_EQ(ResultAt(table, 0).length, 2u);
  EXPECT_EQ(ResultAt(table, 1).offset, 2u);
  EXPECT_EQ(ResultAt(table, 1).length, 1u);
  EXPECT_EQ(std::u16string(table.pool.start, table.pool.start + table.pool.size), u"xyz");
}

TEST_F(TableTest, RefusedInsertionLeavesNoTraceForLaterInsertions) {
  // The comparison table gets the same accepted declarations but never sees the refused ones.
  ComposeTable without;
  Insert(without, u"ab", u"1", 1);
  Insert(without, u"b", u"2", 3);
  Insert(table, u"ab", u"1", 1);
  EXPECT_EQ(Insert(table, u"a", u"refused", 2), Lines{1});
  EXPECT_EQ(Insert(table, u"abc", u"refused", 2), Lines{1});
  Insert(table, u"b", u"2", 3);
  EXPECT_EQ(Shape(table), Shape(without));
  ReleaseTable(without);
}

// A model of the prefix rule: which stored declarations a new sequence
// collides with, in the order the table must report them.
Lines ModelConflicts(const std::map<std::u16string, uint64_t>& stored, const std::u16string& sequence) {
  // No stored sequence begins another, so at most one prefix can match and the first hit is the
  // whole answer. The full length is tried too, which covers a repeated sequence.
  for (size_t length = 1; length <= sequence.size(); ++length) {
    auto found = stored.find(sequence.substr(0, length));
    if (found != stored.end()) return {found->second};
  }
  Lines lines;
  for (auto it = stored.upper_bound(sequence); it != stored.end() && it->first.starts_with(sequence); ++it) {
    lines.push_back(it->second);
  }
  return lines;
}

TEST_F(TableTest, RandomDeclarationsFollowThePrefixRule) {
  // Seven units and at most five per sequence make prefixes collide often. The units on both sides
  // of 0x8000 would expose a signed comparison.
  const char16_t alphabet[] = {u'a', u'b', u'c', 0x7FFF, 0x8000, 0xDC00, 0xFFFF};
  std::mt19937 random(1234);
  std::map<std::u16string, uint64_t> lines;
  std::map<std::u16string, std::u16string> results;
  for (uint64_t line = 1; line <= 3000; ++line) {
    std::u16string sequence(1 + random() % 5, u'a');
    for (char16_t& unit : sequence) unit = alphabet[random() % 7];
    std::u16string result = u"r";
    // Results are two to four units long, so wrong pool offsets cannot hide behind equal lengths.
    result.append(1 + random() % 3, static_cast<char16_t>(u'0' + line % 10));
    Lines expected = ModelConflicts(lines, sequence);
    // A snapshot copies the entire table, so it is made just for insertions expected to be
    // refused.
    std::string before = expected.empty() ? "" : Snapshot(table);
    ASSERT_EQ(Insert(table, sequence, result, line), expected) << "line " << line;
    if (expected.empty()) {
      lines[sequence] = line;
      results[sequence] = result;
    } else {
      ASSERT_EQ(Snapshot(table), before);
    }
  }
  ExpectInvariants(table);
  for (const auto& [sequence, result] : results) EXPECT_EQ(ResultOf(table, sequence), result);
}

// The position is that of the first edge whose unit is not smaller than the one asked for. For
// 0x7FFF the units 2, 5 and 9 are smaller, so the answer is 3, where 0x8000 stands. A caller must
// still compare the unit it finds there.
TEST_F(TableTest, FindEdgeIsALowerBoundUnderUnsignedComparison) {
  const std::u16string units = u"\x0002\x0005\x0009\x8000\xFFFF";
  for (char16_t unit : units) Insert(table, std::u16string(1, unit), u"r", 1);
  const TrieNode& node = table.nodes.start[0];
  ASSERT_EQ(Units(node), units);
  struct Case {
    uint16_t unit;
    uint64_t position;
  } cases[] = {
      {0x0000, 0}, {0x0002, 0}, {0x0003, 1}, {0x0005, 1}, {0x0006, 2}, {0x0009, 2},
      {0x7FFF, 3}, {0x8000, 3}, {0x8001, 4}, {0xFFFE, 4}, {0xFFFF, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(FindEdge(node, c.unit), c.position) << "unit " << c.unit;
  Insert(table, u"\x0001", u"r", 1);
  // The new smallest unit goes to the front and shifts the others, so 0xFFFF moves from 4 to 5.
  EXPECT_EQ(FindEdge(table.nodes.start[0], 0xFFFF), 5u);

  ComposeTable wide;
  Insert(wide, u"\x0009", u"r", 1);
  EXPECT_EQ(FindEdge(wide.nodes.start[0], 0xFFFF), 1u) << "past the end when every unit is smaller";
  EXPECT_EQ(FindEdge(TrieNode{}, 0x41), 0u) << "an empty node";
  ReleaseTable(wide);
}

TEST_F(TableTest, CollectDeclarationLinesOfLeavesAndEmptyTargets) {
  Insert(table, u"ab", u"1", 7);
  Insert(table, u"ac", u"2", 8);
  LineList list = {};
  // A target of -1 on an inner edge stands for no node and adds nothing.
  CollectDeclarationLines(table, -1, false, list);
  EXPECT_EQ(list.size, 0u);
  CollectDeclarationLines(table, 1, true, list);
  CollectDeclarationLines(table, 0, false, list);
  EXPECT_EQ(Lines(list.start, list.start + list.size), (Lines{8, 7, 8})) << "appends after what the list holds";
  ReleaseLineList(list);
}

TEST_F(TableTest, PrefixOfAVeryLongSequenceIsRefusedWithoutExhaustingTheStack) {
  // Far deeper than a thread's stack would allow a frame per unit.
  const std::u16string longest(1000000, u'a');
  EXPECT_EQ(Insert(table, longest, u"r", 2), Lines{});
  EXPECT_EQ(Insert(table, u"aa", u"r", 3), Lines{2});
  EXPECT_EQ(Insert(table, longest + u"a", u"r", 4), Lines{2});
  // The two refused insertions must not have added nodes.
  EXPECT_EQ(table.nodes.size, longest.size());
}

TEST_F(TableTest, CompactOfAnEmptyTableChangesNothing) {
  std::string before = Snapshot(table);
  uint64_t allocations = sim::heap.allocCalls;
  CompactTable(table);
  EXPECT_EQ(Snapshot(table), before);
  EXPECT_EQ(sim::heap.allocCalls, allocations);
}

TEST_F(TableTest, CompactTrimsToSizeDropsLinesAndKeepsEdgeAddresses) {
  std::map<std::u16string, std::u16string> stored;
  for (int i = 0; i < 37; ++i) {
    // Each pair of i % 5 and i / 5 occurs once and both units are always present, so no two of the
    // 37 sequences conflict.
    std::u16string sequence = {static_cast<char16_t>(u'a' + i % 5), static_cast<char16_t>(u'a' + i / 5)};
    std::u16string result(1 + i % 4, static_cast<char16_t>(0x3B1 + i));
    ASSERT_EQ(Insert(table, sequence, result, i + 1), Lines{});
    stored[sequence] = result;
  }
  // Checks that there is spare room in all three lists first; otherwise the trimming tested below
  // would have nothing to do.
  ASSERT_GT(table.nodes.capacity, table.nodes.size);
  ASSERT_GT(table.results.capacity, table.results.size);
  ASSERT_GT(table.pool.capacity, table.pool.size);
  // Copies the edge list headers, since compaction may move the node records they are stored in.
  std::vector<EdgeList> edgesBefore;
  for (uint64_t i = 0; i < table.nodes.size; ++i) edgesBefore.push_back(table.nodes.start[i].edges);
  uint64_t nodes = table.nodes.size;
  uint64_t results = table.results.size;
  uint64_t units = table.pool.size;

  CompactTable(table);

  EXPECT_EQ(table.lines.start, nullptr);
  EXPECT_EQ(table.lines.size, 0u);
  EXPECT_EQ(table.lines.capacity, 0u);
  EXPECT_EQ(table.nodes.size, nodes);
  EXPECT_EQ(table.nodes.capacity, nodes);
  EXPECT_EQ(table.results.size, results);
  EXPECT_EQ(table.results.capacity, results);
  EXPECT_EQ(table.pool.size, units);
  EXPECT_EQ(table.pool.capacity, units);
  for (uint64_t i = 0; i < nodes; ++i) {
    const EdgeList& edges = table.nodes.start[i].edges;
    // Node records may move, but their edges stay in place with their spare room. Anything that
    // holds a pointer to an edge may rely on this.
    EXPECT_EQ(edges.start, edgesBefore[i].start) << "node " << i << " edges moved";
    EXPECT_EQ(edges.size, edgesBefore[i].size);
    EXPECT_EQ(edges.capacity, edgesBefore[i].capacity) << "node " << i << " edges trimmed";
  }
  for (const auto& [sequence, result] : stored) EXPECT_EQ(ResultOf(table, sequence), result);
}

TEST_F(TableTest, CompactOfAnExactlyFullTableAllocatesNothing) {
  Insert(table, u"a", u"x", 1);
  Insert(table, u"b", u"y", 1);  // nodes 1 of 1, results 2 of 2, pool 2 of 2
  void* nodes = table.nodes.start;
  uint64_t allocations = sim::heap.allocCalls;
  CompactTable(table);
  // Lists without spare room keep their blocks, so there is nothing to copy. The declaration lines
  // are dropped all the same.
  EXPECT_EQ(sim::heap.allocCalls, allocations);
  EXPECT_EQ(table.nodes.start, nodes);
  EXPECT_EQ(table.lines.capacity, 0u);
}

TEST_F(TableTest, ReleaseLeavesNoHeapBlocksBeforeOrAfterCompacting) {
  for (int round = 0; round < 2; ++round) {
    ComposeTable local;
    local.composeKey = 0x14;
    for (int i = 0; i < 50; ++i) {
      // The second unit differs for each i, so all fifty sequences are accepted. The later "k"
      // begins every one of them and is refused with a long conflict list.
      std::u16string sequence = {u'k', static_cast<char16_t>(0xD800 + i * 7), static_cast<char16_t>(u'0' + i % 3)};
      Insert(local, sequence, u"result", i);
    }
    Insert(local, u"k", u"refused", 99);
    // The first round releases a table that still has lines and spare room, the second one a
    // compacted table.
    if (round == 1) CompactTable(local);
    ReleaseTable(local);
    EXPECT_EQ(sim::heap.blocksInUse, heapBefore) << "round " << round;
    EXPECT_EQ(local.nodes.start, nullptr);
    EXPECT_EQ(local.root.target, -1);
  }
}

// Growth past what one block can hold must end the process, never wrap
// around to a small buffer. The storage below is never touched: the check
// comes before any allocation or copy.
TEST_F(TableTest, ListsThatWouldOutgrowTheLargestBlockRunOutOfMemory) {
  static uint64_t dummy[1];
  const uint64_t limit = MaxListElements<uint64_t>();
  // Sizes and capacities here are claims that no storage backs. At 2^61 elements of 8 bytes,
  // doubling asks for 2^65 bytes, which wraps to 0. In the batch case 10 + (UINT64_MAX - 5) wraps
  // to 4, which looks as if it fits in 16. The check has to see through both before it does any
  // arithmetic on bytes.
  struct Case {
    const char* why;
    uint64_t size;
    uint64_t capacity;
    uint64_t more;
  } cases[] = {
      {"full at the limit", limit, limit, 1},
      {"doubling would pass the limit", limit / 2 + 1, limit / 2 + 1, 1},
      {"doubling would wrap the byte count to zero", uint64_t{1} << 61, uint64_t{1} << 61, 1},
      {"a batch whose end wraps around", 10, 16, UINT64_MAX - 5},
      {"a batch beyond the limit", 0, 0, limit + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sim::boxes.clear();
    uint64_t allocations = sim::heap.allocCalls;
    // The list borrows a static array, so it must never be released or grown for real.
    LineList list = {dummy, c.size, c.capacity};
    ExpectOutOfMemoryExit(sim::RunToExit([&] { ReserveMore(list, c.more); }));
    EXPECT_EQ(sim::heap.allocCalls, allocations) << "asked the heap for a block it can never give";
    EXPECT_EQ(list.start, dummy);
  }
}

// A list at its limit, asked for one more element. Nothing is touched: the
// length check comes first.
template <typename Element>
long long GrowPastTheLimit() {
  static Element storage[1];
  // Static storage lets the lambda below use the list without a capture, and each element type
  // gets its own copy. It is filled again on each call.
  static GrowableList<Element> list;
  list = {storage, MaxListElements<Element>(), MaxListElements<Element>()};
  return sim::RunToExit([] { ReserveMore(list, 1); });
}

// The log says which list was asked to grow too far, before the box that
// ends the process.
TEST_F(TableTest, LengthErrorNamesTheListBeforeTheOutOfMemoryBox) {
  struct Row {
    const char* description;
    long long (*grow)();
  };
  const Row rows[] = {
      {"GrowableList<TrieEdge> too long", GrowPastTheLimit<TrieEdge>},
      {"GrowableList<TrieNode> too long", GrowPastTheLimit<TrieNode>},
      {"GrowableList<uint32_t> too long", GrowPastTheLimit<uint32_t>},
      {"GrowableList<uint64_t> too long", GrowPastTheLimit<uint64_t>},
      {"GrowableList<uint16_t> too long", GrowPastTheLimit<uint16_t>},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    // Starts again for each row, so the log and the boxes hold just what this row causes. The
    // framework's own TearDown later closes the last round.
    TearDown();
    SetUp();
    ASSERT_TRUE(LogOpen(u"velm.log", 15));
    ExpectOutOfMemoryExit(row.grow());
    // The order is part of the check: the list's name is logged first, then the box, then the
    // exit.
    EXPECT_EQ(LinesOf(Log()), (std::vector<std::string>{
                                  std::string("[ERROR] Attempted to throw std::length_error: ") + row.description,
                                  "[ERROR] Message box: Out of memory, program will terminate.",
                                  "[INFO] Exiting process. Exit code: 3"}));
  }
}

TEST_F(TableTest, PoolThatWouldOutgrowTheLargestBlockRunsOutOfMemory) {
  Insert(table, u"a", u"x", 1);
  // Put aside and restored at the end, so that TearDown frees the real block and not the static
  // array.
  UnitPool real = table.pool;
  static uint16_t dummy[1];
  // One unit of room is left below the limit and "yz" needs two, so the request passes the limit
  // by exactly one.
  table.pool = {dummy, MaxListElements<uint16_t>() - 1, MaxListElements<uint16_t>() - 1};
  ExpectOutOfMemoryExit(sim::RunToExit([&] { Insert(table, u"b", u"yz", 2); }));
  table.pool = real;
}

TEST_F(TableTest, EveryFailedAllocationOfALoadEndsWithTheOutOfMemoryExit) {
  // Nodes, edges, results, lines, pool units, the walk's own stack and the
  // returned conflict lists all allocate somewhere in these calls.
  auto load = [](ComposeTable& t) {
    // Mixes accepted sequences with refusals of each kind: "abc" continues a stored one, "a"
    // begins two, and the last "ab" repeats the first. That brings the conflict lists and the
    // subtree walk into play as well.
    const char16_t* sequences[] = {u"ab", u"ac", u"abc", u"a", u"b", u"\xD83D\xDE00", u"ad", u"ab"};
    uint64_t line = 1;
    for (const char16_t* s : sequences) {
      uint64_t length = std::char_traits<char16_t>::length(s);
      LineList conflicts = InsertSequence(t, s, length, u"result", 6, line++);
      ReleaseLineList(conflicts);
    }
    CompactTable(t);
  };
  uint64_t k = 1;
  // Round k lets the k-th allocation fail. Once k is larger than the number the load needs,
  // nothing fails, the load returns and -1 ends the loop.
  for (;; ++k) {
    sim::Reset();
    // The reset starts a new simulation, so the old heap handle must not be used any more.
    privateHeap = HeapCreate(0, 0, 0);
    ComposeTable attempt;
    sim::FailNth(sim::Fn::HeapAlloc, k);
    // A real out-of-memory exit ends the process; here it returns to the
    // test, and the blocks in flight at that moment are simply dropped.
    IgnoreLeaks(true);
    long long code = sim::RunToExit([&] { load(attempt); });
    IgnoreLeaks(false);
    // The load may have stopped halfway through an insertion, and the table must still be in a
    // state that can be released.
    ReleaseTable(attempt);
    if (code == -1) break;
    SCOPED_TRACE("allocation " + std::to_string(k));
    ExpectOutOfMemoryExit(code);
  }
  EXPECT_GT(k, 15u) << "the load should need many allocations";
  // The member table was never filled, and the dropped blocks of failed rounds are not its own, so
  // TearDown needs a new baseline.
  heapBefore = sim::heap.blocksInUse;
}

}  // namespace

namespace {

// Every sequence the table leads to, with its result, in the walk's order;
// before packing and after it, as the matcher goes.
void Sequences(const ComposeTable& table, const TrieEdge& from, std::u16string& prefix,
               std::vector<std::pair<std::u16string, std::u16string>>& found) {
  // Goes through ContinuationsOf instead of the node list, because the node records are gone after
  // packing. The recursion takes one frame per unit, which suits the short sequences used here.
  Continuations next = ContinuationsOf(table, from);
  for (uint64_t e = 0; e < next.count; ++e) {
    const TrieEdge& edge = next.first[e];
    prefix += static_cast<char16_t>(edge.unit);
    if (edge.isLeaf) {
      ResultSpan span = ResultAt(table, edge.target);
      found.emplace_back(prefix, std::u16string(table.pool.start + span.offset, table.pool.start + span.offset + span.length));
    } else if (edge.target >= 0) {
      Sequences(table, edge, prefix, found);
    }
    prefix.pop_back();
  }
}

std::vector<std::pair<std::u16string, std::u16string>> AllSequences(const ComposeTable& table) {
  std::vector<std::pair<std::u16string, std::u16string>> found;
  std::u16string prefix;
  Sequences(table, table.root, prefix, found);
  return found;
}

}  // namespace

// Packing moves every reachable node's edges, in the walk's order, into one
// block and gives the cut-off nodes' blocks back; what the table leads to
// stays the same, and releasing it leaves nothing behind.
TEST_F(TableTest, PackPutsEveryReachableEdgeInOneBlockInWalkOrder) {
  // The fixed seed repeats the same sequences on each run. Those that conflict are refused, which
  // is of no concern here.
  std::mt19937 random(17);
  for (int i = 0; i < 300; ++i) {
    std::u16string sequence;
    for (uint32_t n = 1 + random() % 4; n > 0; --n) sequence += static_cast<char16_t>(u'a' + random() % 6);
    Insert(table, sequence, u"r" + sequence, i + 1);
  }
  // z lies outside the six random letters, so neither of these can be refused.
  Insert(table, u"zyx", u"1", 301);
  Insert(table, u"zyw", u"2", 302);
  // Cuts "zyx" and "zyw" off: their node stays allocated but unreachable.
  ReplaceSequence(table, u"zy", 2, u"cut", 3, 303);
  // A node of many edges, ASCII and not, gets an index.
  for (char16_t u = 0; u < 40; ++u) {
    // The first thirty units run from A to ^, the other ten from U+03CF to U+03D8. That makes _
    // and U+03B0, looked up below, units the node lacks: one within ASCII and one outside it.
    char16_t unit = u < 30 ? static_cast<char16_t>(u'A' + u) : static_cast<char16_t>(u'\u03B1' + u);
    Insert(table, std::u16string(u"q") + unit, std::u16string(1, unit), 400 + u);
  }
  CompactTable(table);
  auto before = AllSequences(table);
  // Counted through the node records before packing, since they are gone afterwards. Starting from
  // the root leaves out the node that was cut off.
  uint64_t reachableEdges = 0;
  {
    std::vector<int64_t> pending{table.root.target};
    while (!pending.empty()) {
      const EdgeList& edges = table.nodes.start[pending.back()].edges;
      pending.pop_back();
      reachableEdges += edges.size;
      for (uint64_t e = 0; e < edges.size; ++e) {
        if (!edges.start[e].isLeaf) pending.push_back(edges.start[e].target);
      }
    }
  }
  uint64_t blocksBefore = sim::heap.blocksInUse;

  PackTable(table);

  ASSERT_NE(table.edgeBlock, nullptr);
  EXPECT_EQ(AllSequences(table), before);
  EXPECT_EQ(ResultOf(table, u"zy"), u"cut");
  EXPECT_EQ(ResultOf(table, u"qA"), u"A");
  EXPECT_EQ(ResultOf(table, u"q^"), u"^");
  EXPECT_EQ(ResultOf(table, u"q\u03CF"), u"\u03CF");
  std::u16string none;
  EXPECT_FALSE(Lookup(table, u"q_", &none));
  EXPECT_FALSE(Lookup(table, u"q\u03B0", &none));
  // Each reachable node's edges follow those of the node visited before it,
  // with the room for a count and index in front of a node of many.
  const TrieEdge* next = table.edgeBlock;
  // Each entry pairs an edge with the number of its next continuation to visit. At 0 the node is
  // met for the first time, and its position is checked then and not again on the way back up.
  std::vector<std::pair<const TrieEdge*, uint64_t>> stack{{&table.root, 0}};
  uint64_t indexed = 0;
  while (!stack.empty()) {
    auto& [from, at] = stack.back();
    Continuations edges = ContinuationsOf(table, *from);
    if (at == 0) {
      EXPECT_EQ(from->indexed, edges.count >= indexedEdges);
      indexed += from->indexed ? 1 : 0;
      EXPECT_EQ(edges.first, next + (from->indexed ? indexSlots : 0)) << "after " << next - table.edgeBlock;
      next = edges.first + edges.count;
    }
    if (at == edges.count) {
      stack.pop_back();
      continue;
    }
    // The position advances before the push below, because a growing vector may move the entry
    // that at refers to.
    const TrieEdge& edge = edges.first[at++];
    if (!edge.isLeaf) stack.push_back({&edge, 0});
  }
  // Only the node after q has enough edges for an index.
  EXPECT_EQ(indexed, 1u);
  // The walk must end exactly at the block's expected length, so neither gaps nor leftover edges
  // can go unnoticed.
  EXPECT_EQ(static_cast<uint64_t>(next - table.edgeBlock), reachableEdges + indexed * indexSlots);
  // The node records went, with the edges of the cut-off node, and the
  // nodes' own blocks: the results, the pool and the one block are left.
  EXPECT_EQ(table.nodes.start, nullptr);
  EXPECT_EQ(table.nodes.size, 0u);
  EXPECT_LT(sim::heap.blocksInUse, blocksBefore);
  EXPECT_EQ(sim::heap.blocksInUse, heapBefore + 3);
  PackTable(table);  // a packed table stays as it is
  EXPECT_EQ(AllSequences(table), before);
  // Released here so that the count can be compared at once; TearDown then meets an already empty
  // table.
  ReleaseTable(table);
  EXPECT_EQ(sim::heap.blocksInUse, heapBefore);
  EXPECT_EQ(table.edgeBlock, nullptr);
}

TEST_F(TableTest, PackOfAnEmptyTableAllocatesNothing) {
  uint64_t allocations = sim::heap.allocCalls;
  PackTable(table);
  EXPECT_EQ(table.edgeBlock, nullptr);
  EXPECT_EQ(sim::heap.allocCalls, allocations);
}

// An allocation that fails while packing ends with the out-of-memory exit,
// and the table it leaves can still be released whole.
TEST_F(TableTest, EveryFailedAllocationOfAPackEndsWithTheOutOfMemoryExit) {
  uint64_t k = 1;
  for (;; ++k) {
    sim::Reset();
    privateHeap = HeapCreate(0, 0, 0);
    ComposeTable attempt;
    const char16_t* sequences[] = {u"ab", u"ac", u"b", u"cde", u"cdf"};
    for (const char16_t* s : sequences) Insert(attempt, s, u"r", 1);
    CompactTable(attempt);
    uint64_t blocks = sim::heap.blocksInUse;
    // Set after the table is built and compacted, so the failure falls into the packing.
    sim::FailNth(sim::Fn::HeapAlloc, k);
    IgnoreLeaks(true);
    long long code = sim::RunToExit([&] { PackTable(attempt); });
    IgnoreLeaks(false);
    if (code == -1) {
      EXPECT_EQ(ResultOf(attempt, u"cdf"), u"r");
      // Even for this small table, one shared block replaces several, so a completed pack must
      // lower the count.
      EXPECT_LT(sim::heap.blocksInUse, blocks);
      ReleaseTable(attempt);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(k));
    ExpectOutOfMemoryExit(code);
    // A failed pack must not leave a block that belongs both to a node and to the table, or to
    // neither, because the release goes by what the table records.
    ReleaseTable(attempt);
  }
  EXPECT_GT(k, 1u) << "packing should allocate";
  heapBefore = sim::heap.blocksInUse;
}

// Replacing and inserting at random keeps each node's count of the
// sequences below it: the count a conflict reports is always the number of
// conflicting sequences a full walk finds, however few are collected.
TEST_F(TableTest, ConflictCountsStayTrueThroughReplacements) {
  std::mt19937 random(23);
  auto any = [&random] {
    std::u16string sequence;
    for (uint32_t n = 1 + random() % 4; n > 0; --n) sequence += static_cast<char16_t>(u'a' + random() % 4);
    return sequence;
  };
  for (int i = 0; i < 2000; ++i) {
    std::u16string sequence = any();
    // About one step in three replaces, which removes whatever conflicts with the new sequence, so
    // the counts have to go down as well as up.
    if (random() % 3 == 0) {
      ReplaceSequence(table, sequence.data(), sequence.size(), u"r", 1, i + 1);
    } else {
      LineList conflicts = InsertSequence(table, sequence.data(), sequence.size(), u"i", 1, i + 1);
      ReleaseLineList(conflicts);
    }
    std::u16string query = any();
    LineList all = {}, few = {};
    // Without a practical limit the list holds each conflicting result, so its size is the true
    // number to compare the returned count with.
    uint64_t total = CollectConflictingResults(table, query.data(), query.size(), all, UINT64_MAX);
    ASSERT_EQ(total, all.size) << "after step " << i;
    // The limit cuts the list but not the count. With five conflicts the call still returns 5,
    // while the list holds the first two in the same order as the full one.
    ASSERT_EQ(CollectConflictingResults(table, query.data(), query.size(), few, 2), total);
    ASSERT_EQ(few.size, total < 2 ? total : 2);
    for (uint64_t k = 0; k < few.size; ++k) EXPECT_EQ(few.start[k], all.start[k]);
    ReleaseLineList(all);
    ReleaseLineList(few);
  }
}
