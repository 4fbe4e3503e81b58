#include "table_lookup.h"

#include <gtest/gtest.h>

#include "compose/compose_state.h"
#include "hook/hook.h"

std::u16string Lookup(const ComposeTable& table, const std::u16string& sequence) {
  const TrieEdge* edge = &table.root;
  for (char16_t unit : sequence) {
    if (edge->isLeaf || edge->target < 0) return u"<none>";
    const TrieNode& node = table.nodes.start[edge->target];
    uint64_t p = FindEdge(node, unit);
    if (p == node.edges.size || node.edges.start[p].unit != unit) return u"<none>";
    edge = &node.edges.start[p];
  }
  if (!edge->isLeaf) return u"<none>";
  const ResultSpan& span = table.results.start[edge->target];
  return std::u16string(table.pool.start + span.offset, table.pool.start + span.offset + span.length);
}

void PublishSmallTable(ComposeTable& table) {
  table = ComposeTable{};
  table.composeKey = VK_APPS;
  LineList conflicts = InsertSequence(table, u"ab", 2, u"x", 1, 1);
  EXPECT_EQ(conflicts.size, 0u);
  ReleaseLineList(conflicts);
  CompactTable(table);
  composeState.table = &table;
  EnableCompose();
}
