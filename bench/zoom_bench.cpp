// zoom's start-up table pass, and one frame (the tile and its four bands) beside a memcpy of
// the 4 x 16001 bytes the bands move.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "vga/vga.h"
#include "zoom/zoom.h"

namespace {

using zoom::MapLine;

// Level serves directly as the index, so the vectors hold 201 entries and entry 0 stays unused.
// They are allocated once, outside the timed loop; each pass fills the maps of levels 1 to 200
// again.
void BM_ZoomTablePass(benchmark::State& state) {
  std::vector<MapLine> rows(201), cols(201);
  for (auto _ : state) {
    for (int16_t level = 1; level <= 200; ++level)
      zoom::CalcZoomMaps(level, rows[level], cols[level]);
    benchmark::DoNotOptimize(rows.data());
    benchmark::DoNotOptimize(cols.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ZoomTablePass)->Unit(benchmark::kMicrosecond);

// The maps and the texture are ready before timing starts, so the loop measures drawing and
// copying alone.
void BM_ZoomFrame(benchmark::State& state) {
  qel::ResetMachine();
  qel::SetMode(0x13);
  std::vector<MapLine> rows(201), cols(201);
  for (int16_t level = 1; level <= 200; ++level)
    zoom::CalcZoomMaps(level, rows[level], cols[level]);
  std::vector<uint8_t> texture(zoom::kTextureSize), strip(zoom::kStripSize, 0);
  for (size_t i = 0; i < texture.size(); ++i) texture[i] = static_cast<uint8_t>(i * 7);
  int16_t level = 1;
  for (auto _ : state) {
    zoom::DrawTile(strip.data(), texture.data(), rows[level], cols[level]);
    zoom::CopyBands(strip.data());
    benchmark::ClobberMemory();
    // Steps through the zoom levels so the average covers them all; after 200 it returns to 1,
    // since entry 0 was never filled.
    level = static_cast<int16_t>(level == 200 ? 1 : level + 1);
  }
  // Counts the four bands, not the tile's pixels, so the rate compares directly with the memcpy
  // benchmark's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * zoom::kStripSize);
}
BENCHMARK(BM_ZoomFrame)->Unit(benchmark::kMicrosecond);

void BM_ZoomBandsMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(zoom::kStripSize, 1), to(qel::kVideoMemorySize);
  for (auto _ : state) {
    // The target is as large as video memory, and every offset plus a strip must fit in it.
    for (uint32_t offset : zoom::kBandOffsets)
      std::memcpy(to.data() + offset, from.data(), zoom::kStripSize);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * zoom::kStripSize);
}
BENCHMARK(BM_ZoomBandsMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
