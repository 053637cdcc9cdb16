// Seeking by running again, through the real frontend and the real programs in-process: a run
// is fixed by its seed and keys, so a seek runs the program from its start on a fresh machine,
// unseen, to the keyboard test asked for. What it shows there, and after, must be what a plain
// run showed; the display hears of one mode switch and the console of its text once; the
// sinks take every frame once, in order; keys that come on the way change nothing.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "flat/flat.h"
#include "frontend/frontend.h"
#include "goldbob/goldbob.h"
#include "machine/machine.h"
#include "shadebob/shadebob.h"
#include "tests/support/support.h"
#include "zoom/zoom.h"

namespace qel::test {
namespace {

using Picture = std::vector<uint8_t>;

// Keeps each frame it is shown, by its test; while held, each wait brings the next batch of
// requests (none left: a key, which resumes).
struct SeekDisplay : Display {
  std::vector<uint32_t> shown;         // the tests shown, in order
  std::map<uint32_t, Picture> frames;  // the last frame shown at each test
  std::vector<uint32_t> before;        // the tests a seek gave as the one before
  std::vector<int> modes;              // every mode switch it was told of
  std::deque<std::vector<HostAction>> whileHeld;
  std::vector<uint32_t> heldAt;           // each test a hold began at
  std::function<void(Machine&)> onInput;  // at each look at the input, held or not
  std::vector<HostAction> pending;
  bool held = false;

  void ModeSet(const Machine& m) override { modes.push_back(m.mode); }
  void Show(const Machine& m) override {
    shown.push_back(m.keyboardTests);
    frames[m.keyboardTests].assign(m.video.begin(), m.video.begin() + kScreenBytes);
  }
  void Before(const Machine& m) override { before.push_back(m.keyboardTests); }
  void Study(const StudyState& state) override {
    if (state.held && (!held || heldAt.empty() || heldAt.back() != state.beat)) {
      heldAt.push_back(state.beat);
    }
    held = state.held;
  }
  void Wait(std::chrono::milliseconds /*longest*/) override {}
  void TakeInput(Machine& m) override {
    if (onInput) onInput(m);
    if (!held) return;
    if (whileHeld.empty()) {
      m.KeyDown(PcKey::kSpace, kSpaceKeystroke);  // resumes, and is swallowed
      m.KeyUp(PcKey::kSpace);
      return;
    }
    pending = whileHeld.front();
    whileHeld.pop_front();
  }
  std::vector<HostAction> TakeRequests() override { return std::exchange(pending, {}); }
};

// Every frame a sink takes, by its test.
struct BeatSink : FrameSink {
  std::vector<uint32_t>* beats;
  explicit BeatSink(std::vector<uint32_t>* into) : beats(into) {}
  std::string Take(const Frame& frame) override {
    beats->push_back(frame.beat);
    return "";
  }
};

struct Effect {
  const char* name;
  ProgramMain main;
  ScriptedKey::Kind ends;  // what ends it at the end of the run
};
constexpr Effect kEffects[] = {{"shadebob", shadebob::Main, ScriptedKey::Kind::kKey},
                               {"goldbob", goldbob::Main, ScriptedKey::Kind::kKey},
                               {"flat", flat::Main, ScriptedKey::Kind::kEsc},
                               {"zoom", zoom::Main, ScriptedKey::Kind::kEsc}};

constexpr uint64_t kSeed = 7;

Machine& Fresh() {
  Machine& m = ResetMachine();
  m.seed = kSeed;
  return m;
}

// A run of an effect on the real frontend, in the folder with the build's data files.
struct EffectRun {
  SeekDisplay* display = nullptr;
  RecordingConsole* console = nullptr;
  std::vector<uint32_t> taken;
  std::unique_ptr<HostFrontend> frontend;
  int code = 0;

  EffectRun() {
    auto seek = std::make_unique<SeekDisplay>();
    auto log = std::make_unique<RecordingConsole>();
    display = seek.get();
    console = log.get();
    frontend = std::make_unique<HostFrontend>(std::move(seek), std::move(log), 0);
    frontend->AddSink(std::make_unique<BeatSink>(&taken));
  }
  void Go(const Effect& e, bool rewindable = true) {
    const InDir data(QEL_BIN_DIR);
    std::function<Machine&()> again;
    if (rewindable) again = Fresh;
    code = RunOn(Fresh(), *frontend, e.main, again).code;
  }
};

std::vector<uint32_t> Beats(uint32_t first, uint32_t last) {
  std::vector<uint32_t> beats;
  for (uint32_t b = first; b <= last; ++b) beats.push_back(b);
  return beats;
}

// Two steps back from a hold at 40, then on to the end at 60: every frame shown is the plain
// run's at that test, the run is shown held at 40, 39 and 38, and nothing else is told twice.
TEST(Seek, StepsBackShowWhatAPlainRunShowed) {
  for (const Effect& e : kEffects) {
    SCOPED_TRACE(e.name);
    EffectRun plain;
    plain.frontend->Script({{e.ends, 60}});
    plain.Go(e);
    ASSERT_EQ(plain.code, 0);
    ASSERT_EQ(plain.display->shown, Beats(1, 60));

    EffectRun studied;
    studied.frontend->Script({{e.ends, 60}, {ScriptedKey::Kind::kPause, 40}});
    studied.display->whileHeld = {{HostAction::kStepBack}, {HostAction::kStepBack}};
    studied.Go(e);
    ASSERT_EQ(studied.code, 0);
    EXPECT_EQ(studied.display->heldAt, (std::vector<uint32_t>{40, 39, 38}));
    std::vector<uint32_t> shown = Beats(1, 40);
    shown.push_back(39);
    for (uint32_t b : Beats(38, 60)) shown.push_back(b);
    EXPECT_EQ(studied.display->shown, shown);
    for (const auto& [beat, frame] : studied.display->frames) {
      ASSERT_EQ(frame, plain.display->frames[beat]) << "test " << beat;
    }
    EXPECT_EQ(studied.display->before, (std::vector<uint32_t>{38, 37}));
    // Once, however often the program ran to get there; and the pause@40 passed again on the
    // way to the end does not hold a second time.
    EXPECT_EQ(studied.taken, Beats(1, 60));
    EXPECT_EQ(studied.display->modes, plain.display->modes);
    EXPECT_EQ(studied.console->calls, plain.console->calls);
  }
}

// A run that cannot start again (no way to make a fresh machine) holds on at a step back.
TEST(Seek, WithoutAFreshMachineAStepBackIsSwallowed) {
  EffectRun run;
  run.frontend->Script({{ScriptedKey::Kind::kKey, 30}, {ScriptedKey::Kind::kPause, 20}});
  run.display->whileHeld = {{HostAction::kStepBack}};
  run.Go(kEffects[0], false);
  EXPECT_EQ(run.display->heldAt, std::vector<uint32_t>{20});
  EXPECT_EQ(run.display->shown, Beats(1, 30));
}

// Straight to a test from the start, as --from and --at do: nothing shown, told or sunk on
// the way, and from there what a plain run shows; a key typed on the way is dropped.
TEST(Seek, ASeekFromTheStartRunsUnseenToItsTest) {
  for (const Effect& e : {kEffects[1], kEffects[2]}) {
    SCOPED_TRACE(e.name);
    EffectRun plain;
    plain.frontend->Script({{e.ends, 700}});
    plain.Go(e);

    EffectRun seek;
    seek.frontend->Script({{e.ends, 700}, {ScriptedKey::Kind::kPause, 100}});
    seek.frontend->SeekTo(600);
    seek.display->onInput = [](Machine& m) {
      if (m.keyboardTests < 600) m.KeyDown(PcKey::kEsc, kEscKeystroke);  // would end either
    };
    seek.Go(e);
    EXPECT_EQ(seek.code, 0);
    EXPECT_EQ(seek.display->shown, Beats(600, 700));
    EXPECT_EQ(seek.display->frames[600], plain.display->frames[600]);
    EXPECT_EQ(seek.display->frames[700], plain.display->frames[700]);
    EXPECT_EQ(seek.display->before, std::vector<uint32_t>{599});
    EXPECT_EQ(seek.taken, Beats(600, 700));
    EXPECT_TRUE(seek.display->heldAt.empty()) << "a pause on the way does not hold";
    EXPECT_EQ(seek.display->modes, plain.display->modes);
    EXPECT_EQ(seek.frontend->Unreached(), 0U);
    // What flat wrote on the way (its progress line) never reached the console; what came
    // after (the credits) did.
    if (std::string_view(e.name) == "flat") {
      EXPECT_LT(seek.console->calls.size(), plain.console->calls.size());
      ASSERT_FALSE(seek.console->Lines().empty());
      EXPECT_EQ(seek.console->Lines().back(), plain.console->Lines().back());
    }
  }
}

// A window closed, or Ctrl-C, on the way ends the run as it ends one shown; the seek never
// gets to its test.
TEST(Seek, AClosedWindowOnTheWayEndsTheRun) {
  EffectRun run;
  run.frontend->SeekTo(100000);
  run.display->onInput = [&run](Machine& m) {
    m.KeyDown(PcKey::kEsc, kEscKeystroke);
    run.display->pending = {HostAction::kClosed};
  };
  run.Go(kEffects[0]);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.display->shown.empty());
  EXPECT_TRUE(run.taken.empty());
  EXPECT_EQ(run.frontend->Unreached(), 100000U);
  EXPECT_LT(TheMachine().keyboardTests, 100000U);
}

}  // namespace
}  // namespace qel::test
