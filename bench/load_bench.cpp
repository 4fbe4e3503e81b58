// A full load of a large generated configuration, as start-up does it: find
// and read the file, lex, parse, insert every sequence, compact the table.
// Reports sequences per second and, from the private heap's statistics, the
// peak bytes of the load against the bytes the compacted table keeps, and
// the heap calls one load makes.
//
// The configuration looks like a hand-written or converted one: sequences of
// two to five characters, mostly two or three, written as strings in all
// three delimiters and as hexadecimal code points in any mix; results of one
// to three characters from ASCII to the astral planes, as strings or code
// points; a comment on about every third line.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/memory.h"
#include "compose/table.h"
#include "config/config_text.h"
#include "config/parser.h"
#include "platform/host/sim.h"
#include "child_process.h"

namespace {

std::string Utf8(uint32_t codePoint) {
  std::string bytes;
  if (codePoint < 0x80) {
    bytes += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    bytes += static_cast<char>(0xC0 | (codePoint >> 6));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    bytes += static_cast<char>(0xE0 | (codePoint >> 12));
    bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | (codePoint >> 18));
    bytes += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return bytes;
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

class ConfigWriter {
 public:
  explicit ConfigWriter(uint32_t seed) : random_(seed) {}

  // The text of a configuration with `count` sequences that the prefix rule
  // all accepts, so that the load ends without errors.
  std::string Write(size_t count) {
    std::string text = "# Generated for the load benchmark.\n:5D;\n";
    std::set<std::u16string> stored;
    size_t written = 0;
    while (written < count) {
      std::vector<uint32_t> sequence = SequenceCharacters();
      std::u16string units;
      for (uint32_t c : sequence) AppendUtf16(units, c);
      if (Conflicts(stored, units)) continue;
      stored.insert(units);
      text += "+ " + Items(sequence) + " : " + Items(ResultCharacters()) + ";";
      if (Below(3) == 0) text += "  # " + Comment();
      text += "\n";
      ++written;
    }
    return text;
  }

 private:
  uint32_t Below(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  // Mostly printable ASCII, as typed on a keyboard; now and then a Latin-1,
  // Greek or Cyrillic letter, rarely an astral character.
  uint32_t SequenceCharacter() {
    uint32_t kind = Below(100);
    if (kind < 85) return 0x21 + Below(0x5E);
    if (kind < 92) return 0xC0 + Below(0x40);
    if (kind < 96) return 0x391 + Below(0x38);
    if (kind < 99) return 0x410 + Below(0x40);
    return 0x1F300 + Below(0x200);
  }

  // Sequences cluster as in compose files: most begin with one of a few
  // accent-like or mnemonic characters, and the rest follows freely.
  uint32_t LeadingCharacter() {
    static const char leaders[] = "'\"`^~,.-_/<>=+()oOaeicsu12|!?*";
    if (Below(10) < 7) return static_cast<uint8_t>(leaders[Below(sizeof leaders - 1)]);
    return SequenceCharacter();
  }

  std::vector<uint32_t> SequenceCharacters() {
    static const uint32_t lengths[] = {2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 5};
    uint32_t length = lengths[Below(sizeof lengths / sizeof lengths[0])];
    std::vector<uint32_t> characters{LeadingCharacter()};
    for (uint32_t i = 1; i < length; ++i) characters.push_back(SequenceCharacter());
    return characters;
  }

  // Accented letters, symbols and arrows in the BMP, astral characters such
  // as emoji and mathematical letters less often; one to three of them.
  std::vector<uint32_t> ResultCharacters() {
    uint32_t length = Below(10) < 8 ? 1 : 2 + Below(2);
    std::vector<uint32_t> characters;
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t kind = Below(100);
      if (kind < 10) {
        characters.push_back(0x21 + Below(0x5E));
      } else if (kind < 55) {
        characters.push_back(0xA1 + Below(0x1CF));
      } else if (kind < 90) {
        characters.push_back(0x2000 + Below(0x1000));
      } else {
        characters.push_back(0x1F300 + Below(0x300));
      }
    }
    return characters;
  }

  // The characters as items: runs of them as strings (delimited by a quote,
  // an apostrophe or angle brackets, whichever the run does not contain),
  // single ones as code points.
  std::string Items(const std::vector<uint32_t>& characters) {
    std::string items;
    size_t i = 0;
    while (i < characters.size()) {
      if (!items.empty()) items += ' ';
      if (Below(4) == 0) {
        char hex[16];
        snprintf(hex, sizeof hex, "%X", characters[i]);
        items += hex;
        ++i;
        continue;
      }
      size_t run = 1 + Below(static_cast<uint32_t>(characters.size() - i));
      std::string content;
      for (size_t k = i; k < i + run; ++k) content += Utf8(characters[k]);
      i += run;
      static const char* const delimiters[] = {"\"\"", "''", "<>"};
      uint32_t first = Below(3);
      bool placed = false;
      for (uint32_t d = 0; d < 3 && !placed; ++d) {
        const char* pair = delimiters[(first + d) % 3];
        if (content.find(pair[1]) != std::string::npos) continue;
        items += pair[0] + content + pair[1];
        placed = true;
      }
      // A run that holds every closing delimiter is written as code points.
      for (size_t k = i - run; k < i && !placed; ++k) {
        char hex[16];
        snprintf(hex, sizeof hex, "%s%X", k > i - run ? " " : "", characters[k]);
        items += hex;
      }
    }
    return items;
  }

  std::string Comment() {
    static const char* const words[] = {"LATIN", "SMALL", "CAPITAL", "LETTER", "WITH", "ACUTE", "GRAVE",
                                        "ARROW", "DOUBLE", "SIGN", "GREEK", "MATHEMATICAL", "FACE", "MARK"};
    std::string comment;
    for (uint32_t n = 2 + Below(4); n > 0; --n) {
      if (!comment.empty()) comment += ' ';
      comment += words[Below(sizeof words / sizeof words[0])];
    }
    return comment;
  }

  // The prefix rule: no stored sequence may equal the new one, be a proper
  // prefix of it or have it as a proper prefix.
  static bool Conflicts(const std::set<std::u16string>& stored, const std::u16string& units) {
    for (size_t length = 1; length <= units.size(); ++length) {
      if (stored.count(units.substr(0, length)) != 0) return true;
    }
    auto next = stored.lower_bound(units);
    return next != stored.end() && next->compare(0, units.size(), units) == 0;
  }

  std::mt19937 random_;
};

struct GeneratedFile {
  std::string directory;
  std::string path;
  size_t bytes;
};

// Written once per size and run: the repetitions of a benchmark load the
// same text without generating it again.
const std::string& ConfigurationText(size_t sequences) {
  static std::map<size_t, std::string> texts;
  auto found = texts.find(sequences);
  if (found == texts.end()) found = texts.emplace(sequences, ConfigWriter(20240611).Write(sequences)).first;
  return found->second;
}

GeneratedFile WriteConfiguration(size_t sequences) {
  char pattern[] = "/tmp/velm-load-XXXXXX";
  GeneratedFile file{mkdtemp(pattern), "", 0};
  file.path = file.directory + "/velmrc";
  const std::string& text = ConfigurationText(sequences);
  std::ofstream(file.path, std::ios::binary) << text;
  file.bytes = text.size();
  return file;
}

void RemoveConfiguration(const GeneratedFile& file) {
  unlink(file.path.c_str());
  rmdir(file.directory.c_str());
}

void FreshHeap() {
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
}

// What start-up does with the configuration up to the table it publishes.
bool LoadTable(ComposeTable& table) {
  ConfigText text = {};
  if (!LoadConfigText(text)) return false;
  ConfigParser parser = {};
  ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table);
  bool usable = parser.ok && table.composeKey != 0;
  ReleaseConfigParser(parser);
  ReleaseConfigText(text);
  if (usable) {
    CompactTable(table);
    PackTable(table);
  }
  return usable;
}

// Seconds per load of each size measured so far in this run, for the
// growth exponent of the next larger one.
std::map<size_t, double> secondsPerLoad;

// How the load time grows from the next smaller size measured: t ~ n^e.
double GrowthExponent(size_t sequences, double seconds) {
  auto smaller = secondsPerLoad.lower_bound(sequences);
  if (smaller == secondsPerLoad.begin()) return 0;
  --smaller;
  return std::log(seconds / smaller->second) / std::log(static_cast<double>(sequences) / static_cast<double>(smaller->first));
}

void BM_FullLoad(benchmark::State& state) {
  const size_t sequences = static_cast<size_t>(state.range(0));
  GeneratedFile file = WriteConfiguration(sequences);
  setenv("VELMRC", file.path.c_str(), 1);
  int64_t peak = 0;
  int64_t tableBytes = 0;
  uint64_t allocations = 0;
  int64_t blocks = 0;
  double loadSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshHeap();
    state.ResumeTiming();
    auto started = std::chrono::steady_clock::now();
    ComposeTable table{};
    if (!LoadTable(table)) {
      state.SkipWithError("the generated configuration did not load");
      break;
    }
    benchmark::DoNotOptimize(table.nodes.start);
    loadSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.PauseTiming();
    peak = sim::heap.peakBytes;
    tableBytes = sim::heap.bytesInUse;
    allocations = sim::heap.allocCalls;
    blocks = sim::heap.blocksInUse;
    ReleaseTable(table);
    state.ResumeTiming();
  }
  unsetenv("VELMRC");
  RemoveConfiguration(file);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sequences));
  state.counters["file_bytes"] = static_cast<double>(file.bytes);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["table_bytes"] = static_cast<double>(tableBytes);
  state.counters["peak_per_table"] = tableBytes > 0 ? static_cast<double>(peak) / static_cast<double>(tableBytes) : 0;
  state.counters["peak_less_text_per_table"] =
      tableBytes > 0 ? static_cast<double>(peak - static_cast<int64_t>(file.bytes) - 1) / static_cast<double>(tableBytes)
                     : 0;
  state.counters["heap_allocs"] = static_cast<double>(allocations);
  state.counters["table_blocks"] = static_cast<double>(blocks);
  state.counters["table_bytes_per_sequence"] = static_cast<double>(tableBytes) / static_cast<double>(sequences);
  if (state.iterations() > 0) {
    double seconds = loadSeconds / static_cast<double>(state.iterations());
    state.counters["growth_exponent"] = GrowthExponent(sequences, seconds);
    secondsPerLoad[sequences] = seconds;
  }
}
// The growth series: sizes in ascending order, so that each one's exponent
// is taken against the one before.
BENCHMARK(BM_FullLoad)
    ->Arg(1000)
    ->Arg(3000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(15000)
    ->Arg(20000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

// The host checker as a user runs it on the generated configuration
// (VELMRC naming it, `velm --only-read-config LOG`), a whole process per
// iteration: its wall time, and in a run of its own its peak resident
// memory, everything the process held at once.
void BM_CheckerWholeProcess(benchmark::State& state) {
  const size_t sequences = static_cast<size_t>(state.range(0));
  GeneratedFile file = WriteConfiguration(sequences);
  ChildEnvironment environment;
  MakeChildEnvironment(environment, {"VELMRC=" + file.path});
  const std::vector<std::string> arguments = {VELM_BINARY_DIR "/velm", "--only-read-config", file.directory + "/log"};
  for (auto _ : state) {
    ChildRun run = RunChild(arguments, environment);
    if (!run.exited || run.exitCode != 0) {
      state.SkipWithError("the checker did not pass the generated configuration");
      break;
    }
    state.SetIterationTime(run.seconds);
  }
  state.counters["file_bytes"] = static_cast<double>(file.bytes);
  state.counters["peak_rss_bytes"] = static_cast<double>(
      PeakRssOf(VELM_BINARY_DIR "/velm_peak_rss", file.directory + "/peak-rss", arguments, environment));
  unlink((file.directory + "/log").c_str());
  RemoveConfiguration(file);
}
BENCHMARK(BM_CheckerWholeProcess)->Arg(1000000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The shipped configuration as start-up loads it: res/velmrc, and the sets
// it includes found beside the program (the build folder holds them).
void BM_DefaultLoad(benchmark::State& state) {
  const std::string velmrc = VELM_SOURCE_DIR "/res/velmrc";
  size_t fileBytes = 0;
  for (const std::string& path : {velmrc, std::string(VELM_BINARY_DIR "/x11-en_US.velmrc"),
                                  std::string(VELM_BINARY_DIR "/velm-additions.velmrc")}) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    fileBytes += static_cast<size_t>(in.tellg());
  }
  setenv("VELMRC", velmrc.c_str(), 1);
  int64_t peak = 0, tableBytes = 0;
  uint64_t sequences = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FreshHeap();
    sim::moduleFileName = sim::Utf16(VELM_BINARY_DIR "/velm");
    state.ResumeTiming();
    ComposeTable table{};
    ConfigText text = {};
    WCHAR* name = nullptr;
    bool usable = LoadConfigText(text);
    if (usable) {
      name = ConfigVariableValue();
      ConfigParser parser = {};
      ParseConfiguration(parser, ConfigTextStart(text), ConfigTextEnd(text), table, name);
      usable = parser.ok && table.composeKey != 0;
      ReleaseConfigParser(parser);
    }
    if (!usable) {
      state.SkipWithError("the shipped configuration did not load (are the sets built?)");
      break;
    }
    CompactTable(table);
    PackTable(table);
    Release(name);
    ReleaseConfigText(text);
    benchmark::DoNotOptimize(table.nodes.start);
    state.PauseTiming();
    peak = sim::heap.peakBytes;
    tableBytes = sim::heap.bytesInUse;
    sequences = table.results.size;
    ReleaseTable(table);
    state.ResumeTiming();
  }
  unsetenv("VELMRC");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sequences));
  state.counters["files_bytes"] = static_cast<double>(fileBytes);
  state.counters["sequences"] = static_cast<double>(sequences);
  state.counters["peak_heap_bytes"] = static_cast<double>(peak);
  state.counters["table_bytes"] = static_cast<double>(tableBytes);
}
BENCHMARK(BM_DefaultLoad)->Unit(benchmark::kMillisecond);

}  // namespace
