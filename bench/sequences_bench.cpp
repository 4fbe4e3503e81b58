// The Sequences window with 5,000 sequences loaded: opening it (the walk of
// the table, the rows' texts, the list filled) and each keystroke in its
// filter (the filter applied and the list refilled), each of which must
// stay within 20 ms. The list box is the host stand-in's, which keeps its
// rows as strings like user32's; the rows alone, without it, are timed too.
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

void StartService() {
  if (table.composeKey != 0) ReleaseTable(table);
  table = ComposeTable{};
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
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

void BM_OpenWindow(benchmark::State& state) {
  StartService();
  for (auto _ : state) {
    ShowSequencesWindow();
    state.PauseTiming();
    if (sim::ListBoxOf(GetDlgItem(sequencesWindow, IDC_SEQUENCES_LIST))->rows.size() != sequenceCount) {
      state.SkipWithError("not every row is shown");
    }
    Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond);

// A key typed into the filter and taken back again: two keystrokes, the
// list narrowed from `from` and widened back to it.
void Keystrokes(benchmark::State& state, const std::u16string& from, char16_t typed) {
  StartService();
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
