// Headless recordings of shadebob, 700 frames (10 s of machine time at 70 fps), to GIF and,
// where ffmpeg is installed, to MKV: the whole run an iteration, program, writer thread and
// file included. frames_per_s is the frames recorded a second; x_realtime how many times
// faster than the machine's time that is. The GIF's size is reported beside gifsicle -O3 of
// the same file (run from here, when gifsicle is installed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "machine/machine.h"
#include "sinks/recording/ffmpeg_writer.h"
#include "frontend/frontend.h"
#include "sinks/recording/recording.h"
#include "shadebob/shadebob.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kFrames = 700;

void RecordShadebob(benchmark::State& state, const std::string& extension) {
  if (extension != ".gif" && qel::FindProgram("ffmpeg").empty()) {
    state.SkipWithError("no ffmpeg on PATH");
    return;
  }
  std::string folder = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = folder + "/shadebob" + extension;
  for (auto _ : state) {
    qel::Machine& m = qel::ResetMachine();
    m.seed = 1;
    qel::HostFrontend frontend(qel::MakeHeadlessDisplay(), nullptr, 0);
    frontend.Script({{qel::ScriptedKey::Kind::kKey, kFrames}});
    frontend.AddSink(qel::MakeRecordSink(std::make_unique<qel::Recording>(path, 70)));
    m.frontend = &frontend;
    try {
      shadebob::Main();
      frontend.Release(m);
    } catch (const qel::Halt& halt) {
      state.SkipWithError(("the recording failed: " + halt.detail).c_str());
    }
    m.frontend = nullptr;
  }
  const auto frames = static_cast<double>(state.iterations() * kFrames);
  state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(frames / 70, benchmark::Counter::kIsRate);
  std::error_code error;
  const auto bytes = static_cast<double>(fs::file_size(path, error));
  if (!error) state.counters["file_kB"] = bytes / 1000;
  if (extension == ".gif" && !error && !qel::FindProgram("gifsicle").empty()) {
    const std::string optimised = folder + "/O3.gif";
    const std::string command = "gifsicle -O3 '" + path + "' -o '" + optimised + "'";
    if (std::system(command.c_str()) == 0) {
      const auto smallest = static_cast<double>(fs::file_size(optimised, error));
      state.counters["gifsicle_O3_kB"] = smallest / 1000;
      state.counters["over_O3_pct"] = 100 * (bytes / smallest - 1);
    }
  }
  fs::remove_all(folder, error);
}

void BM_RecordShadebobGif(benchmark::State& state) { RecordShadebob(state, ".gif"); }
void BM_RecordShadebobMkv(benchmark::State& state) { RecordShadebob(state, ".mkv"); }

BENCHMARK(BM_RecordShadebobGif)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordShadebobMkv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
