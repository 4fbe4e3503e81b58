/*
 * Steps through a table by searching each node's edges for the next unit, and builds small tables
 * for tests. PublishTable inserts, compacts and then hands the table to composeState by address,
 * so the table must outlive its use there.
 */
#include "table_lookup.h"

#include <gtest/gtest.h>

#include "compose/compose_state.h"
#include "hook/hook.h"

std::u16string Lookup(const ComposeTable& table, const std::u16string& sequence) {
  const TrieEdge* edge = &table.root;
  for (char16_t unit : sequence) {
    Continuations next = ContinuationsOf(table, *edge);
    uint64_t p = FindEdgeAmong(next.first, next.count, unit);
    // The search gives a position even for a missing unit: the end, or an edge with another unit.
    // Both must be ruled out.
    if (p == next.count || next.first[p].unit != unit) return u"<none>";
    edge = &next.first[p];
  }
  if (!edge->isLeaf) return u"<none>";
  ResultSpan span = ResultAt(table, edge->target);
  return std::u16string(table.pool.start + span.offset, table.pool.start + span.offset + span.length);
}

void PublishSmallTable(ComposeTable& table) { PublishTable(table, {{u"ab", u"x"}}); }

void PublishTable(ComposeTable& table, const std::vector<std::pair<std::u16string, std::u16string>>& sequences) {
  table = ComposeTable{};
  table.composeKey = VK_APPS;
  uint64_t line = 1;
  for (const auto& [sequence, result] : sequences) {
    LineList conflicts = InsertSequence(table, sequence.data(), sequence.size(), result.data(), result.size(), line++);
    // The line number has already moved on, hence the subtraction.
    EXPECT_EQ(conflicts.size, 0u) << "the sequence on line " << line - 1 << " conflicts";
    ReleaseLineList(conflicts);
  }
  CompactTable(table);
  composeState.table = &table;
  EnableCompose();
}
