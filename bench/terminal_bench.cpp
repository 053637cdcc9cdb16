// What the terminal host writes for a frame at 160x50, and what making those bytes costs:
// shadebob and flat as they run.
// bytes_per_frame counts every byte a terminal would receive, the first full frame included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/hosts.h"
#include "host/terminal_cells.h"
#include "flat/plane.h"
#include "flat/tables.h"
#include "shadebob/shadebob.h"

namespace {

constexpr int kColumns = 160, kRows = 50;

// Does the terminal host's work for each frame, without a terminal.
struct CellsHost : qel::Host {
  explicit CellsHost(qel::ColourDepth depth) : depth(depth), painter(depth) {}
  void KeyboardTest(qel::Machine& m) override { Show(m.Picture(), m.dac); }
  void Show(const uint8_t* picture, const std::array<qel::Rgb6, 256>& dac) {
    scaler.Render(picture, qel::Rgb8Palette(dac), depth, kColumns, kRows, frame);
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

// flat as it runs: its real tables and the texture the build draws, read from beside this
// program, over a full swing of the step (3..127..1..).
void BM_TerminalFlat(benchmark::State& state) {
  const auto depth = static_cast<qel::ColourDepth>(state.range(0));
  const std::string path =
      std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qel-flat.TEX";
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 800 + flat::kTextureSize) {
    state.SkipWithError(("no texture at " + path).c_str());
    return;
  }
  std::array<qel::Rgb6, 256> dac;
  for (int i = 0; i < 256; ++i) {
    dac[i] = {static_cast<uint8_t>(static_cast<uint8_t>(file[32 + 3 * i]) >> 2),
              static_cast<uint8_t>(static_cast<uint8_t>(file[33 + 3 * i]) >> 2),
              static_cast<uint8_t>(static_cast<uint8_t>(file[34 + 3 * i]) >> 2)};
  }
  dac[0] = {0, 0, 0};
  std::vector<uint8_t> texture(file.begin() + 800, file.begin() + 800 + flat::kTextureSize);
  std::vector<flat::MapLine> maps(2 * 361);
  for (int s = 0; s <= 360; ++s) {
    flat::ColMap[s] = &maps[s];
    flat::RowMap[s] = &maps[361 + s];
  }
  qel::ResetMachine();  // the progress lines go to a machine with no host
  flat::TablePass();
  std::vector<uint8_t> screen(flat::kScreenBufSize, 0);
  flat::Buffers[0] = screen.data();
  flat::Texture = texture.data();
  CellsHost host(depth);
  int step = 2, dir = 0;
  for (auto _ : state) {
    if (step >= 127 || step <= 1) dir ^= 1;
    step += dir == 0 ? 1 : -1;
    flat::DrawPlane(1, static_cast<int16_t>(step));
    host.Show(screen.data(), dac);
  }
  Report(state, host);
}
BENCHMARK(BM_TerminalFlat)->Arg(0)->Arg(1)->ArgName("256colours");

}  // namespace
