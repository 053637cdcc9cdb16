// flat's table pass, and one frame (DrawPlane and the 64001-byte copy) beside a memcpy of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "flat/flat.h"
#include "flat/plane.h"
#include "flat/tables.h"
#include "vga/vga.h"

namespace {

// The program's own blocks on a fresh machine, whose console goes nowhere; a texture of
// every index.
struct FlatSetup {
  FlatSetup() {
    qel::ResetMachine();
    flat::AllocateBlocks();
    for (uint32_t o = 0; o < flat::kTextureSize; ++o)
      flat::Texture[o] = static_cast<uint8_t>(o * 37);
    std::memset(flat::ScreenBuf, 0, flat::kScreenBufSize);
  }
  ~FlatSetup() { flat::ReleaseBlocks(); }
  FlatSetup(const FlatSetup&) = delete;
  FlatSetup& operator=(const FlatSetup&) = delete;
};

void BM_FlatTablePass(benchmark::State& state) {
  FlatSetup setup;
  for (auto _ : state) {
    flat::TablePass();
    benchmark::DoNotOptimize(flat::ColMap[128]);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FlatTablePass)->Unit(benchmark::kMicrosecond);

void BM_FlatFrame(benchmark::State& state) {
  FlatSetup setup;
  flat::TablePass();
  int16_t step = 1;
  for (auto _ : state) {
    flat::DrawPlane(1, step);
    qel::CopyToVideo(flat::ScreenBuf, 0, flat::kScreenBufSize);
    benchmark::ClobberMemory();
    step = step == 127 ? 1 : step + 1;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * flat::kScreenBufSize));
}
BENCHMARK(BM_FlatFrame)->Unit(benchmark::kMicrosecond);

void BM_FlatMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(flat::kScreenBufSize, 1), to(flat::kScreenBufSize);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), flat::kScreenBufSize);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * flat::kScreenBufSize));
}
BENCHMARK(BM_FlatMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
