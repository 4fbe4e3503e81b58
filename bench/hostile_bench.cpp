// Files made to cost, parsed as start-up parses them, and the host
// checker's printing of a long error list. Per file: the time, the private
// heap's peak against the file's size, and the lines the error list keeps.
// The error list keeps 1,000 errors with their notes, so a file of errors
// costs its text and a bounded list; a conflict's notes and a long
// sequence's table are the table's to bound.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "app/memory.h"
#include "compose/table.h"
#include "config/error_report.h"
#include "config/parser.h"
#include "platform/host/sim.h"

namespace {

std::string Repeated(const std::string& piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// 50 MB of ";" lines: 25 million errors.
std::string Semicolons(int64_t bytes) { return Repeated(";\n", static_cast<size_t>(bytes / 2)); }

// n longer sequences that begin with "a", then "a" declared n times: each
// of those conflicts with all n (61 KB at n = 1,900).
std::string SharedPrefix(int64_t n) {
  std::string text;
  for (int64_t i = 0; i < n; ++i) text += "+'a' " + std::to_string(0x4E00 + i) + " : 'r';\n";
  return text + Repeated("+'a' : 'y';\n", static_cast<size_t>(n));
}

// One sequence of that many bytes.
std::string OneLongSequence(int64_t bytes) { return "+'" + std::string(static_cast<size_t>(bytes), 'a') + "' : 'x';\n"; }

uint64_t CountLines(const ErrorList& errors) {
  uint64_t lines = 0;
  for (uint64_t i = 0; i < errors.size; ++i) lines += errors.start[i] == u'\n' ? 1 : 0;
  return lines;
}

void ParseHostile(benchmark::State& state, const std::string& text) {
  double peakRatio = 0;
  uint64_t lines = 0;
  for (auto _ : state) {
    sim::Reset();
    privateHeap = HeapCreate(0, 0, 0);
    ComposeTable table = {};
    ConfigParser parser = {};
    const uint8_t* start = reinterpret_cast<const uint8_t*>(text.data());
    ParseConfiguration(parser, start, start + text.size(), table);
    lines = CountLines(parser.errors);
    peakRatio = static_cast<double>(sim::heap.peakBytes) / static_cast<double>(text.size());
    ReleaseConfigParser(parser);
    ReleaseTable(table);
  }
  state.counters["file_bytes"] = static_cast<double>(text.size());
  state.counters["peak_heap_per_file_byte"] = peakRatio;
  state.counters["error_lines"] = static_cast<double>(lines);
}

void BM_HostileSemicolons(benchmark::State& state) { ParseHostile(state, Semicolons(state.range(0))); }
BENCHMARK(BM_HostileSemicolons)->Arg(1 << 20)->Arg(50 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HostileSharedPrefix(benchmark::State& state) { ParseHostile(state, SharedPrefix(state.range(0))); }
BENCHMARK(BM_HostileSharedPrefix)->Arg(100)->Arg(1900)->Arg(19000)->Arg(190000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same in a tree of files (an include, here of a file that is not
// there, makes the parse a tree's): each conflict is decided by the first
// declarations it meets and counts the rest.
void BM_HostileSharedPrefixInTree(benchmark::State& state) {
  ParseHostile(state, "include 'not-there.velmrc';\n" + SharedPrefix(state.range(0)));
}
BENCHMARK(BM_HostileSharedPrefixInTree)->Arg(1900)->Arg(19000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_HostileLongSequence(benchmark::State& state) { ParseHostile(state, OneLongSequence(state.range(0))); }
BENCHMARK(BM_HostileLongSequence)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

// The host checker's error dialog printed to standard output (here
// /dev/null): one pass over the text, whatever its length.
void BM_CheckerPrintsErrorList(benchmark::State& state) {
  const std::u16string line = u"In line 1: unexpected token, expected declaration.\r\n";
  for (auto _ : state) {
    state.PauseTiming();
    sim::Reset();
    privateHeap = HeapCreate(0, 0, 0);
    sim::printBoxes = true;
    ErrorList errors = {};
    for (int64_t i = 0; i < state.range(0); ++i) AppendText(errors, line.c_str());
    fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    state.ResumeTiming();
    ShowConfigErrors(errors);
    fflush(stdout);
    state.PauseTiming();
    dup2(saved, 1);
    close(saved);
    close(null);
    sim::printBoxes = false;
    ReleaseUnitList(errors);
    state.ResumeTiming();
  }
  state.counters["lines"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_CheckerPrintsErrorList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
