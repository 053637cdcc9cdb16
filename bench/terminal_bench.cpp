// What the terminal host writes for a frame at 160x50, and what making those bytes costs:
// shadebob as it runs, and a busy picture where nearly every pixel moves each frame (a
// textured floor and ceiling scrolling, as a full-screen effect would).
// bytes_per_frame counts every byte a terminal would receive, the first full frame included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/hosts.h"
#include "host/terminal_cells.h"
#include "shadebob/shadebob.h"

namespace {

constexpr int kColumns = 160, kRows = 50;

// Does the terminal host's work for each frame, without a terminal.
struct CellsHost : qel::Host {
  explicit CellsHost(qel::ColourDepth depth) : depth(depth), painter(depth) {}
  void KeyboardTest(qel::Machine& m) override { Show(m.Picture(), m.dac); }
  void Show(const uint8_t* picture, const std::array<qel::Rgb6, 256>& dac) {
    std::array<uint32_t, 256> palette;
    for (int i = 0; i < 256; ++i) {
      palette[i] = uint32_t{qel::Level8(dac[i].red)} << 16 |
                   uint32_t{qel::Level8(dac[i].green)} << 8 | qel::Level8(dac[i].blue);
    }
    scaler.Render(picture, palette, depth, kColumns, kRows, frame);
    out.clear();
    painter.Paint(frame, out);
    // The host brackets a frame with the two synchronized-update codes, 8 bytes each.
    if (!out.empty()) bytes += out.size() + 16;
    ++frames;
  }
  qel::ColourDepth depth;
  qel::CellScaler scaler;
  qel::CellPainter painter;
  qel::CellFrame frame;
  std::string out;
  uint64_t bytes = 0, frames = 0;
};

void Report(benchmark::State& state, const CellsHost& host) {
  state.counters["bytes_per_frame"] =
      static_cast<double>(host.bytes) / static_cast<double>(host.frames);
  state.counters["frame_us"] = benchmark::Counter(
      static_cast<double>(host.frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TerminalShadebob(benchmark::State& state) {
  const auto depth = static_cast<qel::ColourDepth>(state.range(0));
  CellsHost host(depth);
  for (auto _ : state) {
    qel::Machine& m = qel::ResetMachine();
    m.host = &host;
    m.seed = 1;
    host.painter.Forget();
    m.SetMode(0x13);
    shadebob::RunShadebob(1000, 70);
    m.host = nullptr;
  }
  Report(state, host);
}
BENCHMARK(BM_TerminalShadebob)->Arg(0)->Arg(1)->ArgName("256colours")->Unit(benchmark::kMillisecond);

void BM_TerminalBusyPicture(benchmark::State& state) {
  const auto depth = static_cast<qel::ColourDepth>(state.range(0));
  CellsHost host(depth);
  // A smooth 128x128 texture over a colourful palette.
  std::array<qel::Rgb6, 256> dac;
  for (int i = 0; i < 256; ++i) {
    const double a = i * 2 * M_PI / 256;
    dac[i] = {static_cast<uint8_t>(31.5 + 31.5 * std::sin(a)),
              static_cast<uint8_t>(31.5 + 31.5 * std::sin(a + 2.1)),
              static_cast<uint8_t>(31.5 + 31.5 * std::sin(a + 4.2))};
  }
  std::vector<uint8_t> texture(128 * 128);
  for (int v = 0; v < 128; ++v) {
    for (int u = 0; u < 128; ++u) {
      texture[v * 128 + u] = static_cast<uint8_t>(
          127.5 + 64 * std::sin(u * 2 * M_PI / 64) + 63 * std::cos(v * 2 * M_PI / 32));
    }
  }
  std::vector<uint8_t> picture(64000);
  int t = 0;
  for (auto _ : state) {
    // A floor and a ceiling in perspective, moving towards the viewer.
    for (int y = 0; y < 200; ++y) {
      const int dy = y < 100 ? 100 - y : y - 99;
      const int v = (4096 / dy + t) & 127;
      for (int x = 0; x < 320; ++x) {
        const int u = ((x - 160) * 32 / dy + 64) & 127;
        picture[y * 320 + x] = texture[v * 128 + u];
      }
    }
    host.Show(picture.data(), dac);
    ++t;
  }
  Report(state, host);
}
BENCHMARK(BM_TerminalBusyPicture)->Arg(0)->Arg(1)->ArgName("256colours");

}  // namespace
