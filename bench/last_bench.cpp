// The last seconds kept: each effect run headless for 20 s of machine time (1400 frames), every
// frame kept by a watched run's sink, so that its ring holds the last 10 s (700 frames) at the
// end. ring_MB is what the ring then takes, frame_kB a frame on average, keep_us the time the
// sink took a frame (the frame packed on the program's beat); save_s how long saving those
// 10 s as a GIF at 640x480 took once the key came (on the sink's own thread, the run going on).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_programs.h"
#include "displays/headless/headless.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "settings/layout.h"
#include "sinks/last/last.h"

namespace {

namespace fs = std::filesystem;
constexpr uint32_t kFrames = 1400;

using qel::bench::Effect;
using qel::bench::kEffects;

// The sink, timed as it takes each frame; the ring's bytes read before the key saves it.
class Timed : public qel::FrameSink {
 public:
  Timed(std::unique_ptr<qel::LastSeconds> last, double& seconds, size_t& bytes, size_t& frames)
      : last_(std::move(last)), seconds_(seconds), bytes_(bytes), frames_(frames) {}
  std::string Take(const qel::Frame& frame) override {
    const auto start = std::chrono::steady_clock::now();
    std::string notice = last_->Take(frame);
    seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes_ = last_->ring().bytes();
    frames_ = last_->ring().size();
    return notice;
  }
  std::string Act(qel::HostAction action, const qel::Frame& frame) override {
    return last_->Act(action, frame);
  }
  std::string Finish() override { return last_->Finish(); }

 private:
  std::unique_ptr<qel::LastSeconds> last_;
  double& seconds_;
  size_t& bytes_;
  size_t& frames_;
};

void KeepLast(benchmark::State& state, const Effect& e) {
  std::error_code error;
  fs::current_path(qel::ExecutableFolder(), error);  // the data files stand beside it
  std::string folder = (fs::temp_directory_path() / "qel-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  double keeping = 0, saving = 0;
  size_t bytes = 0, frames = 0, runs = 0;
  for (auto _ : state) {
    qel::Machine& m = qel::ResetMachine();
    m.seed = 1;
    qel::HostFrontend frontend(qel::MakeHeadlessDisplay(), nullptr, 0);
    frontend.Script({{qel::ScriptedKey::Kind::kSave, kFrames}, {e.ends, kFrames + 1}});
    qel::LastSeconds::Options options;
    options.program = e.name;
    options.folder = folder;
    frontend.AddSink(std::make_unique<Timed>(std::make_unique<qel::LastSeconds>(options), keeping,
                                             bytes, frames));
    m.frontend = &frontend;
    try {
      e.main();
      const auto start = std::chrono::steady_clock::now();
      frontend.Release(m);  // the save, waited for
      saving += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const qel::Halt& halt) {
      state.SkipWithError(halt.detail.c_str());
    }
    m.frontend = nullptr;
    ++runs;
  }
  fs::remove_all(folder, error);
  state.counters["ring_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["frame_kB"] = frames > 0 ? static_cast<double>(bytes) / 1e3 / frames : 0;
  state.counters["keep_us"] = keeping * 1e6 / static_cast<double>(runs * (kFrames + 1));
  state.counters["save_s"] = saving / static_cast<double>(runs);
}

}  // namespace

BENCHMARK_CAPTURE(KeepLast, shadebob, kEffects[0])->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(KeepLast, goldbob, kEffects[1])->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(KeepLast, flat, kEffects[2])->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(KeepLast, zoom, kEffects[3])->Unit(benchmark::kMillisecond)->Iterations(1);
