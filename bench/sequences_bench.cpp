// The Sequences window with 5,000 sequences loaded: opening it (the walk of
// the table, the rows' texts, the list filled) and each keystroke in its
// filter (the filter applied and the list refilled), each of which must
// stay within 20 ms, with the names file beside the program (read, checked
// and looked up at every opening) and without. The list box is the host
// stand-in's, which keeps its rows as strings like user32's; the rows
// alone, without it, are timed too, and a name query over every name the
// file holds.
#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "../res/resource.h"
#include "app/entry.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "hook/hook.h"
#include "platform/host/sim.h"
#include "shell/names.h"
#include "shell/sequence_rows.h"
#include "shell/sequences.h"
#include "shell/window.h"

namespace {

constexpr size_t sequenceCount = 5000;
ComposeTable table;

// Keys of two to four printable ASCII characters, mostly two or three, as a
// converted Compose file has them; results of one to three characters from
// Latin letters to emoji.
void FillTable() {
  std::mt19937 random(20240605);
  auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint32_t resultBases[] = {0x00C0, 0x0100, 0x0391, 0x2190, 0x2200, 0x1F600};
  std::set<std::u16string> stored;
  table.composeKey = VK_APPS;
  uint64_t line = 1;
  while (stored.size() < sequenceCount) {
    std::u16string keys;
    size_t length = 2 + (below(10) < 6 ? 0 : below(10) < 8 ? 1 : 2);
    for (size_t i = 0; i < length; ++i) keys += static_cast<char16_t>(0x21 + below(94));
    std::u16string result;
    for (uint32_t n = 1 + below(3), i = 0; i < n; ++i) {
      uint32_t c = resultBases[below(6)] + below(64);
      if (c < 0x10000) {
        result += static_cast<char16_t>(c);
      } else {
        result += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        result += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
    LineList conflicts = InsertSequence(table, keys.data(), keys.size(), result.data(), result.size(), line++);
    if (conflicts.size == 0) stored.insert(keys);
    ReleaseLineList(conflicts);
  }
  CompactTable(table);
  PackTable(table);
}

// With names, the program lies beside the names file the build made.
void StartService(bool names = false) {
  if (table.composeKey != 0) ReleaseTable(table);
  table = ComposeTable{};
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
  if (names) sim::moduleFileName = sim::Utf16(VELM_BINARY_DIR "/velm.exe");
  FillTable();
  composeState = ComposeState{};
  composeState.table = &table;
  EnableCompose();
  RegisterMainWindowClass();
  CreateMainWindow();
  // The window is opened from the tray menu, which gives the program the
  // foreground.
  SetForegroundWindow(mainWindow);
}

// The stand-in keeps a record of every window it ever made, which would
// slow down its own look-ups from one opening to the next.
void Close() {
  if (sequencesWindow != nullptr) DestroyWindow(sequencesWindow);
  std::erase_if(sim::windows, [](const sim::Window& w) { return !w.alive; });
  sim::calls.clear();
  sim::invalidated.clear();
}

void OpenWindow(benchmark::State& state, bool names) {
  StartService(names);
  for (auto _ : state) {
    ShowSequencesWindow();
    state.PauseTiming();
    if (sim::ListBoxOf(GetDlgItem(sequencesWindow, IDC_SEQUENCES_LIST))->rows.size() != sequenceCount) {
      state.SkipWithError("not every row is shown");
    }
    if (names && nameStore.file.data == nullptr) state.SkipWithError("no names file");
    state.counters["names_file_bytes"] = static_cast<double>(nameStore.file.length);
    Close();
    state.ResumeTiming();
  }
}

void BM_OpenWindow(benchmark::State& state) { OpenWindow(state, false); }
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

void BM_OpenWindowWithNames(benchmark::State& state) { OpenWindow(state, true); }
BENCHMARK(BM_OpenWindowWithNames)->Unit(benchmark::kMillisecond);

// A key typed into the filter and taken back again: two keystrokes, the
// list narrowed from `from` and widened back to it.
void Keystrokes(benchmark::State& state, const std::u16string& from, char16_t typed, bool names = false) {
  StartService(names);
  ShowSequencesWindow();
  HWND field = GetDlgItem(sequencesWindow, IDC_SEQUENCES_FILTER);
  SetWindowTextW(field, from.c_str());
  SendMessageW(field, EM_SETSEL, from.size(), from.size());
  uint64_t keystrokes = 0;
  for (auto _ : state) {
    SendMessageW(field, WM_CHAR, typed, 0);
    SendMessageW(field, WM_CHAR, 8, 0);
    keystrokes += 2;
    sim::invalidated.clear();
  }
  state.counters["per_keystroke"] =
      benchmark::Counter(static_cast<double>(keystrokes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["rows_from"] = static_cast<double>(sequenceRows.shownCount);
  Close();
}

// The worst case: every row out of the list and back in.
void BM_FilterKeystrokeAllRows(benchmark::State& state) { Keystrokes(state, u"", u'a'); }
BENCHMARK(BM_FilterKeystrokeAllRows)->Unit(benchmark::kMillisecond);

void BM_FilterKeystrokeNarrow(benchmark::State& state) { Keystrokes(state, u"b", u'c'); }
BENCHMARK(BM_FilterKeystrokeNarrow)->Unit(benchmark::kMillisecond);

void BM_FilterKeystrokeCodePoint(benchmark::State& state) { Keystrokes(state, u"U+219", u'2'); }
BENCHMARK(BM_FilterKeystrokeCodePoint)->Unit(benchmark::kMillisecond);

// With names: every row's name searched word by word and the matches
// ranked; the first word found in many names, the second in few.
void BM_FilterKeystrokeNameWithNames(benchmark::State& state) { Keystrokes(state, u"latin ", u'a', true); }
BENCHMARK(BM_FilterKeystrokeNameWithNames)->Unit(benchmark::kMillisecond);

void BM_FilterKeystrokeAllRowsWithNames(benchmark::State& state) { Keystrokes(state, u"", u'a', true); }
BENCHMARK(BM_FilterKeystrokeAllRowsWithNames)->Unit(benchmark::kMillisecond);

// A name query over every name of the file: a table with one sequence for
// each character and emoji sequence the file names, the rows built with
// their names (untimed), and "thumbs up" looked for in all of them.
void BM_NameQueryAllNames(benchmark::State& state) {
  if (table.composeKey != 0) ReleaseTable(table);
  table = ComposeTable{};
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
  sim::moduleFileName = sim::Utf16(VELM_BINARY_DIR "/velm.exe");
  if (!LoadNames(nameStore)) {
    state.SkipWithError("no names file");
    return;
  }
  table.composeKey = VK_APPS;
  uint64_t line = 1;
  std::vector<std::u16string> named;
  for (uint32_t c = 0x20; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) continue;
    std::u16string text = c < 0x10000 ? std::u16string(1, static_cast<char16_t>(c))
                                      : std::u16string{static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                                                       static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    UnitPool name = {};
    AppendTextName(nameStore, name, reinterpret_cast<const uint16_t*>(text.data()), text.size());
    bool hasName = name.size > 1;
    ReleaseList(name);
    if (!hasName) continue;
    // Keys: the line number in base 94, printable ASCII, three characters.
    std::u16string keys;
    for (uint64_t n = line, i = 0; i < 3; ++i, n /= 94) keys += static_cast<char16_t>(0x21 + n % 94);
    LineList conflicts = InsertSequence(table, keys.data(), keys.size(), text.data(), text.size(), line++);
    ReleaseLineList(conflicts);
  }
  CompactTable(table);
  PackTable(table);
  SequenceRows rows = {};
  BuildSequenceRows(table, rows);
  const std::u16string filter = u"thumbs up";
  for (auto _ : state) {
    FilterSequenceRows(table, rows, filter.data(), filter.size());
    benchmark::DoNotOptimize(rows.shownCount);
  }
  state.counters["names"] = static_cast<double>(rows.count);
  state.counters["found"] = static_cast<double>(rows.shownCount);
  ReleaseSequenceRows(rows);
  ReleaseNames(nameStore);
}
BENCHMARK(BM_NameQueryAllNames)->Unit(benchmark::kMillisecond);

// The rows alone: the walk and the texts, and one filter over all of them.
void BM_BuildRows(benchmark::State& state) {
  StartService();
  for (auto _ : state) {
    SequenceRows rows = {};
    BuildSequenceRows(table, rows);
    benchmark::DoNotOptimize(rows.texts.start);
    ReleaseSequenceRows(rows);
  }
}
BENCHMARK(BM_BuildRows)->Unit(benchmark::kMillisecond);

void BM_FilterRows(benchmark::State& state) {
  StartService();
  SequenceRows rows = {};
  BuildSequenceRows(table, rows);
  const std::u16string filter = u"a";
  for (auto _ : state) {
    FilterSequenceRows(table, rows, filter.data(), filter.size());
    benchmark::DoNotOptimize(rows.shownCount);
  }
  ReleaseSequenceRows(rows);
}
BENCHMARK(BM_FilterRows)->Unit(benchmark::kMillisecond);

}  // namespace
