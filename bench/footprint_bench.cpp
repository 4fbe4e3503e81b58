// What the running service holds: the whole start-up with the shipped
// default configuration, up to the message loop, and the private heap's
// bytes and blocks in use at that moment. Reported as counters; the time is
// that of a whole start-up on the host.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <string>

#include "app/entry.h"
#include "app/memory.h"
#include "compose/compose_state.h"
#include "log/log.h"
#include "platform/host/sim.h"
#include "shell/tray.h"
#include "shell/window.h"

namespace {

struct Footprint {
  int64_t bytes;
  int64_t blocks;
  int64_t peak;
};

Footprint StartUpOnce() {
  sim::Reset();
  logger.file = nullptr;
  logger.fill = 0;
  composeState = ComposeState{};
  mainWindow = nullptr;
  trayMenu = nullptr;
  setenv("VELMRC", VELM_SOURCE_DIR "/res/velmrc", 1);
  // The shipped sets it includes are beside the program: in the build folder.
  sim::moduleFileName = sim::Utf16(VELM_BINARY_DIR "/velm.exe");
  sim::SetArguments({"velm.exe"});
  static Footprint seen;
  sim::script.push_back([] { seen = {sim::heap.bytesInUse, sim::heap.blocksInUse, sim::heap.peakBytes}; });
  sim::scriptEndCode = 0;
  sim::RunToExit([] { ProgramEntry(); });
  return seen;
}

void BM_StartupFootprint(benchmark::State& state) {
  Footprint f{};
  for (auto _ : state) f = StartUpOnce();
  state.counters["heap_bytes_in_use"] = static_cast<double>(f.bytes);
  state.counters["heap_blocks_in_use"] = static_cast<double>(f.blocks);
  state.counters["heap_peak_bytes"] = static_cast<double>(f.peak);
}
BENCHMARK(BM_StartupFootprint)->Unit(benchmark::kMicrosecond);

}  // namespace
