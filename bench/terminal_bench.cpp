// What the terminal display writes for a frame at 160x50 (8x16-pixel cells), and what
// making those bytes costs, for each program run whole (its loader, its data file, its frame
// loop) over a full swing, in every way of drawing: half blocks in 24-bit and 256 colours,
// kitty's graphics, sixel, iTerm2's images. bytes_per_frame counts every byte a terminal
// would receive, the first full frame included; the time is that of the bytes alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "displays/terminal/terminal_cells.h"
#include "displays/terminal/terminal_images.h"
#include "flat/flat.h"
#include "frontend/frontend.h"
#include "goldbob/goldbob.h"
#include "machine/machine.h"
#include "machine/palette.h"
#include "shadebob/shadebob.h"
#include "zoom/zoom.h"

namespace {

constexpr int kColumns = 160, kRows = 50;
using Clock = std::chrono::steady_clock;

// The terminal display's picture work for every frame shown in mode 13h, without a terminal.
class BytesDisplay : public qel::Display {
 public:
  BytesDisplay(qel::TerminalImage kind, qel::ColourDepth depth)
      : encoder_(qel::MakeEncoder(kind, depth)) {}
  void ModeSet(const qel::Machine& /*m*/) override { encoder_->Forget(); }
  void Show(const qel::Machine& m) override {
    if (m.mode != 0x13) return;
    const auto start = Clock::now();
    out_.clear();
    encoder_->Encode(m.Picture(), qel::Rgb8Palette(m.dac), kSize, out_);
    busy += Clock::now() - start;
    // The display brackets a frame with the two synchronized-update codes, 8 bytes each.
    if (!out_.empty()) bytes += out_.size() + 16;
    ++frames;
  }
  Clock::duration busy{};
  uint64_t bytes = 0, frames = 0;

 private:
  static constexpr qel::TerminalSize kSize{kColumns, kRows, kColumns * 8, kRows * 16};
  std::unique_ptr<qel::PictureEncoder> encoder_;
  std::string out_;
};

// The ways of drawing, by the benchmark's argument.
struct Way {
  qel::TerminalImage kind;
  qel::ColourDepth depth;
};
constexpr Way kWays[] = {{qel::TerminalImage::kCells, qel::ColourDepth::kTrue},
                         {qel::TerminalImage::kCells, qel::ColourDepth::k256},
                         {qel::TerminalImage::kKitty, qel::ColourDepth::kTrue},
                         {qel::TerminalImage::kSixel, qel::ColourDepth::kTrue},
                         {qel::TerminalImage::kIterm, qel::ColourDepth::kTrue}};

struct Effect {
  qel::ProgramMain main;
  qel::ScriptedKey end;  // a full swing of the effect, then the key that ends it
};

// Runs a program whole, once an iteration, in the folder of this benchmark, where the build
// puts the data files.
void RunEffect(benchmark::State& state, const Effect& effect) {
  const Way way = kWays[state.range(0)];
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
  uint64_t bytes = 0, frames = 0;
  Clock::duration busy{};
  for (auto _ : state) {
    qel::Machine& m = qel::ResetMachine();
    m.seed = 1;
    auto cells = std::make_unique<BytesDisplay>(way.kind, way.depth);
    BytesDisplay& display = *cells;
    qel::HostFrontend frontend(std::move(cells), nullptr, 0);
    frontend.Script({effect.end});
    m.frontend = &frontend;
    try {
      effect.main();
    } catch (const qel::Halt& halt) {
      state.SkipWithError(("the program stopped: " + halt.report + " " + halt.detail).c_str());
    }
    m.frontend = nullptr;
    state.SetIterationTime(std::chrono::duration<double>(display.busy).count());
    busy += display.busy;
    bytes += display.bytes;
    frames += display.frames;
  }
  std::filesystem::current_path(previous);
  if (frames == 0) return;
  state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(frames);
  state.counters["frame_us"] =
      std::chrono::duration<double, std::micro>(busy).count() / static_cast<double>(frames);
}

using Kind = qel::ScriptedKey::Kind;

void BM_TerminalShadebob(benchmark::State& state) {
  RunEffect(state, {shadebob::Main, {Kind::kKey, 1000}});
}
void BM_TerminalGoldbob(benchmark::State& state) {
  RunEffect(state, {goldbob::Main, {Kind::kKey, 1000}});
}
// Steps 3..127..1, then Esc.
void BM_TerminalFlat(benchmark::State& state) { RunEffect(state, {flat::Main, {Kind::kEsc, 251}}); }
// Levels 99..1..200..1, then Esc.
void BM_TerminalZoom(benchmark::State& state) { RunEffect(state, {zoom::Main, {Kind::kEsc, 398}}); }

// 0 half blocks in 24-bit colour, 1 in 256 colours, 2 kitty, 3 sixel, 4 iTerm2.
BENCHMARK(BM_TerminalShadebob)->DenseRange(0, 4)->ArgName("way")->UseManualTime();
BENCHMARK(BM_TerminalGoldbob)->DenseRange(0, 4)->ArgName("way")->UseManualTime();
BENCHMARK(BM_TerminalFlat)->DenseRange(0, 4)->ArgName("way")->UseManualTime();
BENCHMARK(BM_TerminalZoom)->DenseRange(0, 4)->ArgName("way")->UseManualTime();

}  // namespace
