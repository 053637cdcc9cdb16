// flat's table pass, and one frame (DrawPlane and the 64001-byte copy) beside a memcpy of the
// same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "flat/plane.h"
#include "flat/tables.h"
#include "vga/vga.h"

namespace {

// The maps on blocks of the benchmark's own; the console goes to a host that does nothing.
struct FlatSetup {
  FlatSetup() {
    qel::Machine& m = qel::ResetMachine();
    m.host = &host;
    for (int s = 0; s <= 360; ++s) {
      flat::ColMap[s] = &cols[s];
      flat::RowMap[s] = &rows[s];
    }
    for (uint32_t o = 0; o < flat::kTextureSize; ++o) texture[o] = static_cast<uint8_t>(o * 37);
    flat::Texture = texture.data();
    flat::Buffers[0] = screen.data();
  }
  ~FlatSetup() { qel::TheMachine().host = nullptr; }
  qel::bench::NullHost host;
  std::vector<flat::MapLine> cols = std::vector<flat::MapLine>(361);
  std::vector<flat::MapLine> rows = std::vector<flat::MapLine>(361);
  std::vector<uint8_t> texture = std::vector<uint8_t>(flat::kTextureSize);
  std::vector<uint8_t> screen = std::vector<uint8_t>(flat::kScreenBufSize);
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
    qel::CopyToVideo(setup.screen.data(), 0, flat::kScreenBufSize);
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
