// One shadebob frame beside a memcpy of the 64000 bytes its presentation copies.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "shadebob/shadebob.h"

namespace {

void BM_ShadebobFrame(benchmark::State& state) {
  // TimeFrames resets the machine once, before its loop, so later batches of 1000 frames run on
  // the same machine.
  qel::bench::TimeFrames(state, [](uint16_t frames) { shadebob::RunShadebob(frames, 70); });
}
BENCHMARK(BM_ShadebobFrame)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  // Filling both buffers here touches their pages before timing starts.
  std::vector<uint8_t> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    // Nothing reads the copy, so without these two barriers the compiler could drop it.
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Memcpy)->Arg(64000);

}  // namespace
