// One goldbob frame (clear, six sprites, the copy), and one DrawBob alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "goldbob/goldbob.h"

namespace {

// A ball-like sprite: a disc of non-zero pixels, as goldbob.raw holds.
std::vector<uint8_t> Disc() {
  std::vector<uint8_t> bob(1024, 0);
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      const int dx = 2 * c - 31, dy = 2 * r - 31;
      if (dx * dx + dy * dy <= 31 * 31) bob[r * 32 + c] = static_cast<uint8_t>(1 + (r + c) % 120);
    }
  }
  return bob;
}

void BM_GoldbobFrame(benchmark::State& state) {
  // RunGoldbob reads goldbob.raw from the current folder: give it one of its own.
  char folder[] = "/tmp/qel-bench-XXXXXX";
  char previous[4096];
  if (::mkdtemp(folder) == nullptr || ::getcwd(previous, sizeof previous) == nullptr ||
      ::chdir(folder) != 0) {
    state.SkipWithError("no temporary folder");
    return;
  }
  std::vector<uint8_t> file(800, 0);
  const std::vector<uint8_t> bob = Disc();
  file.insert(file.end(), bob.begin(), bob.end());
  if (FILE* out = std::fopen("goldbob.raw", "wb")) {
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  qel::bench::TimeFrames(state, [](uint16_t frames) { goldbob::RunGoldbob(frames, 70); });
  std::remove("goldbob.raw");
  if (::chdir(previous) == 0) ::rmdir(folder);
}
BENCHMARK(BM_GoldbobFrame)->Unit(benchmark::kMillisecond);

void BM_DrawBob(benchmark::State& state) {
  std::vector<uint8_t> screen(64001, 0);
  const std::vector<uint8_t> bob = Disc();
  for (auto _ : state) {
    goldbob::DrawBob(screen.data(), bob.data(), 144, 84);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DrawBob);

}  // namespace
