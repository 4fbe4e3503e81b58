// The sequence table on its own: inserting thousands of generated sequences
// (then compacting and releasing the table, as a load does), and the
// FindEdge steps the matcher makes per typed unit.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/table.h"
#include "compose/table_build.h"
#include "platform/host/sim.h"

namespace {

struct Generated {
  std::u16string sequence;
  std::u16string result;
};

// Sequences of two to four units, as compose files have them: mostly
// printable ASCII, some Latin-1 and Greek letters, now and then a surrogate
// pair; results of one or two units. Only sequences the prefix rule accepts
// are kept, so every one of them is inserted.
std::vector<Generated> Declarations(size_t count) {
  std::u16string alphabet;
  for (char16_t c = u'!'; c <= u'~'; ++c) alphabet += c;
  for (char16_t c = 0xC0; c <= 0xFF; c += 3) alphabet += c;
  for (char16_t c = 0x3B1; c <= 0x3C9; c += 2) alphabet += c;
  std::mt19937 random(20240601);
  std::vector<Generated> kept;
  ComposeTable scratch{};
  while (kept.size() < count) {
    Generated d;
    size_t length = 2 + random() % 3;
    for (size_t i = 0; i < length; ++i) {
      if (random() % 40 == 0) {
        d.sequence += u"\xD83D";
        d.sequence += static_cast<char16_t>(0xDE00 + random() % 80);
      } else {
        d.sequence += alphabet[random() % alphabet.size()];
      }
    }
    d.result = std::u16string(1 + random() % 2, static_cast<char16_t>(0xA0 + random() % 0x2000));
    LineList conflicts = InsertSequence(scratch, d.sequence.data(), d.sequence.size(), d.result.data(),
                                        d.result.size(), kept.size() + 1);
    if (conflicts.size == 0) kept.push_back(d);
    ReleaseLineList(conflicts);
  }
  ReleaseTable(scratch);
  return kept;
}

// The sequences one after another, as a walk types them, and their lengths.
void BackToBack(const std::vector<Generated>& declarations, std::u16string& units, std::vector<uint32_t>& lengths) {
  for (const Generated& d : declarations) {
    units += d.sequence;
    lengths.push_back(static_cast<uint32_t>(d.sequence.size()));
  }
}

// Made once per count and run, on the private heap of the benchmark that
// asks first: the repetitions walk the same declarations.
const std::vector<Generated>& GenerateDeclarations(size_t count) {
  static std::map<size_t, std::vector<Generated>> made;
  auto found = made.find(count);
  if (found == made.end()) found = made.emplace(count, Declarations(count)).first;
  return found->second;
}

void FreshHeap() {
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
}

void Fill(ComposeTable& table, const std::vector<Generated>& declarations) {
  uint64_t line = 1;
  for (const Generated& d : declarations) {
    LineList conflicts =
        InsertSequence(table, d.sequence.data(), d.sequence.size(), d.result.data(), d.result.size(), line++);
    ReleaseLineList(conflicts);
  }
}

// Insert every sequence, compact, release: sequences per second, and the
// heap's peak against what the compacted table keeps.
void BM_InsertSequences(benchmark::State& state) {
  FreshHeap();
  const std::vector<Generated>& declarations = GenerateDeclarations(static_cast<size_t>(state.range(0)));
  int64_t peak = 0;
  int64_t compacted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshHeap();
    state.ResumeTiming();
    ComposeTable table{};
    Fill(table, declarations);
    CompactTable(table);
    PackTable(table);
    benchmark::DoNotOptimize(table.nodes.start);
    state.PauseTiming();
    peak = sim::heap.peakBytes;
    compacted = sim::heap.bytesInUse;
    state.ResumeTiming();
    ReleaseTable(table);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(declarations.size()));
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["compacted_bytes"] = static_cast<double>(compacted);
}
BENCHMARK(BM_InsertSequences)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Every stored sequence walked unit by unit from the root, one FindEdge per
// unit, as the matcher does: the time per step.
void BM_FindEdgeWalk(benchmark::State& state) {
  FreshHeap();
  const std::vector<Generated>& declarations = GenerateDeclarations(static_cast<size_t>(state.range(0)));
  ComposeTable table{};
  Fill(table, declarations);
  CompactTable(table);
  PackTable(table);
  std::u16string units;  // all sequences back to back
  std::vector<uint32_t> lengths;
  BackToBack(declarations, units, lengths);
  uint64_t allocationsBefore = sim::heap.allocCalls;
  int64_t steps = 0;
  for (auto _ : state) {
    const char16_t* unit = units.data();
    uint64_t found = 0;
    for (uint32_t length : lengths) {
      const TrieEdge* edge = &table.root;
      for (uint32_t i = 0; i < length; ++i, ++unit) edge = FollowEdge(table, *edge, *unit);
      found += static_cast<uint64_t>(edge->target);
    }
    benchmark::DoNotOptimize(found);
    steps += static_cast<int64_t>(units.size());
  }
  state.SetItemsProcessed(steps);
  state.counters["heap_calls"] = static_cast<double>(sim::heap.allocCalls - allocationsBefore);
  state.counters["root_edges"] = static_cast<double>(ContinuationsOf(table, table.root).count);
  ReleaseTable(table);
}
BENCHMARK(BM_FindEdgeWalk)->Arg(5000)->Arg(15000)->Arg(20000)->Arg(1000000);

// The same walk over the table as a load builds it at once, stepped as the
// matcher steps (FollowEdge): each inner edge names where its node's edges
// lie in the block, and a node of many edges has an index of its ASCII
// units, so a step reads one or two places in memory.
void BM_PackedStepWalk(benchmark::State& state) {
  FreshHeap();
  const std::vector<Generated>& declarations = GenerateDeclarations(static_cast<size_t>(state.range(0)));
  ComposeTable table{};
  DeclarationList list = {};
  uint64_t line = 1;
  for (const Generated& d : declarations) {
    AddDeclaration(list, d.sequence.data(), d.sequence.size(), d.result.data(), d.result.size(), line++);
  }
  TableBuild build;
  StartTableBuild(build, list);
  WriteTable(build, table);
  CompactTable(table);
  std::u16string units;
  std::vector<uint32_t> lengths;
  BackToBack(declarations, units, lengths);
  int64_t steps = 0;
  for (auto _ : state) {
    const char16_t* unit = units.data();
    uint64_t found = 0;
    for (uint32_t length : lengths) {
      const TrieEdge* edge = &table.root;
      for (uint32_t i = 0; i < length; ++i, ++unit) edge = FollowEdge(table, *edge, *unit);
      found += static_cast<uint64_t>(edge->target);
    }
    benchmark::DoNotOptimize(found);
    steps += static_cast<int64_t>(units.size());
  }
  state.SetItemsProcessed(steps);
  state.counters["table_blocks"] = static_cast<double>(sim::heap.blocksInUse);
  ReleaseTable(table);
}
BENCHMARK(BM_PackedStepWalk)->Arg(15000)->Arg(1000000);

// One wide node, every unit of the first 64 Ki looked up in it: the bisection
// alone, hits and misses alike.
void BM_FindEdgeWideNode(benchmark::State& state) {
  FreshHeap();
  ComposeTable table{};
  const int64_t edges = state.range(0);
  for (int64_t i = 0; i < edges; ++i) {
    char16_t unit = static_cast<char16_t>(i * 65521 / edges);
    LineList conflicts = InsertSequence(table, &unit, 1, u"r", 1, 1);
    ReleaseLineList(conflicts);
  }
  const TrieNode& node = table.nodes.start[0];
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint32_t unit = 0; unit < 65536; ++unit) sum += FindEdge(node, static_cast<uint16_t>(unit));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 65536);
  ReleaseTable(table);
}
BENCHMARK(BM_FindEdgeWideNode)->Arg(16)->Arg(94)->Arg(1024);

}  // namespace
