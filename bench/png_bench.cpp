// qel's PNGs beside ImageMagick's `convert -quality 95` of the same pictures (zlib at 9, its
// own choice of filter, a palette of the colours used, the fewest bits), on every tenth frame
// of 700 of each effect (its loader, data file and frame loop run headless): the capture's
// frames (their image data, IDAT, since a capture keeps the whole DAC as its palette), the
// MKV's frames and the 640x480 screenshots (whole files). ms_a_png is the time qel takes for
// one, in each kind; worse counts the pictures where qel's is the larger. Needs convert.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_programs.h"
#include "displays/headless/headless.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "settings/layout.h"
#include "sinks/capture/indexed_png.h"
#include "sinks/recording/ffmpeg_writer.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kFrames = 700, kEvery = 10;

using qel::bench::Effect;
using qel::bench::kEffects;

struct Shown {
  std::vector<uint8_t> pixels;
  std::array<qel::Rgb6, 256> dac;
};

class Sample : public qel::FrameSink {
 public:
  explicit Sample(std::vector<Shown>& frames) : frames_(frames) {}
  std::string Take(const qel::Frame& frame) override {
    if (frame.beat % kEvery == 0) {
      frames_.push_back({{frame.pixels, frame.pixels + qel::kScreenBytes}, frame.dac});
    }
    return "";
  }

 private:
  std::vector<Shown>& frames_;
};

std::vector<Shown> Frames(const Effect& e) {
  std::error_code error;
  fs::current_path(qel::ExecutableFolder(), error);  // beside the data files
  std::vector<Shown> frames;
  qel::Machine& m = qel::ResetMachine();
  m.seed = 1;
  qel::HostFrontend frontend(qel::MakeHeadlessDisplay(), nullptr, 0);
  frontend.Script({{e.ends, kFrames}});
  frontend.AddSink(std::make_unique<Sample>(frames));
  m.frontend = &frontend;
  try {
    e.main();
    frontend.Release(m);
  } catch (const qel::Halt&) {
  }
  m.frontend = nullptr;
  return frames;
}

// The bytes of the file's IDAT chunks.
size_t Idat(const std::string& png) {
  size_t total = 0;
  for (size_t at = 8; at + 8 <= png.size();) {
    const auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<uint8_t>(png[i])); };
    const size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (png.compare(at + 4, 4, "IDAT") == 0) total += length;
    at += 12 + length;
  }
  return total;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Png(benchmark::State& state, const Effect& e) {
  if (qel::FindProgram("convert").empty()) {
    state.SkipWithError("no convert on PATH (ImageMagick)");
    return;
  }
  const std::vector<Shown> frames = Frames(e);
  using Clock = std::chrono::steady_clock;
  const char* kinds[] = {"capture", "frame", "shot"};
  std::vector<std::string> made[3];
  double seconds[3] = {};
  for (auto _ : state) {
    for (auto& m : made) m.clear();
    for (const Shown& f : frames) {
      for (int k = 0; k < 3; ++k) {
        const auto start = Clock::now();
        made[k].push_back(k == 0 ? qel::EncodeIndexedPng(f.pixels.data(), f.dac)
                          : k == 1
                              ? qel::EncodeFramePng(f.pixels.data(), f.dac)
                              : qel::EncodeScreenshot(f.pixels.data(), f.dac, qel::kPictureSize));
        seconds[k] += std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
  }
  std::string folder = (fs::temp_directory_path() / "qel-png-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  for (int k = 0; k < 3; ++k) {
    for (size_t n = 0; n < made[k].size(); ++n) {
      std::ofstream(folder + "/" + kinds[k] + std::to_string(n) + ".png", std::ios::binary)
          << made[k][n];
    }
  }
  const std::string command = "cd '" + folder +
                              "' && ls *.png | xargs -P 4 -I{} convert {} -quality 95 im-{} "
                              ">/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError("convert failed");
    fs::remove_all(folder);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    double ours = 0, theirs = 0;
    int worse = 0;
    for (size_t n = 0; n < made[k].size(); ++n) {
      const std::string im = Read(folder + "/im-" + kinds[k] + std::to_string(n) + ".png");
      // The capture's palette is the whole DAC by design: its image data is what compares.
      const double a = k == 0 ? Idat(made[k][n]) : made[k][n].size();
      const double b = k == 0 ? Idat(im) : im.size();
      ours += a;
      theirs += b;
      worse += a > b ? 1 : 0;
    }
    const std::string kind = kinds[k];
    state.counters[kind + (k == 0 ? "_idat_kB" : "_kB")] = ours / 1000;
    state.counters[kind + "_vs_convert"] = ours / theirs;
    state.counters[kind + "_worse"] = worse;
    state.counters[kind + "_ms_a_png"] =
        1000 * seconds[k] / static_cast<double>(state.iterations() * made[k].size());
  }
  fs::remove_all(folder);
}

// BM_Png/<effect>, one iteration each.
const bool kRegistered = [] {
  for (const Effect& e : kEffects) {
    const std::string name = std::string("BM_Png/") + e.name;
    benchmark::RegisterBenchmark(name.c_str(), [&e](benchmark::State& state) { Png(state, e); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
