// The keystroke path on the host: the hook on every event, the re-posted
// keys through TranslateMessage and the window procedure to the matcher, and
// the result typed with SendInput, 1 to 8 units. Reports the time per hook
// event and the private-heap calls per event, which must stay zero.
#include <benchmark/benchmark.h>

#include <string>

#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/matcher.h"
#include "compose/table.h"
#include "hook/hook.h"
#include "log/log.h"
#include "platform/host/sim.h"
#include "shell/window.h"

namespace {

ComposeTable table;
const DWORD composeKey = VK_APPS;

// Compose sequences "z1" ... "z8", the result of "zN" being N units long.
void StartService(bool withLog) {
  if (table.composeKey != 0) ReleaseTable(table);
  table = ComposeTable{};
  LogClose();
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
  if (withLog) LogOpen(u"/dev/null", 15);
  table.composeKey = composeKey;
  const std::u16string units = u"\u00e9\u00f8\u2192\u00df\u00e6\u03bb\u00fc\u00e7";
  for (int n = 1; n <= 8; ++n) {
    std::u16string sequence = u"z";
    sequence += static_cast<char16_t>(u'0' + n);
    LineList conflicts = InsertSequence(table, sequence.data(), 2, units.data(), static_cast<uint64_t>(n), 1);
    ReleaseLineList(conflicts);
  }
  CompactTable(table);
  composeState.table = &table;
  composeState.position = &table.root;
  EnableCompose();
  SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHookProc, nullptr, 0);
  RegisterMainWindowClass();
  CreateMainWindow();
}

// The message loop over what the hook posted.
void Pump() {
  while (!sim::queue.empty()) {
    MSG msg = sim::queue.front();
    sim::queue.pop_front();
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The stand-in's records would otherwise grow with every event.
void ClearRecords() {
  sim::posted.clear();
  sim::passed.clear();
  sim::sendInputCalls.clear();
  sim::typed.clear();
  sim::beeps.clear();
  sim::asyncKeyQueries.clear();
  sim::calls.clear();
}

uint64_t HeapCalls() { return sim::heap.allocCalls + sim::heap.freeCalls; }

void Report(benchmark::State& state, uint64_t events, uint64_t heapCalls) {
  state.SetItemsProcessed(static_cast<int64_t>(events));
  state.counters["per_event"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["heap_calls_per_event"] = static_cast<double>(heapCalls) / static_cast<double>(events);
}

// Ordinary typing: a key-down and key-up that the hook passes on.
void BM_HookPassesOtherKey(benchmark::State& state) {
  StartService(state.range(0) != 0);
  uint64_t events = 0;
  uint64_t heapBefore = HeapCalls();
  for (auto _ : state) {
    sim::Key('A', false, 0x1E);
    sim::Key('A', true, 0x1E);
    events += 2;
    ClearRecords();
  }
  Report(state, events, HeapCalls() - heapBefore);
}
BENCHMARK(BM_HookPassesOtherKey)->Arg(0)->Arg(1)->ArgName("log");

// A whole sequence: compose down and up, two letters down and up through the
// window procedure and the matcher, and the result of N units typed.
void BM_ComposeSequence(benchmark::State& state) {
  StartService(true);
  const DWORD digit = static_cast<DWORD>('0' + state.range(0));
  uint64_t events = 0;
  uint64_t heapBefore = HeapCalls();
  for (auto _ : state) {
    sim::Key(composeKey, false, 0x5D, LLKHF_EXTENDED);
    sim::Key(composeKey, true, 0x5D, LLKHF_EXTENDED);
    sim::Key('Z', false, 0x2C);
    sim::Key('Z', true, 0x2C);
    sim::Key(digit, false, 0x02);
    sim::Key(digit, true, 0x02);
    Pump();
    events += 6 + static_cast<uint64_t>(state.range(0));  // the injected units pass the hook too
    if (sim::typed.size() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("the result was not typed");
      break;
    }
    ClearRecords();
  }
  Report(state, events, HeapCalls() - heapBefore);
}
BENCHMARK(BM_ComposeSequence)->DenseRange(1, 8)->ArgName("units");

// One matcher step down an inner edge, without the hook or the loop.
void BM_MatcherPrefixStep(benchmark::State& state) {
  StartService(true);
  uint64_t heapBefore = HeapCalls();
  uint64_t steps = 0;
  for (auto _ : state) {
    composeState.hookState = HookState::Collecting;
    composeState.position = &table.root;
    MatchCharacter(u'z');
    ++steps;
  }
  Report(state, steps, HeapCalls() - heapBefore);
}
BENCHMARK(BM_MatcherPrefixStep);

}  // namespace

BENCHMARK_MAIN();
