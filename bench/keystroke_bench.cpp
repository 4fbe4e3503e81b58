// The keystroke path: how long the hook procedure keeps the keyboard of the
// whole desktop waiting, per ordinary key, per sequence, and for the key
// that completes a sequence whose result is 1, 100 or 10,000 units long; and
// the private-heap calls per event, which must stay zero. The hook is called
// as Windows calls it, with the stand-in's records off and its SendInput
// taking the events without handling them, so the figures are the
// program's own work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/memory.h"
#include "compose/compose_state.h"
#include "compose/table.h"
#include "hook/held_back.h"
#include "hook/hook.h"
#include "hook/key_owners.h"
#include "hook/output.h"
#include "hook/own_input.h"
#include "log/log.h"
#include "platform/host/sim.h"
#include "shell/window.h"

namespace {

ComposeTable table;
const DWORD composeKey = VK_APPS;

// "ae" types one unit, "ah" 100 and "al" 10,000.
void StartService(bool withLog) {
  if (table.composeKey != 0) ReleaseTable(table);
  table = ComposeTable{};
  LogClose();
  sim::Reset();
  privateHeap = HeapCreate(0, 0, 0);
  if (withLog) LogOpen(u"/dev/null", 15);
  table.composeKey = composeKey;
  struct Entry {
    const char16_t* sequence;
    size_t length;
  };
  for (Entry e : {Entry{u"ae", 1}, Entry{u"ah", 100}, Entry{u"al", 10000}}) {
    std::u16string result(e.length, u'\u00e9');
    LineList conflicts = InsertSequence(table, e.sequence, 2, result.data(), result.size(), 1);
    ReleaseLineList(conflicts);
  }
  CompactTable(table);
  PackTable(table);
  // The hidden window, which types the rest of a long result.
  RegisterMainWindowClass();
  CreateMainWindow();
  composeState = ComposeState{};
  ForgetHeldBack();
  composeState.table = &table;
  composeState.position = &table.root;
  EnableCompose();
  ForgetHeldKeys();
  sim::keyboardRecords = false;
  sim::ResetApiCalls();
}

// The window thread's turns until the result is out; the stand-in's record
// of posted messages is its own memory, not the program's.
void TypeRestOfResult() {
  for (;;) {
    while (!sim::queue.empty()) {
      MSG msg = sim::queue.front();
      sim::queue.pop_front();
      DispatchMessageW(&msg);
    }
    if (output.ownOnTheWay == 0) break;
    // The batches come back through the hook, the last of them as one
    // event; then the output ends.
    output.ownOnTheWay = 1;
    KBDLLHOOKSTRUCT own{VK_PACKET, 0xE9, LLKHF_INJECTED, 0, ownInputMark};
    KeyboardHookProc(HC_ACTION, WM_KEYDOWN, reinterpret_cast<LPARAM>(&own));
  }
  sim::posted.clear();
}

uint64_t HeapCalls() { return sim::heap.allocCalls + sim::heap.freeCalls; }

// The system calls since the service started; each benchmark's figure is
// the calls its events made, per event (and per sequence where it types
// whole sequences), with the calls of the most frequent kind beside them.
void ReportApiCalls(benchmark::State& state, uint64_t events, uint64_t perGroup) {
  double total = static_cast<double>(sim::ApiCallTotal());
  state.counters["win32_calls_per_event"] = total / static_cast<double>(events);
  if (perGroup != 0) state.counters["win32_calls_per_sequence"] = total * static_cast<double>(perGroup) / static_cast<double>(events);
  state.counters["async_key_states_per_event"] =
      static_cast<double>(sim::apiCalls[static_cast<int>(sim::Api::GetAsyncKeyState)]) / static_cast<double>(events);
}

void Report(benchmark::State& state, uint64_t events, uint64_t heapCalls, uint64_t perGroup = 0) {
  ReportApiCalls(state, events, perGroup);
  state.SetItemsProcessed(static_cast<int64_t>(events));
  state.counters["per_event"] =
      benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["heap_calls_per_event"] = static_cast<double>(heapCalls) / static_cast<double>(events);
}

// One physical event through the hook procedure, as Windows delivers it.
// What the hook sent comes back through it before the next key, as when
// nothing was queued behind this one; the stand-in's SendInput does not
// deliver it, so only the count of those events on their way goes back.
LRESULT Hook(DWORD vk, DWORD scanCode, bool up, DWORD flags = 0) {
  KBDLLHOOKSTRUCT event{vk, scanCode, flags | (up ? LLKHF_UP : 0u), 0, 0};
  LRESULT result = KeyboardHookProc(HC_ACTION, up ? WM_KEYUP : WM_KEYDOWN, reinterpret_cast<LPARAM>(&event));
  output.ownOnTheWay = 0;
  return result;
}

// Ordinary typing: a key-down and key-up that the hook passes on.
void BM_HookPassesOrdinaryKey(benchmark::State& state) {
  StartService(state.range(0) != 0);
  uint64_t events = 0;
  uint64_t heapBefore = HeapCalls();
  for (auto _ : state) {
    benchmark::DoNotOptimize(Hook('X', 0x2D, false));
    benchmark::DoNotOptimize(Hook('X', 0x2D, true));
    events += 2;
  }
  Report(state, events, HeapCalls() - heapBefore);
}
BENCHMARK(BM_HookPassesOrdinaryKey)->Arg(0)->Arg(1)->ArgName("log");

// A whole sequence: compose down and up, a and e down and up; the result,
// one unit, is typed at e.
void BM_HookWholeSequence(benchmark::State& state) {
  StartService(state.range(0) != 0);
  uint64_t events = 0;
  uint64_t heapBefore = HeapCalls();
  for (auto _ : state) {
    Hook(composeKey, 0x5D, false, LLKHF_EXTENDED);
    Hook(composeKey, 0x5D, true, LLKHF_EXTENDED);
    Hook('A', 0x1E, false);
    Hook('A', 0x1E, true);
    Hook('E', 0x12, false);
    Hook('E', 0x12, true);
    events += 6;
  }
  if (composeState.hookState != HookState::Idle) state.SkipWithError("the sequence did not complete");
  Report(state, events, HeapCalls() - heapBefore, 6);
}
BENCHMARK(BM_HookWholeSequence)->Arg(0)->Arg(1)->ArgName("log");

// The key that completes a sequence: translated, matched, and the result
// typed before the hook returns; with the hook level of the log on, a line
// per unit goes into the log's buffer too. A result longer than one batch
// has only its first batch typed in the hook: the figure is the hook's
// worst time, however long the result.
void BM_HookTypesResult(benchmark::State& state) {
  StartService(state.range(1) != 0);
  const int64_t units = state.range(0);
  const DWORD lastKey = units == 1 ? 'E' : units == 100 ? 'H' : 'L';
  const DWORD lastScan = units == 1 ? 0x12 : units == 100 ? 0x23 : 0x26;
  const TrieEdge* afterA = FollowEdge(table, table.root, u'a');
  uint64_t events = 0;
  uint64_t heapBefore = HeapCalls();
  for (auto _ : state) {
    composeState.hookState = HookState::Collecting;
    composeState.position = afterA;
    composeState.targetWindow = sim::foreground;
    Hook(lastKey, lastScan, false);
    ++events;
    if (composeState.hookState != HookState::Idle) {
      state.SkipWithError("the sequence did not complete");
      break;
    }
    if (output.stage != OutputStage::None) {
      state.PauseTiming();
      ForgetHeldBack();
      state.ResumeTiming();
    }
    Hook(lastKey, lastScan, true);
  }
  Report(state, events, HeapCalls() - heapBefore);
}
BENCHMARK(BM_HookTypesResult)->ArgsProduct({{1, 100, 10000}, {0, 1}})->ArgNames({"units", "log"});

// A 10,000-unit result as a whole: the key that completes the sequence,
// then the window thread's turns, one batch each, until it is out. Per
// event of the result; no heap calls on the window thread either.
void BM_LongResultFromTheWindow(benchmark::State& state) {
  StartService(state.range(0) != 0);
  const TrieEdge* afterA = FollowEdge(table, table.root, u'a');
  uint64_t events = 0;
  uint64_t heapBefore = HeapCalls();
  for (auto _ : state) {
    composeState.hookState = HookState::Collecting;
    composeState.position = afterA;
    composeState.targetWindow = sim::foreground;
    Hook('L', 0x26, false);
    TypeRestOfResult();
    Hook('L', 0x26, true);
    if (output.stage != OutputStage::None) {
      state.SkipWithError("the result did not go out");
      break;
    }
    events += 10000;
  }
  Report(state, events, HeapCalls() - heapBefore);
}
BENCHMARK(BM_LongResultFromTheWindow)->Arg(0)->Arg(1)->ArgName("log")->Iterations(50);

// The hook's worst time with a log open at every level, on a day's typing
// (sequences, words, a compose key held through its repeats, a remapper's
// injected compose key) while the window thread never gets to flush: the
// buffer fills and stays full, which is when a hook that wrote the file
// itself would wait on the disk. Each call is timed on its own; the
// counters give the worst and the mean, and the file writes made inside the
// hook, which must stay zero.
void BM_HookWorstTimeWithLog(benchmark::State& state) {
  StartService(true);
  struct Event {
    DWORD vk;
    DWORD scan;
    bool up;
    DWORD flags;
  };
  const Event day[] = {
      {composeKey, 0x5D, false, LLKHF_EXTENDED}, {composeKey, 0x5D, true, LLKHF_EXTENDED},
      {'A', 0x1E, false, 0},                     {'A', 0x1E, true, 0},
      {'E', 0x12, false, 0},                     {'E', 0x12, true, 0},
      {'X', 0x2D, false, 0},                     {'X', 0x2D, true, 0},
      {composeKey, 0x5D, false, LLKHF_EXTENDED}, {composeKey, 0x5D, false, LLKHF_EXTENDED},
      {composeKey, 0x5D, false, LLKHF_EXTENDED}, {composeKey, 0x5D, true, LLKHF_EXTENDED},
      {'A', 0x1E, false, 0},                     {'E', 0x12, false, 0},
      {'A', 0x1E, true, 0},                      {'E', 0x12, true, 0},
      {composeKey, 0x5D, false, LLKHF_INJECTED}, {composeKey, 0x5D, true, LLKHF_INJECTED},
      {'A', 0x1E, false, 0},                     {'A', 0x1E, true, 0},
      {'Q', 0x10, false, 0},                     {'Q', 0x10, true, 0},
  };
  // Full from the start, as after a burst of typing the flush did not
  // catch up with.
  memset(logger.buffer, '.', logBufferSize);
  logger.fill = logBufferSize - 64;
  uint64_t events = 0;
  uint64_t heapBefore = HeapCalls();
  size_t writesBefore = sim::writes.size();
  double worst = 0;
  double total = 0;
  for (auto _ : state) {
    for (const Event& e : day) {
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(Hook(e.vk, e.scan, e.up, e.flags));
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      worst = seconds > worst ? seconds : worst;
      total += seconds;
    }
    events += sizeof day / sizeof day[0];
  }
  if (composeState.hookState != HookState::Idle) state.SkipWithError("the day did not end in Idle");
  if (logger.droppedLines == 0) state.SkipWithError("the log buffer never filled");
  Report(state, events, HeapCalls() - heapBefore);
  state.counters["worst_us"] = worst * 1e6;
  state.counters["mean_us"] = total * 1e6 / static_cast<double>(events);
  state.counters["file_writes_in_hook"] = static_cast<double>(sim::writes.size() - writesBefore);
}
BENCHMARK(BM_HookWorstTimeWithLog);

}  // namespace

BENCHMARK_MAIN();
