// The benchmarks time the programs' own work: a machine without a frontend shows nothing
// and never waits.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/machine.h"

namespace qel::bench {

// Times an effect procedure, run(Frames), 1000 frames an iteration on a fresh machine with
// a fixed seed, and reports the microseconds a frame takes as frame_us.
template <typename Run>
void TimeFrames(benchmark::State& state, Run run) {
  Machine& m = ResetMachine();
  m.seed = 1;
  uint64_t frames = 0;
  for (auto _ : state) {
    run(uint16_t{1000});
    frames += 1000;
  }
  state.counters["frame_us"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}

}  // namespace qel::bench
