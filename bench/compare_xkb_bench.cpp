// VELM side by side with libxkbcommon's compose module, in one run on one
// machine, over the X11 en_US.UTF-8 Compose data:
// - load: libxkbcommon building its table from the Compose file, against
//   VELM's full load (read, lex, parse, insert, compact) of the same
//   sequences converted to a velmrc by velm-import's library, once as the
//   tool writes it by default (each sequence with the comment of its Compose
//   line) and once with --no-comments; and, timed in pairs, the Compose
//   file cut to the sequences both hold against that velmrc;
// - matching: libxkbcommon's compose state fed the keysyms of every sequence
//   that both tables hold, against MatchCharacter fed the UTF-16 units of
//   the same sequences, SendInput going to the stand-in's recorder.
// - on generated sets of 1k to 15k sequences, the same for both: loads and
//   whole processes (the host checker against bench/xkb_load_main.cpp)
//   timed in pairs, one of each per iteration, with the memory of each
//   load; one matching step at 15k; and how many of 100k sequences
//   libxkbcommon stores.
// After the runs a summary gives the en_US rows as ratios, the peak memory
// of both loads and the allocations per matching step.
//
// Memory of libxkbcommon is counted by replacing malloc, calloc, realloc and
// free in this program (glibc's documented way to replace the allocator;
// every library of the process then allocates through them, no LD_PRELOAD)
// and passing each call on to glibc's own __libc_malloc and friends. While
// a measurement is on, the bytes in use are the sum of malloc_usable_size
// over live blocks, so the peak is what the allocator really handed out.
// VELM's figures come from the private heap's own statistics (bytes asked
// for); the same malloc count is given for VELM's load too, which also
// holds the stand-in heap's block headers and its records.
//
// VELM_COMPOSE_FILE names another Compose file; its locale is en_US.UTF-8.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/matcher.h"
#include "compose/table.h"
#include "compose_import.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "platform/host/sim.h"
#include "child_process.h"

// ---------------------------------------------------------------------------
// Allocation counting for the whole process.

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
}

namespace {

struct MallocCount {
  bool on;
  int64_t calls;  // malloc, calloc and realloc calls that returned a block
  int64_t inUse;  // usable bytes of the blocks taken since the count began
  int64_t peak;
};
MallocCount mallocCount;

void CountTaken(void* block) {
  if (block == nullptr) return;
  ++mallocCount.calls;
  mallocCount.inUse += static_cast<int64_t>(malloc_usable_size(block));
  if (mallocCount.inUse > mallocCount.peak) mallocCount.peak = mallocCount.inUse;
}

void CountGiven(void* block) {
  if (block != nullptr) mallocCount.inUse -= static_cast<int64_t>(malloc_usable_size(block));
}

void StartMallocCount() { mallocCount = MallocCount{true, 0, 0, 0}; }
MallocCount StopMallocCount() {
  mallocCount.on = false;
  return mallocCount;
}

}  // namespace

extern "C" void* malloc(size_t size) noexcept {
  void* block = __libc_malloc(size);
  if (mallocCount.on) CountTaken(block);
  return block;
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
  void* block = __libc_calloc(count, size);
  if (mallocCount.on) CountTaken(block);
  return block;
}

extern "C" void* realloc(void* block, size_t size) noexcept {
  if (!mallocCount.on) return __libc_realloc(block, size);
  int64_t before = block != nullptr ? static_cast<int64_t>(malloc_usable_size(block)) : 0;
  void* moved = __libc_realloc(block, size);
  // A failed realloc leaves the old block alive; a realloc to 0 frees it.
  if (moved != nullptr || size == 0) mallocCount.inUse -= before;
  CountTaken(moved);
  return moved;
}

extern "C" void free(void* block) noexcept {
  if (mallocCount.on) CountGiven(block);
  __libc_free(block);
}

namespace {

// ---------------------------------------------------------------------------
// The data: the Compose file, its conversion, and the sequences both hold.

const char* const composeLocale = "en_US.UTF-8";

struct Corpus {
  std::string composePath;
  std::string composeBytes;
  size_t composeEntries = 0;  // sequence lines of the Compose file
  std::string directory;      // scratch folder for the files below
  std::string velmrcPath;     // the converted velmrc
  std::string velmrcBytes;
  std::string barePath;  // the same converted without the lines' comments
  std::string bareBytes;
  ImportCounts counts;
  std::string subsetPath;  // the Compose file cut to the matched sequences
  size_t subsetEntries = 0;
  // The matched sequences, back to back: for libxkbcommon with Multi_key
  // first, for VELM the units typed after the compose key.
  std::vector<xkb_keysym_t> keysyms;
  std::vector<uint32_t> keysymCounts;
  std::u16string units;
  std::vector<uint32_t> unitCounts;
  // VELM's results of the matched sequences, back to back.
  std::u16string resultUnits;
  std::vector<uint32_t> resultCounts;
  size_t resultsAgree = 0;  // matched sequences whose results are the same text
  xkb_context* context = nullptr;
};
Corpus corpus;

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

void AppendUtf16(std::u16string& units, uint32_t codePoint) {
  if (codePoint <= 0xFFFF) {
    units += static_cast<char16_t>(codePoint);
    return;
  }
  codePoint -= 0x10000;
  units += static_cast<char16_t>(0xD800 + (codePoint >> 10));
  units += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

std::string Utf8OfUnits(const uint16_t* units, uint64_t count) {
  std::u16string text(units, units + count);
  return sim::Utf8(text);
}

// The keysym names of a Compose sequence line, "<a> <b> ... :" up to the
// colon; empty for any other line.
std::vector<std::string> SequenceNames(const std::string& line) {
  std::vector<std::string> names;
  size_t at = 0;
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size() || line[at] != '<') break;
    size_t close = line.find('>', at);
    if (close == std::string::npos) return {};
    names.push_back(line.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  if (at >= line.size() || line[at] != ':') return {};
  return names;
}

xkb_compose_table* XkbTableFromFile(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  xkb_compose_table* table = xkb_compose_table_new_from_file(corpus.context, file, composeLocale,
                                                             XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
  fclose(file);
  return table;
}

// The stand-in keeps no records of the keyboard and its SendInput takes
// the events without handling them: what is timed is the program's work.
void FreshHeap() {
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
  sim::keyboardRecords = false;
}

// The file that LoadConfigText finds first.
void UseVelmrc(const std::string& path) { setenv("VELMRC", path.c_str(), 1); }

// What start-up does with the configuration file up to the table it
// publishes: find and read it, parse it into the table, compact the table.
bool VelmLoad(ComposeTable& table) {
  ConfigText text = {};
  if (!LoadConfigText(text)) return false;
  ConfigParser parser = {};
  ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table);
  bool usable = parser.ok && table.composeKey != 0;
  ReleaseConfigParser(parser);
  if (usable) {
    CompactTable(table);
    PackTable(table);
  }
  ReleaseConfigText(text);
  return usable;
}

// The same from text already in memory: lex, parse, insert, compact.
bool VelmParse(ComposeTable& table, const std::string& bytes) {
  const uint8_t* start = reinterpret_cast<const uint8_t*>(bytes.data());
  ConfigParser parser = {};
  ParseConfiguration(parser, start, start + bytes.size(), table);
  bool usable = parser.ok && table.composeKey != 0;
  ReleaseConfigParser(parser);
  if (usable) {
    CompactTable(table);
    PackTable(table);
  }
  return usable;
}

// The leaf that the units reach from the root, or null, stepped as the
// matcher steps.
const TrieEdge* FindSequence(const ComposeTable& table, const std::u16string& units) {
  const TrieEdge* edge = &table.root;
  for (char16_t unit : units) {
    edge = FollowEdge(table, *edge, unit);
    if (edge == nullptr) return nullptr;
  }
  return edge->isLeaf ? edge : nullptr;
}

// Feeds the keysyms; the text composed when the last one completes a
// sequence and every earlier one kept it going, otherwise nothing.
bool XkbCompose(xkb_compose_state* state, const std::vector<xkb_keysym_t>& keysyms, std::string& text) {
  xkb_compose_state_reset(state);
  for (size_t i = 0; i < keysyms.size(); ++i) {
    xkb_compose_state_feed(state, keysyms[i]);
    xkb_compose_status status = xkb_compose_state_get_status(state);
    bool last = i + 1 == keysyms.size();
    if (status != (last ? XKB_COMPOSE_COMPOSED : XKB_COMPOSE_COMPOSING)) return false;
  }
  char buffer[256];
  int length = xkb_compose_state_get_utf8(state, buffer, sizeof buffer);
  text.assign(buffer, static_cast<size_t>(length > 0 ? length : 0));
  xkb_compose_state_reset(state);
  return true;
}

// Picks the sequences that start with Multi_key and go on with keys that
// type characters, and keeps those that both tables hold; also writes the
// Compose file cut to exactly those lines.
void CollectMatchedSequences(xkb_compose_table* xkbTable, const ComposeTable& velmTable) {
  xkb_compose_state* state = xkb_compose_state_new(xkbTable, XKB_COMPOSE_STATE_NO_FLAGS);
  std::set<std::u16string> seen;
  std::string subset;
  std::istringstream lines(corpus.composeBytes);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> names = SequenceNames(line);
    if (names.empty()) continue;
    ++corpus.composeEntries;
    if (names.size() < 2 || names[0] != "Multi_key") continue;
    std::vector<xkb_keysym_t> keysyms;
    std::u16string units;
    bool typable = true;
    for (size_t i = 0; i < names.size(); ++i) {
      xkb_keysym_t keysym = xkb_keysym_from_name(names[i].c_str(), XKB_KEYSYM_NO_FLAGS);
      keysyms.push_back(keysym);
      if (i == 0) continue;
      uint32_t codePoint = keysym == XKB_KEY_NoSymbol ? 0 : xkb_keysym_to_utf32(keysym);
      if (codePoint == 0) typable = false;
      AppendUtf16(units, codePoint);
    }
    if (!typable || !seen.insert(units).second) continue;
    const TrieEdge* leaf = FindSequence(velmTable, units);
    std::string xkbText;
    if (leaf == nullptr || !XkbCompose(state, keysyms, xkbText)) continue;
    ResultSpan result = ResultAt(velmTable, leaf->target);
    if (Utf8OfUnits(velmTable.pool.start + result.offset, result.length) == xkbText) ++corpus.resultsAgree;
    corpus.keysyms.insert(corpus.keysyms.end(), keysyms.begin(), keysyms.end());
    corpus.keysymCounts.push_back(static_cast<uint32_t>(keysyms.size()));
    corpus.units += units;
    corpus.unitCounts.push_back(static_cast<uint32_t>(units.size()));
    const uint16_t* resultUnits = velmTable.pool.start + result.offset;
    corpus.resultUnits.append(resultUnits, resultUnits + result.length);
    corpus.resultCounts.push_back(static_cast<uint32_t>(result.length));
    subset += line;
    subset += '\n';
  }
  xkb_compose_state_unref(state);
  corpus.subsetEntries = corpus.unitCounts.size();
  corpus.subsetPath = corpus.directory + "/Compose.matched";
  WriteWholeFile(corpus.subsetPath, subset);
}

bool PrepareCorpus() {
  const char* named = getenv("VELM_COMPOSE_FILE");
  corpus.composePath = named != nullptr ? named : "/usr/share/X11/locale/en_US.UTF-8/Compose";
  corpus.composeBytes = ReadWholeFile(corpus.composePath);
  if (corpus.composeBytes.empty()) {
    std::cerr << "compare_xkb_bench: cannot read " << corpus.composePath << "\n";
    return false;
  }
  char pattern[] = "/tmp/velm-compare-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  corpus.directory = pattern;

  ImportResult imported = ImportCompose(corpus.composePath, ImportOptions{});
  if (!imported.ok) {
    std::cerr << "compare_xkb_bench: the conversion failed:\n" << imported.report;
    return false;
  }
  corpus.counts = imported.counts;
  corpus.velmrcBytes = imported.velmrc;
  corpus.velmrcPath = corpus.directory + "/en_US.velmrc";
  WriteWholeFile(corpus.velmrcPath, corpus.velmrcBytes);
  ImportOptions bare;
  bare.comments = false;
  corpus.bareBytes = ImportCompose(corpus.composePath, bare).velmrc;
  corpus.barePath = corpus.directory + "/en_US.bare.velmrc";
  WriteWholeFile(corpus.barePath, corpus.bareBytes);
  UseVelmrc(corpus.velmrcPath);

  corpus.context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
  xkb_compose_table* xkbTable = XkbTableFromFile(corpus.composePath);
  FreshHeap();
  ComposeTable velmTable{};
  bool loaded = VelmLoad(velmTable);
  if (xkbTable == nullptr || !loaded) {
    std::cerr << "compare_xkb_bench: a load failed (libxkbcommon " << (xkbTable != nullptr) << ", VELM " << loaded
              << ")\n";
    return false;
  }
  CollectMatchedSequences(xkbTable, velmTable);
  ReleaseTable(velmTable);
  xkb_compose_table_unref(xkbTable);
  return !corpus.unitCounts.empty();
}

// ---------------------------------------------------------------------------
// Load.

// Generated sets of a given size written for both: sequences of two to
// four letters and digits (their keysym names are the characters), none
// beginning another, each with one character from Latin-1 to the arrows.
struct GeneratedSet {
  std::string compose;
  std::string velmrc;
  std::vector<std::string> keys;  // each sequence's characters, in the files' order
  // Both written to the scratch folder, once a whole-process run needs them.
  std::string composePath;
  std::string velmrcPath;
};

GeneratedSet WriteGeneratedSet(size_t count) {
  static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint32_t state = 20261226;
  auto below = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  };
  std::set<std::string> stored;
  GeneratedSet set{"", ":5D;\n"};
  while (stored.size() < count) {
    std::string keys;
    for (uint32_t i = 0, length = 2 + below(3); i < length; ++i) keys += characters[below(sizeof characters - 1)];
    auto after = stored.lower_bound(keys);
    bool begun = after != stored.end() && after->compare(0, keys.size(), keys) == 0;
    bool begins = after != stored.begin() && keys.compare(0, std::prev(after)->size(), *std::prev(after)) == 0;
    if (begun || begins) continue;
    stored.insert(keys);
    set.keys.push_back(keys);
    std::string result = sim::Utf8(std::u16string(1, static_cast<char16_t>(0xC0 + below(0x2100 - 0xC0))));
    for (char key : keys) set.compose += std::string("<") + key + "> ";
    set.compose += ": \"" + result + "\"\n";
    set.velmrc += "+ '" + keys + "' : \"" + result + "\";\n";
  }
  return set;
}

std::map<size_t, GeneratedSet> generatedSets;

const GeneratedSet& GeneratedSetOf(size_t count) {
  auto found = generatedSets.find(count);
  if (found == generatedSets.end()) found = generatedSets.emplace(count, WriteGeneratedSet(count)).first;
  return found->second;
}

const GeneratedSet& GeneratedFilesOf(size_t count) {
  GeneratedSet& set = const_cast<GeneratedSet&>(GeneratedSetOf(count));
  if (set.composePath.empty()) {
    std::string stem = corpus.directory + "/generated-" + std::to_string(count);
    set.composePath = stem + ".Compose";
    set.velmrcPath = stem + ".velmrc";
    WriteWholeFile(set.composePath, set.compose);
    WriteWholeFile(set.velmrcPath, set.velmrc);
  }
  return set;
}

// What libxkbcommon's table holds once built and the peak while it is
// built, as malloc counts them: a file is mapped and a buffer is the
// caller's, so neither text is in the count.
template <typename Load>
void CountXkbMemory(benchmark::State& state, Load load, size_t sequences, const std::string& prefix) {
  StartMallocCount();
  xkb_compose_table* table = load();
  MallocCount counted = StopMallocCount();
  xkb_compose_table_unref(table);
  const double tableBytes = static_cast<double>(counted.inUse);
  state.counters[prefix + "table_bytes"] = tableBytes;
  state.counters[prefix + "peak_bytes"] = static_cast<double>(counted.peak);
  state.counters[prefix + "peak_per_table"] = static_cast<double>(counted.peak) / tableBytes;
  state.counters[prefix + "table_bytes_per_sequence"] = tableBytes / static_cast<double>(sequences);
}

// The private heap's peak during one VELM load and what the table keeps
// after it. A load from a file has the file's text on the heap; the load
// of the same text from memory gives the peak without it.
template <typename Load>
void CountVelmMemory(benchmark::State& state, Load load, size_t sequences, const std::string& prefix) {
  FreshHeap();
  ComposeTable table{};
  load(table);
  const double peak = static_cast<double>(sim::heap.peakBytes);
  const double tableBytes = static_cast<double>(sim::heap.bytesInUse);
  ReleaseTable(table);
  state.counters[prefix + "table_bytes"] = tableBytes;
  state.counters[prefix + "peak_heap_bytes"] = peak;
  state.counters[prefix + "peak_per_table"] = peak / tableBytes;
  state.counters[prefix + "table_bytes_per_sequence"] = tableBytes / static_cast<double>(sequences);
}



void XkbLoadFromFile(benchmark::State& state, const std::string& path, size_t entries) {
  for (auto _ : state) {
    xkb_compose_table* table = XkbTableFromFile(path);
    benchmark::DoNotOptimize(table);
    state.PauseTiming();
    xkb_compose_table_unref(table);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries));
}

void BM_XkbLoadFile(benchmark::State& state) {
  XkbLoadFromFile(state, corpus.composePath, corpus.composeEntries);
}
BENCHMARK(BM_XkbLoadFile)->Unit(benchmark::kMillisecond);

void BM_XkbLoadMatchedFile(benchmark::State& state) {
  XkbLoadFromFile(state, corpus.subsetPath, corpus.subsetEntries);
}
BENCHMARK(BM_XkbLoadMatchedFile)->Unit(benchmark::kMillisecond);

void BM_XkbLoadBuffer(benchmark::State& state) {
  for (auto _ : state) {
    xkb_compose_table* table =
        xkb_compose_table_new_from_buffer(corpus.context, corpus.composeBytes.data(), corpus.composeBytes.size(),
                                          composeLocale, XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
    benchmark::DoNotOptimize(table);
    state.PauseTiming();
    xkb_compose_table_unref(table);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.composeEntries));
}
BENCHMARK(BM_XkbLoadBuffer)->Unit(benchmark::kMillisecond);

// The stand-in records every call by name; emptied between loads so that
// the record does not grow with the iterations.
void ClearLoadRecords() {
  sim::calls.clear();
  sim::readRequests.clear();
}

void VelmLoadFromFile(benchmark::State& state, const std::string& path) {
  UseVelmrc(path);
  FreshHeap();
  for (auto _ : state) {
    ComposeTable table{};
    if (!VelmLoad(table)) state.SkipWithError("the converted configuration did not load");
    benchmark::DoNotOptimize(table.nodes.start);
    state.PauseTiming();
    ReleaseTable(table);
    ClearLoadRecords();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.counts.kept));
  UseVelmrc(corpus.velmrcPath);
}

void BM_VelmLoadFile(benchmark::State& state) { VelmLoadFromFile(state, corpus.velmrcPath); }
BENCHMARK(BM_VelmLoadFile)->Unit(benchmark::kMillisecond);

void BM_VelmLoadFileNoComments(benchmark::State& state) { VelmLoadFromFile(state, corpus.barePath); }
BENCHMARK(BM_VelmLoadFileNoComments)->Unit(benchmark::kMillisecond);

void VelmLoadFromBuffer(benchmark::State& state, const std::string& bytes) {
  FreshHeap();
  for (auto _ : state) {
    ComposeTable table{};
    if (!VelmParse(table, bytes)) state.SkipWithError("the converted configuration did not parse");
    benchmark::DoNotOptimize(table.nodes.start);
    state.PauseTiming();
    ReleaseTable(table);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.counts.kept));
}

void BM_VelmLoadBuffer(benchmark::State& state) { VelmLoadFromBuffer(state, corpus.velmrcBytes); }
BENCHMARK(BM_VelmLoadBuffer)->Unit(benchmark::kMillisecond);

void BM_VelmLoadBufferNoComments(benchmark::State& state) { VelmLoadFromBuffer(state, corpus.bareBytes); }
BENCHMARK(BM_VelmLoadBufferNoComments)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// One step of matching on a generated set, for both the same sequences:
// libxkbcommon fed each keysym (and asked the status, as a client does per
// key), VELM stepped along each unit as the matcher steps (FollowEdge).

std::vector<xkb_keysym_t> KeysymsOf(const std::string& keys) {
  std::vector<xkb_keysym_t> keysyms;
  for (char key : keys) keysyms.push_back(xkb_keysym_from_name(std::string(1, key).c_str(), XKB_KEYSYM_NO_FLAGS));
  return keysyms;
}

// Feeds every sequence of the set; how many of them composed.
size_t XkbFeedAll(xkb_compose_state* state, const std::vector<xkb_keysym_t>& keysyms,
                  const std::vector<uint32_t>& counts) {
  size_t composed = 0;
  const xkb_keysym_t* keysym = keysyms.data();
  for (uint32_t count : counts) {
    xkb_compose_status status = XKB_COMPOSE_NOTHING;
    for (uint32_t i = 0; i < count; ++i, ++keysym) {
      xkb_compose_state_feed(state, *keysym);
      status = xkb_compose_state_get_status(state);
    }
    composed += status == XKB_COMPOSE_COMPOSED ? 1 : 0;
    if (status != XKB_COMPOSE_COMPOSED) xkb_compose_state_reset(state);
  }
  return composed;
}

struct FedSet {
  std::vector<xkb_keysym_t> keysyms;
  std::vector<uint32_t> counts;
};

FedSet FedSetOf(const GeneratedSet& set) {
  FedSet fed;
  for (const std::string& keys : set.keys) {
    std::vector<xkb_keysym_t> keysyms = KeysymsOf(keys);
    fed.keysyms.insert(fed.keysyms.end(), keysyms.begin(), keysyms.end());
    fed.counts.push_back(static_cast<uint32_t>(keysyms.size()));
  }
  return fed;
}

xkb_compose_table* XkbTableOfGenerated(const GeneratedSet& set) {
  return xkb_compose_table_new_from_buffer(corpus.context, set.compose.data(), set.compose.size(), composeLocale,
                                           XKB_COMPOSE_FORMAT_TEXT_V1, XKB_COMPOSE_COMPILE_NO_FLAGS);
}

void BM_XkbStepGenerated(benchmark::State& state) {
  const GeneratedSet& set = GeneratedSetOf(static_cast<size_t>(state.range(0)));
  const FedSet fed = FedSetOf(set);
  xkb_compose_table* table = XkbTableOfGenerated(set);
  xkb_compose_state* feeder = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  for (auto _ : state) {
    if (XkbFeedAll(feeder, fed.keysyms, fed.counts) != fed.counts.size()) {
      state.SkipWithError("libxkbcommon did not compose every sequence");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fed.keysyms.size()));
  xkb_compose_state_unref(feeder);
  xkb_compose_table_unref(table);
}
BENCHMARK(BM_XkbStepGenerated)->Arg(15000);

void BM_VelmStepGenerated(benchmark::State& state) {
  const GeneratedSet& set = GeneratedSetOf(static_cast<size_t>(state.range(0)));
  std::u16string units;
  std::vector<uint32_t> lengths;
  for (const std::string& keys : set.keys) {
    units.append(keys.begin(), keys.end());
    lengths.push_back(static_cast<uint32_t>(keys.size()));
  }
  FreshHeap();
  ComposeTable table{};
  VelmParse(table, set.velmrc);
  for (auto _ : state) {
    const char16_t* unit = units.data();
    size_t found = 0;
    for (uint32_t length : lengths) {
      const TrieEdge* edge = &table.root;
      for (uint32_t i = 0; i < length && edge != nullptr; ++i, ++unit) edge = FollowEdge(table, *edge, *unit);
      found += edge != nullptr && edge->isLeaf ? 1 : 0;
    }
    if (found != lengths.size()) {
      state.SkipWithError("VELM did not find every sequence");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(units.size()));
  ReleaseTable(table);
}
BENCHMARK(BM_VelmStepGenerated)->Arg(15000);

// How many sequences of a large generated set libxkbcommon keeps: every one
// fed to a compose state, those that compose counted. Once its table is
// full it stores no more, and the load still succeeds.
void BM_XkbStoredOfGenerated(benchmark::State& state) {
  const GeneratedSet& set = GeneratedSetOf(static_cast<size_t>(state.range(0)));
  const FedSet fed = FedSetOf(set);
  size_t stored = 0;
  bool made = true;
  for (auto _ : state) {
    xkb_compose_table* table = XkbTableOfGenerated(set);
    made = table != nullptr;
    if (!made) break;
    xkb_compose_state* feeder = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    stored = XkbFeedAll(feeder, fed.keysyms, fed.counts);
    xkb_compose_state_unref(feeder);
    xkb_compose_table_unref(table);
  }
  if (!made) state.SkipWithError("libxkbcommon did not load the generated set");
  state.counters["declared"] = static_cast<double>(set.keys.size());
  state.counters["stored"] = static_cast<double>(stored);
}
BENCHMARK(BM_XkbStoredOfGenerated)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Pairs: libxkbcommon and VELM doing the same work in turn within one
// benchmark, one of each per iteration (which goes first alternates), so
// that both meet the machine in the same state; a shared machine's drift
// between two benchmarks run apart does not enter their ratio. The
// counters give each one's mean seconds per load and the ratio of the
// sums, libxkbcommon's over VELM's, and the memory of each load; the
// benchmark's own time is that of the pair.

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Xkb, typename Velm>
void TimePairs(benchmark::State& state, Xkb xkbOnce, Velm velmOnce) {
  double xkb = 0, velm = 0;
  bool xkbFirst = true;
  for (auto _ : state) {
    double x = 0, v = 0;
    if (xkbFirst) {
      x = xkbOnce();
      v = velmOnce();
    } else {
      v = velmOnce();
      x = xkbOnce();
    }
    if (x < 0 || v < 0) {
      state.SkipWithError(x < 0 ? "libxkbcommon failed" : "VELM failed");
      break;
    }
    xkbFirst = !xkbFirst;
    xkb += x;
    velm += v;
    state.SetIterationTime(x + v);
  }
  const double iterations = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["xkb_seconds"] = xkb / iterations;
  state.counters["velm_seconds"] = velm / iterations;
  state.counters["ratio"] = velm > 0 ? xkb / velm : 0;
}

double XkbLoadSeconds(const std::function<xkb_compose_table*()>& load) {
  auto start = std::chrono::steady_clock::now();
  xkb_compose_table* table = load();
  double seconds = SecondsSince(start);
  xkb_compose_table_unref(table);
  return table != nullptr ? seconds : -1;
}

double VelmLoadSeconds(const std::function<bool(ComposeTable&)>& load) {
  ComposeTable table{};
  auto start = std::chrono::steady_clock::now();
  bool usable = load(table);
  double seconds = SecondsSince(start);
  ReleaseTable(table);
  ClearLoadRecords();
  return usable ? seconds : -1;
}

// The headline: the same en_US sequences, each read from its file.
void BM_LoadPairEnUs(benchmark::State& state) {
  UseVelmrc(corpus.velmrcPath);
  FreshHeap();
  TimePairs(
      state, [] { return XkbLoadSeconds([] { return XkbTableFromFile(corpus.subsetPath); }); },
      [] { return VelmLoadSeconds([](ComposeTable& table) { return VelmLoad(table); }); });
  CountXkbMemory(state, [] { return XkbTableFromFile(corpus.subsetPath); }, corpus.subsetEntries, "xkb_");
  // The text VELM reads is on its heap; the same text loaded from memory
  // gives the load's peak without it.
  CountVelmMemory(state, [](ComposeTable& table) { VelmParse(table, corpus.velmrcBytes); }, corpus.counts.kept,
                  "velm_");
}
BENCHMARK(BM_LoadPairEnUs)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LoadPairGenerated(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  const GeneratedSet& set = GeneratedSetOf(count);
  FreshHeap();
  TimePairs(
      state, [&] { return XkbLoadSeconds([&] { return XkbTableOfGenerated(set); }); },
      [&] { return VelmLoadSeconds([&](ComposeTable& table) { return VelmParse(table, set.velmrc); }); });
  CountXkbMemory(state, [&] { return XkbTableOfGenerated(set); }, count, "xkb_");
  CountVelmMemory(state, [&](ComposeTable& table) { VelmParse(table, set.velmrc); }, count, "velm_");
}
BENCHMARK(BM_LoadPairGenerated)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(15000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Whole processes on the generated sets: the host checker as a user runs it
// (VELMRC naming the velmrc, `velm --only-read-config LOG`) against the
// smallest client that compiles the same sequences' Compose file with
// libxkbcommon (bench/xkb_load_main.cpp), each spawned and waited for; the
// time is the wall time from the spawn to the reaping. Their peak memory
// is taken in a run of each of its own.
void BM_ProcessPair(benchmark::State& state) {
  const GeneratedSet& set = GeneratedFilesOf(static_cast<size_t>(state.range(0)));
  const std::vector<std::string> xkbArguments = {VELM_BINARY_DIR "/velm_xkb_load", set.composePath};
  const std::vector<std::string> velmArguments = {VELM_BINARY_DIR "/velm", "--only-read-config",
                                                  corpus.directory + "/checker.log"};
  ChildEnvironment xkbEnvironment, velmEnvironment;
  MakeChildEnvironment(xkbEnvironment, {});
  MakeChildEnvironment(velmEnvironment, {"VELMRC=" + set.velmrcPath});
  auto once = [](const std::vector<std::string>& arguments, ChildEnvironment& environment) {
    ChildRun run = RunChild(arguments, environment);
    return run.exited && run.exitCode == 0 ? run.seconds : -1;
  };
  TimePairs(
      state, [&] { return once(xkbArguments, xkbEnvironment); }, [&] { return once(velmArguments, velmEnvironment); });
  const std::string runner = VELM_BINARY_DIR "/velm_peak_rss", scratch = corpus.directory + "/peak-rss";
  state.counters["xkb_peak_rss_bytes"] = static_cast<double>(PeakRssOf(runner, scratch, xkbArguments, xkbEnvironment));
  state.counters["velm_peak_rss_bytes"] =
      static_cast<double>(PeakRssOf(runner, scratch, velmArguments, velmEnvironment));
}
BENCHMARK(BM_ProcessPair)->Arg(1000)->Arg(3000)->Arg(10000)->Arg(15000)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Matching.

int64_t SumOf(const std::vector<uint32_t>& counts) {
  int64_t sum = 0;
  for (uint32_t count : counts) sum += count;
  return sum;
}

// Every matched sequence once: feed each keysym and look at the status, as
// a client does per key, and fetch the text when a sequence is complete
// (unless only the lookups are measured).
uint64_t XkbMatchAll(xkb_compose_state* state, bool fetchText = true) {
  uint64_t bytes = 0;
  char buffer[64];
  const xkb_keysym_t* keysym = corpus.keysyms.data();
  for (uint32_t count : corpus.keysymCounts) {
    xkb_compose_status status = XKB_COMPOSE_NOTHING;
    for (uint32_t i = 0; i < count; ++i, ++keysym) {
      xkb_compose_state_feed(state, *keysym);
      status = xkb_compose_state_get_status(state);
    }
    if (status != XKB_COMPOSE_COMPOSED) continue;
    if (fetchText) {
      bytes += static_cast<uint64_t>(xkb_compose_state_get_utf8(state, buffer, sizeof buffer));
    } else {
      ++bytes;
    }
  }
  return bytes;
}

void XkbMatch(benchmark::State& state, bool fetchText) {
  xkb_compose_table* table = XkbTableFromFile(corpus.composePath);
  xkb_compose_state* composeStateOfXkb = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
  for (auto _ : state) benchmark::DoNotOptimize(XkbMatchAll(composeStateOfXkb, fetchText));
  state.SetItemsProcessed(state.iterations() * SumOf(corpus.keysymCounts));
  state.counters["sequences"] = static_cast<double>(corpus.keysymCounts.size());
  xkb_compose_state_unref(composeStateOfXkb);
  xkb_compose_table_unref(table);
}

void BM_XkbMatch(benchmark::State& state) { XkbMatch(state, true); }
BENCHMARK(BM_XkbMatch);

// Without fetching the composed text: the lookups alone.
void BM_XkbMatchLookupsOnly(benchmark::State& state) { XkbMatch(state, false); }
BENCHMARK(BM_XkbMatchLookupsOnly);

// The stand-in's records of what a result sent; they would otherwise grow
// with every sequence.
void ClearSendRecords() {
  sim::sendInputCalls.clear();
  sim::calls.clear();
  sim::passed.clear();
  sim::typed.clear();
}

// Every matched sequence once, each begun as the hook begins one when the
// compose key comes up: collecting, at the root, the foreground recorded.
void VelmMatchAll(const ComposeTable& table) {
  const char16_t* unit = corpus.units.data();
  for (uint32_t count : corpus.unitCounts) {
    composeState.hookState = HookState::Collecting;
    composeState.position = &table.root;
    composeState.targetWindow = GetForegroundWindow();
    for (uint32_t i = 0; i < count; ++i, ++unit) MatchCharacter(*unit);
    ClearSendRecords();
  }
}

void BM_VelmMatch(benchmark::State& state) {
  FreshHeap();
  ComposeTable table{};
  VelmLoad(table);
  composeState.table = &table;
  uint64_t allocationsBefore = sim::heap.allocCalls;
  for (auto _ : state) VelmMatchAll(table);
  state.SetItemsProcessed(state.iterations() * SumOf(corpus.unitCounts));
  state.counters["sequences"] = static_cast<double>(corpus.unitCounts.size());
  state.counters["heap_allocs"] = static_cast<double>(sim::heap.allocCalls - allocationsBefore);
  composeState = ComposeState{};
  ReleaseTable(table);
}
BENCHMARK(BM_VelmMatch);

// What sending alone costs in BM_VelmMatch: the same results built and
// sent, one SendInput call each, and the same records cleared, without any
// lookup.
void StandInSendAll() {
  const char16_t* unit = corpus.resultUnits.data();
  static std::vector<INPUT> events(*std::max_element(corpus.resultCounts.begin(), corpus.resultCounts.end()));
  for (uint32_t count : corpus.resultCounts) {
    composeState.targetWindow = GetForegroundWindow();
    for (uint32_t i = 0; i < count; ++i, ++unit) {
      memset(&events[i], 0, sizeof events[i]);
      events[i].type = INPUT_KEYBOARD;
      events[i].ki.wScan = *unit;
      events[i].ki.dwFlags = KEYEVENTF_UNICODE;
    }
    SendInput(count, events.data(), sizeof(INPUT));
    ClearSendRecords();
  }
}

void BM_StandInSendOnly(benchmark::State& state) {
  FreshHeap();
  for (auto _ : state) StandInSendAll();
  composeState = ComposeState{};
}
BENCHMARK(BM_StandInSendOnly);

// VELM's lookups alone: each iteration times a pass of BM_VelmMatch and one
// of BM_StandInSendOnly back to back and counts only their difference, so
// that a change in the machine's load between two separate runs does not
// show up in it.
void BM_VelmMatchLookupsOnly(benchmark::State& state) {
  FreshHeap();
  ComposeTable table{};
  VelmLoad(table);
  composeState.table = &table;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    VelmMatchAll(table);
    double matching = SecondsSince(start);
    start = std::chrono::steady_clock::now();
    StandInSendAll();
    double sending = SecondsSince(start);
    state.SetIterationTime(std::max(matching - sending, 0.0));
  }
  state.SetItemsProcessed(state.iterations() * SumOf(corpus.unitCounts));
  composeState = ComposeState{};
  ReleaseTable(table);
}
BENCHMARK(BM_VelmMatchLookupsOnly)->UseManualTime();

// ---------------------------------------------------------------------------
// Memory, measured once outside the timed runs.

struct VelmLoadMemory {
  int64_t peak;        // private heap: peak bytes of a full load
  int64_t table;       // private heap: bytes the compacted table holds
  int64_t mallocPeak;  // the same load counted like libxkbcommon's
};

struct LoadMemory {
  int64_t xkbPeak;   // malloc'd bytes at the peak of building the table
  int64_t xkbTable;  // still held by the table afterwards
  VelmLoadMemory velm;  // the velmrc as velm-import writes it by default
  VelmLoadMemory bare;  // the velmrc without the Compose lines' comments
};

VelmLoadMemory MeasureVelmLoad(const std::string& path) {
  VelmLoadMemory memory{};
  UseVelmrc(path);
  FreshHeap();
  sim::calls.reserve(64);
  sim::readRequests.reserve(64);
  StartMallocCount();
  ComposeTable table{};
  VelmLoad(table);
  MallocCount velm = StopMallocCount();
  memory.peak = sim::heap.peakBytes;
  memory.table = sim::heap.bytesInUse;
  memory.mallocPeak = velm.peak;
  ReleaseTable(table);
  UseVelmrc(corpus.velmrcPath);
  return memory;
}

LoadMemory MeasureLoads() {
  LoadMemory memory{};
  StartMallocCount();
  xkb_compose_table* xkbTable = XkbTableFromFile(corpus.composePath);
  MallocCount xkb = StopMallocCount();
  memory.xkbPeak = xkb.peak;
  memory.xkbTable = xkb.inUse;
  xkb_compose_table_unref(xkbTable);
  memory.velm = MeasureVelmLoad(corpus.velmrcPath);
  memory.bare = MeasureVelmLoad(corpus.barePath);
  return memory;
}

struct MatchAllocations {
  int64_t xkbMallocs;
  int64_t velmHeapAllocs;
  int64_t velmMallocs;  // all in the stand-in's SendInput recorder
};

MatchAllocations MeasureMatching() {
  MatchAllocations counts{};
  xkb_compose_table* xkbTable = XkbTableFromFile(corpus.composePath);
  xkb_compose_state* state = xkb_compose_state_new(xkbTable, XKB_COMPOSE_STATE_NO_FLAGS);
  XkbMatchAll(state);
  StartMallocCount();
  XkbMatchAll(state);
  counts.xkbMallocs = StopMallocCount().calls;
  xkb_compose_state_unref(state);
  xkb_compose_table_unref(xkbTable);

  FreshHeap();
  ComposeTable table{};
  VelmLoad(table);
  composeState.table = &table;
  VelmMatchAll(table);
  uint64_t before = sim::heap.allocCalls;
  StartMallocCount();
  VelmMatchAll(table);
  counts.velmMallocs = StopMallocCount().calls;
  counts.velmHeapAllocs = static_cast<int64_t>(sim::heap.allocCalls - before);
  composeState = ComposeState{};
  ReleaseTable(table);
  return counts;
}

// ---------------------------------------------------------------------------
// The run and its summary.

// Real time per iteration of every run of a benchmark; with repetitions the
// summary takes the median.
class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, as the library's own reporter does.
  CapturingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      seconds[run.run_name.function_name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, std::vector<double>> seconds;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Row(const std::string& measure, const std::string& xkb, const std::string& velm, const std::string& ratio,
                const std::string& target) {
  return "| " + measure + " | " + xkb + " | " + velm + " | " + ratio + " | " + target + " |\n";
}

std::string Milliseconds(double seconds) { return Fixed(seconds * 1e3, 3) + " ms"; }
std::string Nanoseconds(double seconds) { return Fixed(seconds * 1e9, 1) + " ns"; }
std::string Times(double ratio) { return Fixed(ratio, 2) + "x"; }

void PrintSummary(const std::map<std::string, std::vector<double>>& runs, const LoadMemory& memory,
                  const MatchAllocations& alloc) {
  auto time = [&](const char* name) {
    auto found = runs.find(name);
    return found != runs.end() ? Median(found->second) : 0.0;
  };
  const double xkbSteps = static_cast<double>(SumOf(corpus.keysymCounts));
  const double velmSteps = static_cast<double>(SumOf(corpus.unitCounts));
  const double sequences = static_cast<double>(corpus.unitCounts.size());
  const double xkbEntries = static_cast<double>(corpus.composeEntries);
  const double kept = static_cast<double>(corpus.counts.kept);
  const double xkbFile = time("BM_XkbLoadFile");
  const double xkbMatched = time("BM_XkbLoadMatchedFile");
  const double xkbBuffer = time("BM_XkbLoadBuffer");
  const double velmFile = time("BM_VelmLoadFile");
  const double velmBuffer = time("BM_VelmLoadBuffer");
  const double bareFile = time("BM_VelmLoadFileNoComments");
  const double bareBuffer = time("BM_VelmLoadBufferNoComments");
  const double xkbMatch = time("BM_XkbMatch");
  const double xkbLookups = time("BM_XkbMatchLookupsOnly");
  const double velmMatch = time("BM_VelmMatch");
  const double standInSend = time("BM_StandInSendOnly");
  const double velmLookups = time("BM_VelmMatchLookupsOnly");
  const double textBytes = static_cast<double>(corpus.velmrcBytes.size() + 1);
  const double bareTextBytes = static_cast<double>(corpus.bareBytes.size() + 1);
  const double velmPeakLessText = static_cast<double>(memory.velm.peak) - textBytes;
  auto peakBytes = [](const VelmLoadMemory& velm) {
    return std::to_string(velm.peak) + " (private heap, text included); " + std::to_string(velm.mallocPeak) +
           " (malloc)";
  };
  auto peakRatio = [](const VelmLoadMemory& velm) { return double(velm.peak) / double(velm.table); };

  std::cout << "\nVELM against libxkbcommon " << VELM_XKBCOMMON_VERSION << " (compose), one run, one machine: "
            << std::thread::hardware_concurrency() << " cores\n"
            << "Compose file: " << corpus.composePath << ", " << corpus.composeBytes.size() << " bytes, "
            << corpus.composeEntries << " sequences\n"
            << "Converted velmrc: " << corpus.velmrcBytes.size() << " bytes (" << corpus.bareBytes.size()
            << " with --no-comments); " << corpus.counts.kept << " kept, "
            << corpus.counts.skipped << " skipped, " << corpus.counts.dropped << " dropped\n"
            << "Matched: " << corpus.unitCounts.size() << " sequences held by both tables ("
            << corpus.resultsAgree << " with the same result text); " << xkbSteps
            << " keysyms fed to libxkbcommon (Multi_key first), " << velmSteps << " units fed to MatchCharacter\n"
            << "Speed-up: libxkbcommon's time divided by VELM's; times are medians of the repetitions.\n\n"
            << "| measure | libxkbcommon | VELM | speed-up | target |\n|---|---|---|---|---|\n"
            << Row("load: file to table", Milliseconds(xkbFile), Milliseconds(velmFile), Times(xkbFile / velmFile),
                   ">= 2x")
            << Row("load: file to table, velmrc without comments", Milliseconds(xkbFile), Milliseconds(bareFile),
                   Times(xkbFile / bareFile), ">= 2x")
            << Row("load: text in memory to table", Milliseconds(xkbBuffer), Milliseconds(velmBuffer),
                   Times(xkbBuffer / velmBuffer), "")
            << Row("load: text in memory to table, without comments", Milliseconds(xkbBuffer),
                   Milliseconds(bareBuffer), Times(xkbBuffer / bareBuffer), "")
            << Row("load: file cut to the matched sequences", Milliseconds(xkbMatched), Milliseconds(velmFile),
                   Times(xkbMatched / velmFile), "")
            << Row("load: sequences per second (file)", Fixed(xkbEntries / xkbFile / 1e6, 2) + " M",
                   Fixed(kept / velmFile / 1e6, 2) + " M; without comments " + Fixed(kept / bareFile / 1e6, 2) + " M",
                   Times((kept / velmFile) / (xkbEntries / xkbFile)), "")
            << Row("load: peak bytes", std::to_string(memory.xkbPeak) + " (malloc; the file is mapped)",
                   peakBytes(memory.velm), "", "")
            << Row("load: peak bytes, velmrc without comments", "", peakBytes(memory.bare), "", "")
            << Row("load: table bytes", std::to_string(memory.xkbTable) + " (malloc)",
                   std::to_string(memory.velm.table) + " (private heap; the same without comments: " +
                       std::to_string(memory.bare.table) + ")",
                   "", "")
            << Row("load: peak / table", Fixed(double(memory.xkbPeak) / double(memory.xkbTable), 2),
                   Fixed(peakRatio(memory.velm), 2) + "; without the " + Fixed(textBytes, 0) +
                       "-byte text: " + Fixed(velmPeakLessText / double(memory.velm.table), 2),
                   "", "VELM <= 2")
            << Row("load: peak / table, velmrc without comments", "",
                   Fixed(peakRatio(memory.bare), 2) + " (a " + Fixed(bareTextBytes, 0) + "-byte text)", "",
                   "VELM <= 2")
            << Row("matching: per sequence", Nanoseconds(xkbMatch / sequences), Nanoseconds(velmMatch / sequences),
                   Times(xkbMatch / velmMatch), "")
            << Row("matching: per step (keysym / unit fed)", Nanoseconds(xkbMatch / xkbSteps),
                   Nanoseconds(velmMatch / velmSteps), Times((xkbMatch / xkbSteps) / (velmMatch / velmSteps)), "> 1x")
            << Row("matching: the stand-in's SendInput recorder, per sequence", "",
                   Nanoseconds(standInSend / sequences) + " (in the row above; not VELM's)", "", "")
            << Row("matching: lookups only, per sequence",
                   Nanoseconds(xkbLookups / sequences) + " (no text fetched)",
                   Nanoseconds(velmLookups / sequences) + " (less the stand-in's SendInput, timed in pairs)",
                   Times(xkbLookups / velmLookups), "")
            << Row("matching: lookups only, per step", Nanoseconds(xkbLookups / xkbSteps),
                   Nanoseconds(velmLookups / velmSteps), Times((xkbLookups / xkbSteps) / (velmLookups / velmSteps)),
                   "")
            << Row("matching: allocations per step", Fixed(double(alloc.xkbMallocs) / xkbSteps, 3) + " (malloc)",
                   Fixed(double(alloc.velmHeapAllocs) / velmSteps, 3) + " (private heap); " +
                       Fixed(double(alloc.velmMallocs) / velmSteps, 3) + " (malloc, all in the stand-in's recorder)",
                   "", "VELM 0");
}

void RemoveCorpusFiles() {
  for (const auto& [count, set] : generatedSets) {
    if (set.composePath.empty()) continue;
    unlink(set.composePath.c_str());
    unlink(set.velmrcPath.c_str());
  }
  unlink((corpus.directory + "/checker.log").c_str());
  unlink(corpus.velmrcPath.c_str());
  unlink(corpus.barePath.c_str());
  unlink(corpus.subsetPath.c_str());
  rmdir(corpus.directory.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!PrepareCorpus()) return 1;
  LoadMemory memory = MeasureLoads();
  MatchAllocations allocations = MeasureMatching();
  CapturingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter.seconds, memory, allocations);
  benchmark::Shutdown();
  xkb_context_unref(corpus.context);
  RemoveCorpusFiles();
  return 0;
}
