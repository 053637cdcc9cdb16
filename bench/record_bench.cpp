// Headless recordings of every effect, 700 frames (10 s of machine time at 70 fps), in every
// format: the whole run an iteration, program, writer thread and file included. x_realtime
// is how many times faster than the machine's time the frames were recorded; file_kB the
// file, png_kB the capture's PNGs of the same frames and vs_png the one over the other. GIF
// and WebP are at their default 640x480, the MP4 at 1280x960, the MKV the exact 320x200. The
// GIF's size is reported beside gifsicle -O3 of the same file, and the WebP's beside
// img2webp -lossless (its defaults) of the same frames, timed as a rate like x_realtime
// (each when installed).
#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/demux.h>

#include <chrono>
#include <fstream>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/bench_programs.h"
#include "displays/headless/headless.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "settings/layout.h"
#include "sinks/capture/indexed_png.h"
#include "sinks/recording/ffmpeg_writer.h"
#include "sinks/recording/recording.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kFrames = 700;

using qel::bench::Effect;
using qel::bench::kEffects;

// The bytes the capture's PNGs of the frames take.
class PngSizes : public qel::FrameSink {
 public:
  explicit PngSizes(size_t& total) : total_(total) {}
  std::string Take(const qel::Frame& frame) override {
    total_ += qel::EncodeIndexedPng(frame.pixels, frame.dac).size();
    return "";
  }

 private:
  size_t& total_;
};

// One headless run of the effect, its frames to `sink`; the reason when it failed.
std::string RunEffect(const Effect& e, std::unique_ptr<qel::FrameSink> sink) {
  qel::Machine& m = qel::ResetMachine();
  m.seed = 1;
  qel::HostFrontend frontend(qel::MakeHeadlessDisplay(), nullptr, 0);
  frontend.Script({{e.ends, kFrames}});
  frontend.AddSink(std::move(sink));
  m.frontend = &frontend;
  std::string failed;
  try {
    e.main();
    frontend.Release(m);
  } catch (const qel::Halt& halt) {
    failed = halt.detail.empty() ? "stopped with " + std::to_string(halt.code) : halt.detail;
  }
  m.frontend = nullptr;
  return failed;
}

size_t CapturedBytes(const Effect& e) {
  static std::map<std::string, size_t> known;
  if (auto it = known.find(e.name); it != known.end()) return it->second;
  size_t total = 0;
  RunEffect(e, std::make_unique<PngSizes>(total));
  return known[e.name] = total;
}

// img2webp -lossless, with its defaults, of the frames of the WebP at `path` (each written
// out as a PNG, with its duration): its bytes, and the seconds it took. 0 when it fails.
std::pair<double, double> Img2webp(const std::string& path, const std::string& folder) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return {0, 0};
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  std::string command = "img2webp -lossless";
  int before = 0;
  for (int n = 0; WebPAnimDecoderHasMoreFrames(decoder) != 0; ++n) {
    uint8_t* rgba = nullptr;
    int end = 0;
    if (WebPAnimDecoderGetNext(decoder, &rgba, &end) == 0) break;
    const std::string frame = folder + "/" + std::to_string(n) + ".png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = info.canvas_width;
    image.height = info.canvas_height;
    image.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&image, frame.c_str(), 0, rgba, 0, nullptr);
    command += " -d " + std::to_string(end - before) + " '" + frame + "'";
    before = end;
  }
  WebPAnimDecoderDelete(decoder);
  const std::string out = folder + "/img2webp.webp";
  command += " -o '" + out + "' >/dev/null 2>&1";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return {0, 0};
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code error;
  return {static_cast<double>(fs::file_size(out, error)), seconds};
}

void Record(benchmark::State& state, const Effect& e, const std::string& extension) {
  if ((extension == ".mkv" || extension == ".mp4") && qel::FindProgram("ffmpeg").empty()) {
    state.SkipWithError("no ffmpeg on PATH");
    return;
  }
  // The data files stand beside the programs, and so beside this.
  std::error_code error;
  fs::current_path(qel::ExecutableFolder(), error);
  std::string folder = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = folder + "/" + e.name + extension;
  for (auto _ : state) {
    const std::string failed = RunEffect(e, qel::MakeRecordSink(std::make_unique<qel::Recording>(
                                                path, *qel::RecordFormatOf(path), 70)));
    if (!failed.empty()) {
      state.SkipWithError(("the recording failed: " + failed).c_str());
      break;
    }
  }
  const auto frames = static_cast<double>(state.iterations() * kFrames);
  state.counters["x_realtime"] = benchmark::Counter(frames / 70, benchmark::Counter::kIsRate);
  const auto bytes = static_cast<double>(fs::file_size(path, error));
  if (!error) {
    const auto pngs = static_cast<double>(CapturedBytes(e));
    state.counters["file_kB"] = bytes / 1000;
    state.counters["png_kB"] = pngs / 1000;
    state.counters["vs_png"] = bytes / pngs;
  }
  if (extension == ".gif" && !error && !qel::FindProgram("gifsicle").empty()) {
    const std::string optimised = folder + "/O3.gif";
    const std::string command = "gifsicle -O3 '" + path + "' -o '" + optimised + "'";
    if (std::system(command.c_str()) == 0) {
      const auto smallest = static_cast<double>(fs::file_size(optimised, error));
      state.counters["gifsicle_O3_kB"] = smallest / 1000;
      state.counters["over_O3_pct"] = 100 * (bytes / smallest - 1);
    }
  }
  if (extension == ".webp" && !error && !qel::FindProgram("img2webp").empty()) {
    const auto [theirs, seconds] = Img2webp(path, folder);
    if (theirs > 0) {
      state.counters["img2webp_kB"] = theirs / 1000;
      state.counters["vs_img2webp"] = bytes / theirs;
      state.counters["img2webp_x_realtime"] = kFrames / 70.0 / seconds;
    }
  }
  fs::remove_all(folder, error);
}

// BM_Record/<effect>/<format>, one iteration each: a run is long enough to measure alone.
const bool kRegistered = [] {
  for (const Effect& e : kEffects) {
    for (const char* extension : {".gif", ".webp", ".mkv", ".mp4"}) {
      const std::string name = std::string("BM_Record/") + e.name + "/" + (extension + 1);
      benchmark::RegisterBenchmark(
          name.c_str(), [&e, extension](benchmark::State& state) { Record(state, e, extension); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Iterations(1);
    }
  }
  return true;
}();

}  // namespace
