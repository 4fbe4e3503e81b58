#include <stdint.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "compose/table.h"
#include "gtest/gtest.h"

namespace {

// FindEdge halves a node down to its answer, so every small size and every
// answer near either end of the node is a case of its own. The edges lie in
// a block of exactly their size: the sanitizer build catches any read
// beyond the node.
struct Node {
  std::unique_ptr<TrieEdge[]> storage;
  TrieNode node;
};

// `size` edges with strictly ascending units, spread over the whole 16-bit
// range with a gap before, between and after them, the top one in the upper
// half so that a signed comparison would misplace it.
Node NodeOfSize(uint64_t size) {
  Node made{std::unique_ptr<TrieEdge[]>(size > 0 ? new TrieEdge[size] : nullptr), TrieNode{}};
  const uint64_t stride = size > 0 ? std::max<uint64_t>(2, 0xFFF0 / size) : 0;
  for (uint64_t i = 0; i < size; ++i) made.storage[i] = TrieEdge{-1, static_cast<uint16_t>(2 + i * stride), false};
  if (size > 0) made.storage[size - 1].unit = 0xFFFE;
  made.node.edges = EdgeList{made.storage.get(), size, size};
  return made;
}

uint64_t LowerBound(const TrieNode& node, uint16_t unit) {
  const TrieEdge* begin = node.edges.start;
  const TrieEdge* end = begin + node.edges.size;
  const TrieEdge* found = std::lower_bound(begin, end, unit,
                                           [](const TrieEdge& edge, uint16_t value) { return edge.unit < value; });
  return static_cast<uint64_t>(found - begin);
}

TEST(FindEdgeTest, IsTheLowerBoundForEveryNodeSizeAndEveryKindOfUnit) {
  std::vector<uint64_t> sizes;
  for (uint64_t size = 0; size <= 80; ++size) sizes.push_back(size);
  for (uint64_t size : {127, 128, 129, 266, 1000, 4096}) sizes.push_back(size);
  for (uint64_t size : sizes) {
    Node made = NodeOfSize(size);
    const TrieNode& node = made.node;
    for (uint64_t i = 1; i < size; ++i) ASSERT_LT(node.edges.start[i - 1].unit, node.edges.start[i].unit);
    std::vector<uint16_t> probes = {0x0000, 0x0001, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF};
    for (uint64_t i = 0; i < size; ++i) {
      uint16_t unit = node.edges.start[i].unit;
      probes.insert(probes.end(), {static_cast<uint16_t>(unit - 1), unit, static_cast<uint16_t>(unit + 1)});
    }
    for (uint16_t probe : probes) {
      ASSERT_EQ(FindEdge(node, probe), LowerBound(node, probe)) << "size " << size << ", unit " << probe;
    }
  }
}

TEST(FindEdgeTest, EveryUnitOfAFullNode) {
  // A node with an edge for every even unit: each of the 65,536 units is
  // either an edge's own or falls between two.
  const uint64_t size = 0x8000;
  Node made{std::unique_ptr<TrieEdge[]>(new TrieEdge[size]), TrieNode{}};
  for (uint64_t i = 0; i < size; ++i) made.storage[i] = TrieEdge{-1, static_cast<uint16_t>(2 * i), false};
  made.node.edges = EdgeList{made.storage.get(), size, size};
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    ASSERT_EQ(FindEdge(made.node, static_cast<uint16_t>(unit)), (unit + 1) / 2) << "unit " << unit;
  }
}

}  // namespace
