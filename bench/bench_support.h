// A host that shows nothing and never waits: the benchmarks time the programs' own work.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "common/machine.h"

namespace qel::bench {

struct NullHost : Host {
  void KeyboardTest(Machine& /*machine*/) override {}
};

// Times an effect procedure, run(Frames), 1000 frames an iteration on a fresh machine with
// a fixed seed, and reports the microseconds a frame takes as frame_us.
template <typename Run>
void TimeFrames(benchmark::State& state, Run run) {
  Machine& m = ResetMachine();
  NullHost host;
  m.host = &host;
  m.seed = 1;
  uint64_t frames = 0;
  for (auto _ : state) {
    run(uint16_t{1000});
    frames += 1000;
  }
  state.counters["frame_us"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  m.host = nullptr;
}

}  // namespace qel::bench
