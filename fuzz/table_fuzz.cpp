// InsertSequence and FindEdge over arbitrary sequences, against a model
// that is a plain ordered map of the stored sequences. Each insertion must
// give the conflict lines the model predicts (the one stored prefix, or the
// stored extensions in unsigned unit order, depth first); a refused one must
// leave every list of the table exactly as it was, storage included; an
// added one must be found at once, FindEdge must agree with a plain scan in
// every node on its way, and every 16 insertions (and at the end) the whole
// table must keep its invariants and hold exactly the model's sequences with
// their results and lines. At the end the table is
// compacted (edge storage must not move) and released without a leak.
//
// Input: a series of declarations. The first byte b of each gives the
// sequence's length (1 + b & 7), the result's length (1 + (b >> 3) & 3),
// whether the sequence's units are two raw bytes each (b & 0x20) or one byte
// picking from a small alphabet that provokes shared prefixes and the
// unsigned comparison, and how far the declaration line advances (b >> 6,
// so that two declarations can share a line). The result's units are two
// raw bytes each. The last byte steers the FindEdge probes.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/sim.h"

namespace {

const uint16_t alphabet[16] = {0x0061, 0x0062, 0x0063, 0x0064, 0x0000, 0x0001, 0x007F, 0x0080,
                               0x7FFF, 0x8000, 0xD800, 0xDBFF, 0xDC00, 0xFFFE, 0xFFFF, 0x00E9};

using fuzz::Reader;

// A digest of everything InsertSequence may touch, storage addresses and
// capacities included, so that "unchanged" means exactly that. Edges are
// taken field by field: their padding bytes carry nothing.
struct Digest {
  uint64_t value = 1469598103934665603ull;
  void add(const void* bytes, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length; ++i) value = (value ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  void add(const T& field) {
    add(&field, sizeof field);
  }
  template <class T>
  void addList(const GrowableList<T>& list) {
    add(list.start);
    add(list.size);
    add(list.capacity);
  }
};

uint64_t Take(const ComposeTable& t) {
  Digest d;
  d.addList(t.nodes);
  for (uint64_t i = 0; i < t.nodes.size; ++i) {
    const EdgeList& edges = t.nodes.start[i].edges;
    d.addList(edges);
    for (uint64_t e = 0; e < edges.size; ++e) {
      d.add(edges.start[e].target);
      d.add(edges.start[e].unit);
      d.add(edges.start[e].isLeaf);
    }
  }
  d.addList(t.results);
  d.add(t.results.start, t.results.size * sizeof(uint32_t));
  d.addList(t.lines);
  d.add(t.lines.start, t.lines.size * sizeof(uint64_t));
  d.addList(t.pool);
  d.add(t.pool.start, t.pool.size * sizeof(uint16_t));
  d.add(t.composeKey);
  d.add(t.root.target);
  d.add(t.root.unit);
  d.add(t.root.isLeaf);
  return d.value;
}

template <class T>
std::vector<uint8_t> Bytes(const GrowableList<T>& list) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(list.start);
  return std::vector<uint8_t>(p, p + list.size * sizeof(T));
}

std::string Lines(const std::vector<uint64_t>& lines) {
  std::string text;
  for (uint64_t l : lines) text += " " + std::to_string(l);
  return "[" + text + " ]";
}

// FindEdge in every node that the sequence's walk passes.
void ProbeAlong(const ComposeTable& table, const std::u16string& sequence, uint16_t probe) {
  const TrieEdge* edge = &table.root;
  for (char16_t unit : sequence) {
    if (edge->isLeaf || edge->target < 0) return;
    const TrieNode& node = table.nodes.start[edge->target];
    fuzz::CheckFindEdge(node, probe);
    uint64_t at = FindEdge(node, unit);
    if (at == node.edges.size || node.edges.start[at].unit != unit) return;
    edge = node.edges.start + at;
  }
}

// The table's invariants, and that it holds exactly the model's sequences.
void CheckWhole(const ComposeTable& table, const fuzz::Sequences& model) {
  fuzz::Sequences stored = fuzz::CheckTable(table, false);
  FUZZ_CHECK(stored.size() == model.size(), "the trie holds " + std::to_string(stored.size()) +
                                                " sequences, the model " + std::to_string(model.size()));
  for (const auto& [s, r] : stored) {
    auto m = model.find(s);
    FUZZ_CHECK(m != model.end() && m->second.result == r.result && m->second.line == r.line,
               "the trie holds " + fuzz::Hex(s) + " as the model does not");
  }
  fuzz::CheckFinds(table, model, true);
}

void Run(Reader& in) {
  ComposeTable table;
  fuzz::Sequences model;
  uint64_t line = 1;
  uint64_t inserts = 0;
  uint16_t probe = in.size > 0 ? static_cast<uint16_t>(in.data[in.size - 1] * 0x0101) : 0;

  while (in.more()) {
    uint8_t head = in.byte();
    size_t sequenceLength = 1 + (head & 7);
    size_t resultLength = 1 + ((head >> 3) & 3);
    bool raw = (head & 0x20) != 0;
    line += head >> 6;
    std::u16string sequence, result;
    for (size_t i = 0; i < sequenceLength; ++i) {
      sequence += static_cast<char16_t>(raw ? in.unit() : alphabet[in.byte() & 15]);
    }
    for (size_t i = 0; i < resultLength; ++i) result += static_cast<char16_t>(in.unit());

    std::vector<uint64_t> expected = fuzz::ExpectedConflicts(model, sequence);
    // Only a refusal needs the picture of the table before the call.
    uint64_t before = expected.empty() ? 0 : Take(table);
    LineList conflicts = InsertSequence(table, sequence.data(), sequence.size(), result.data(), result.size(), line);
    std::vector<uint64_t> got(conflicts.start, conflicts.start + conflicts.size);
    ReleaseLineList(conflicts);
    FUZZ_CHECK(got == expected, "inserting " + fuzz::Hex(sequence) + " gave the conflicts " + Lines(got) +
                                    ", expected " + Lines(expected));
    if (expected.empty()) {
      model[sequence] = fuzz::Stored{result, line};
      fuzz::Sequences added = {{sequence, model[sequence]}};
      fuzz::CheckFinds(table, added, true);
    } else {
      FUZZ_CHECK(Take(table) == before, "refusing " + fuzz::Hex(sequence) + " changed the table");
    }
    FUZZ_CHECK(table.results.size == model.size(), "the table holds " + std::to_string(table.results.size) +
                                                       " results, the model " + std::to_string(model.size()));
    ProbeAlong(table, sequence, probe);
    probe = static_cast<uint16_t>(probe * 31 + sequence[0]);
    // The whole table now and then: every check is linear in its size.
    if (++inserts % 16 == 0) CheckWhole(table, model);
  }
  CheckWhole(table, model);

  std::vector<const TrieEdge*> edgeStorage;
  std::vector<uint64_t> edgeCapacity;
  for (uint64_t n = 0; n < table.nodes.size; ++n) {
    edgeStorage.push_back(table.nodes.start[n].edges.start);
    edgeCapacity.push_back(table.nodes.start[n].edges.capacity);
  }
  std::vector<uint8_t> pool = Bytes(table.pool), results = Bytes(table.results);
  CompactTable(table);
  fuzz::CheckTable(table, true);
  fuzz::CheckFinds(table, model, false);
  for (uint64_t n = 0; n < table.nodes.size; ++n) {
    FUZZ_CHECK(table.nodes.start[n].edges.start == edgeStorage[n] &&
                   table.nodes.start[n].edges.capacity == edgeCapacity[n],
               "the compaction moved the edges of node " + std::to_string(n));
  }
  FUZZ_CHECK(pool == Bytes(table.pool) && results == Bytes(table.results),
             "the compaction changed the results");

  // Packed, the table holds the same, with every node's edges in one block.
  fuzz::Sequences compacted = fuzz::CheckTable(table, true);
  PackTable(table);
  fuzz::Sequences packed = fuzz::CheckTable(table, true);
  bool same = packed.size() == compacted.size();
  for (auto a = packed.begin(), b = compacted.begin(); same && a != packed.end(); ++a, ++b) {
    same = a->first == b->first && a->second.result == b->second.result;
  }
  FUZZ_CHECK(same, "packing changed what the table holds");
  fuzz::CheckFinds(table, model, false);
  FUZZ_CHECK(table.nodes.start == nullptr && table.nodes.size == 0, "packing kept the node records");
  FUZZ_CHECK(pool == Bytes(table.pool) && results == Bytes(table.results), "packing changed the results");
  ReleaseTable(table);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartInput();
  int64_t blocks = sim::heap.blocksInUse;
  Reader in{data, size, 0};
  auto run = [&in] { Run(in); };
  fuzz::RunWithoutExit(run);
  FUZZ_CHECK(sim::heap.blocksInUse == blocks,
             std::to_string(sim::heap.blocksInUse - blocks) + " heap blocks left behind");
  return 0;
}
