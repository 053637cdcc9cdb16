// Holding a run as a PC's Pause did, through the real frontend: a display hands it the Pause
// key and the keys typed while held; the frames the sinks see, the keys the machine keeps,
// the study keys (step, speed) and the scripted pause@N and resume@N.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "frontend/frontend.h"
#include "machine/machine.h"
#include "system/signals.h"
#include "tests/support/support.h"

namespace qel::test {
namespace {

// At chosen keyboard tests, a request; while held, one batch of input a wait.
struct StudyDisplay : Display {
  using Input = std::function<void(Machine&, std::vector<HostAction>&)>;
  std::map<uint32_t, std::vector<HostAction>> requests;
  std::deque<Input> whileHeld;
  std::vector<StudyState> states;
  std::vector<uint32_t> shown;
  std::vector<HostAction> pending;
  std::vector<std::string> copied, notices;
  std::string copyFails;  // why a copy fails, or empty
  bool held = false;
  int waits = 0;

  std::string Copy(std::string_view text) override {
    if (copyFails.empty()) copied.emplace_back(text);
    return copyFails;
  }
  void Notice(std::string_view text) override { notices.emplace_back(text); }

  void Show(const Machine& m) override { shown.push_back(m.keyboardTests); }
  void Study(const StudyState& state) override {
    states.push_back(state);
    held = state.held;
  }
  void Wait(std::chrono::milliseconds /*longest*/) override { ++waits; }
  void TakeInput(Machine& m) override {
    if (!held) {
      if (const auto it = requests.find(m.keyboardTests); it != requests.end()) {
        pending = it->second;
      }
      return;
    }
    if (whileHeld.empty()) {  // the run would stay held: the test ends here
      ADD_FAILURE() << "held at " << m.keyboardTests << " with no key to come";
      throw Halt{-2, {}, {}};
    }
    whileHeld.front()(m, pending);
    whileHeld.pop_front();
  }
  std::vector<HostAction> TakeRequests() override { return std::exchange(pending, {}); }
};

// Every frame a sink takes, by its beat.
struct BeatSink : FrameSink {
  std::vector<uint32_t>* beats;
  explicit BeatSink(std::vector<uint32_t>* into) : beats(into) {}
  std::string Take(const Frame& frame) override {
    beats->push_back(frame.beat);
    return "";
  }
};

StudyDisplay::Input Press(PcKey key, std::optional<Keystroke> keystroke) {
  return [=](Machine& m, std::vector<HostAction>&) {
    m.KeyDown(key, keystroke);
    m.KeyUp(key);
  };
}
StudyDisplay::Input Request(HostAction action) {
  return [=](Machine&, std::vector<HostAction>& requests) { requests.push_back(action); };
}
StudyDisplay::Input Nothing() {
  return [](Machine&, std::vector<HostAction>&) {};
}

class Study : public ::testing::Test {
 protected:
  void Make(int fps) {
    m = &ResetMachine();
    auto study = std::make_unique<StudyDisplay>();
    display = study.get();
    frontend = std::make_unique<HostFrontend>(std::move(study), nullptr, fps);
    frontend->AddSink(std::make_unique<BeatSink>(&taken));
    m->frontend = frontend.get();
    m->SetMode(0x13);
  }
  void SetUp() override { Make(0); }
  void TearDown() override {
    m->frontend = nullptr;
    AskStop(0);
  }
  void Run(int beats) {
    for (int i = 0; i < beats; ++i) m->KeyboardTest();
  }
  static std::vector<uint32_t> Beats(uint32_t first, uint32_t last) {
    std::vector<uint32_t> beats;
    for (uint32_t b = first; b <= last; ++b) beats.push_back(b);
    return beats;
  }

  Machine* m = nullptr;
  std::unique_ptr<HostFrontend> frontend;
  StudyDisplay* display = nullptr;
  std::vector<uint32_t> taken;
};

TEST_F(Study, PauseHoldsUntilAKeyWhichIsSwallowed) {
  m->port60 = 0xB9;  // the last key's release, as the program last saw it
  display->requests[3] = {HostAction::kPause};
  display->whileHeld = {Nothing(),
                        Press(PcKey::kLeftShift, std::nullopt),  // a shift goes on holding
                        Press(PcKey::kA, 0x1E61)};
  Run(6);
  EXPECT_EQ(taken, Beats(1, 6));  // no frame while held, none twice, none missing
  EXPECT_EQ(display->shown, Beats(1, 6));
  EXPECT_EQ(display->waits, 3);
  EXPECT_TRUE(display->whileHeld.empty());
  // The key that resumed never reached the program: goldbob would still run.
  EXPECT_TRUE(m->keyBuffer.empty());
  EXPECT_EQ(m->port60, 0xB9);
  ASSERT_EQ(display->states.size(), 2U);
  EXPECT_EQ(display->states[0], (StudyState{true, 3, 0}));
  EXPECT_EQ(display->states[1], (StudyState{false, 3, 0}));
}

TEST_F(Study, KeysWaitingBeforeTheHoldStayWaiting) {
  m->KeyTyped(0x1C0D);
  display->requests[2] = {HostAction::kPause};
  display->whileHeld = {Request(HostAction::kPause)};  // Pause again resumes too
  Run(3);
  EXPECT_EQ(m->keyBuffer, std::deque<Keystroke>{0x1C0D});
  EXPECT_EQ(taken, Beats(1, 3));
}

TEST_F(Study, StepGoesOnOneTestAndHoldsAgain) {
  display->requests[2] = {HostAction::kPause};
  display->whileHeld = {Press(PcKey::kPeriod, 0x342E), Press(PcKey::kPeriod, 0x342E),
                        Press(PcKey::kSpace, 0x3920)};
  Run(6);
  EXPECT_EQ(taken, Beats(1, 6));
  ASSERT_EQ(display->states.size(), 4U);
  EXPECT_EQ(display->states[0].beat, 2U);
  EXPECT_EQ(display->states[1], (StudyState{true, 3, 0}));
  EXPECT_EQ(display->states[2], (StudyState{true, 4, 0}));
  EXPECT_EQ(display->states[3].held, false);
  EXPECT_TRUE(m->keyBuffer.empty());  // the steps and the resuming space all swallowed
}

// Keys typed faster than the run reads them come in one batch: each step in it counts, at the
// pace, and a key after them resumes.
TEST_F(Study, EveryStepInOneBatchGoesOnATest) {
  auto steps = [](int n, std::optional<Keystroke> then) {
    return [=](Machine& mm, std::vector<HostAction>&) {
      for (int i = 0; i < n; ++i) {
        mm.KeyDown(PcKey::kPeriod, 0x342E);
        mm.KeyUp(PcKey::kPeriod);
      }
      if (then) {
        mm.KeyDown(PcKey::kA, *then);
        mm.KeyUp(PcKey::kA);
      }
    };
  };
  display->requests[2] = {HostAction::kPause};
  display->whileHeld = {steps(10, std::nullopt)};
  for (int i = 0; i < 10; ++i) display->whileHeld.push_back(Nothing());  // a look at each step
  display->whileHeld.push_back(Press(PcKey::kSpace, 0x3920));
  Run(14);
  EXPECT_EQ(taken, Beats(1, 14));
  std::vector<uint32_t> heldAt;
  for (const StudyState& s : display->states) {
    if (s.held) heldAt.push_back(s.beat);
  }
  EXPECT_EQ(heldAt, Beats(2, 12)) << "held at 2, then at each of the ten tests stepped to";
  EXPECT_FALSE(display->states.back().held);
  EXPECT_TRUE(m->keyBuffer.empty()) << "no step reached the program";

  // Two steps and then a key in the same batch: the key resumes, and the run goes on freely.
  Make(0);
  taken.clear();
  display->requests[2] = {HostAction::kPause};
  display->whileHeld = {steps(2, 0x1E61)};
  Run(6);
  EXPECT_EQ(taken, Beats(1, 6));
  ASSERT_EQ(display->states.size(), 2U);
  EXPECT_FALSE(display->states.back().held);
  EXPECT_TRUE(m->keyBuffer.empty());
}

// A signal that asks the run to stop (SIGTERM while it records) ends a held run, and one slowed
// to seconds a frame, within a moment, with the signal's code; what was taken stays taken.
TEST_F(Study, AStopEndsAHeldOrSlowedRunAtOnce) {
  display->requests[3] = {HostAction::kPause};
  display->whileHeld = {Nothing(), [](Machine&, std::vector<HostAction>&) { AskStop(SIGTERM); }};
  EXPECT_EQ(test::HaltCode([&] { Run(10); }), 128 + SIGTERM);
  EXPECT_EQ(taken, Beats(1, 3));
  EXPECT_TRUE(display->whileHeld.empty());
  AskStop(0);
  taken.clear();

  // One frame a second at 1/16 the pace: sixteen seconds a frame, ended by the stop with the
  // signal's code (the pace's sleep is cut short at the stop: SleepInSlices).
  Make(1);
  display->requests[1] = {HostAction::kPause};
  for (int i = 0; i < 4; ++i) display->whileHeld.push_back(Press(PcKey::kLeftBracket, 0x1A5B));
  display->whileHeld.push_back(Request(HostAction::kPause));
  Run(1);  // held at 1, resumed at 1/16x
  std::thread stopper([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    AskStop(SIGTERM);
  });
  EXPECT_EQ(test::HaltCode([&] { Run(3); }), 128 + SIGTERM);
  stopper.join();
}

TEST_F(Study, SpeedKeysHalveAndDoubleWithinTheirBoundsWhilePaced) {
  Make(70);
  display->requests[1] = {HostAction::kPause};
  display->whileHeld.push_back(Press(PcKey::kRightBracket, 0x1B5D));
  for (int i = 0; i < 3; ++i) display->whileHeld.push_back(Press(PcKey::kRightBracket, 0x1B5D));
  for (int i = 0; i < 8; ++i) display->whileHeld.push_back(Press(PcKey::kLeftBracket, 0x1A5B));
  display->whileHeld.push_back(Request(HostAction::kPause));
  Run(2);
  std::vector<int> speeds;
  for (const StudyState& s : display->states) speeds.push_back(s.speed);
  // 2x, 4x and then no faster; down to 1/16x and no slower; resumed at 1/16x.
  EXPECT_EQ(speeds, (std::vector<int>{0, 1, 2, 2, 2, 1, 0, -1, -2, -3, -4, -4, -4, -4}));
  EXPECT_FALSE(display->states.back().held);
  EXPECT_TRUE(m->keyBuffer.empty());
  EXPECT_EQ(StudyTitle(display->states.back()), " \u00b7 1/16\u00d7");
  EXPECT_EQ(StudyTitle({true, 1234, -1}), " \u00b7 paused at 1234 \u00b7 \u00bd\u00d7");
}

TEST_F(Study, UnpacedHasNoSpeedToChange) {
  display->requests[1] = {HostAction::kPause};
  display->whileHeld = {Press(PcKey::kLeftBracket, 0x1A5B), Request(HostAction::kPause)};
  Run(2);
  for (const StudyState& s : display->states) EXPECT_EQ(s.speed, 0);
}

TEST_F(Study, CtrlBreakAndAClosedWindowEndAHeldRunRatherThanResumeIt) {
  display->requests[1] = {HostAction::kPause};
  display->whileHeld = {[](Machine& mm, std::vector<HostAction>&) { mm.CtrlBreak(); }};
  Run(2);
  EXPECT_TRUE(m->breakPending);
  EXPECT_EQ(m->keyBuffer, std::deque<Keystroke>{kBreakKeystroke});

  Make(0);
  display->requests[1] = {HostAction::kPause};
  display->whileHeld = {[](Machine& mm, std::vector<HostAction>& requests) {
    mm.KeyDown(PcKey::kEsc, kEscKeystroke);
    requests.push_back(HostAction::kClosed);
  }};
  Run(2);
  EXPECT_EQ(m->port60, MakeCode(PcKey::kEsc));  // flat and zoom end on it
  EXPECT_EQ(m->keyBuffer, std::deque<Keystroke>{kEscKeystroke});
}

TEST_F(Study, ScreenshotsWorkWhileHeld) {
  struct ActSink : FrameSink {
    std::vector<uint32_t> at;
    std::string Take(const Frame&) override { return ""; }
    std::string Act(HostAction action, const Frame& frame) override {
      if (action == HostAction::kScreenshot) at.push_back(frame.beat);
      return "";
    }
  };
  auto sink = std::make_unique<ActSink>();
  ActSink* acts = sink.get();
  frontend->AddSink(std::move(sink));
  display->requests[4] = {HostAction::kPause};
  display->whileHeld = {Request(HostAction::kScreenshot), Press(PcKey::kA, 0x1E61)};
  Run(5);
  EXPECT_EQ(acts->at, std::vector<uint32_t>{4});
  EXPECT_EQ(taken, Beats(1, 5));
}

// The link copied names the test a held run stands at; each one copied is said again once the
// display is given back (a clipboard may go with its window), and none reaches the program.
TEST_F(Study, TheLinkIsCopiedWithTheTestHeldAt) {
  frontend->SetLink([](std::optional<uint32_t> at) {
    return at ? "link at " + std::to_string(*at) : std::string("link");
  });
  display->requests[2] = {HostAction::kCopyLink};
  display->requests[4] = {HostAction::kPause};
  display->whileHeld = {Request(HostAction::kCopyLink), Press(PcKey::kA, 0x1E61)};
  Run(6);
  EXPECT_EQ(display->copied, (std::vector<std::string>{"link", "link at 4"}));
  EXPECT_EQ(display->notices, (std::vector<std::string>{"copied the link to this run",
                                                        "copied the link to this run at 4"}));
  EXPECT_TRUE(m->keyBuffer.empty());
  EXPECT_EQ(taken, Beats(1, 6));
  ::testing::internal::CaptureStderr();
  frontend->Release(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "qel: copied link\nqel: copied link at 4\n");
}

TEST_F(Study, ALinkThatCannotBeCopiedIsSaidWhy) {
  frontend->SetLink([](std::optional<uint32_t>) { return std::string("link"); });
  display->copyFails = "no clipboard";
  display->requests[2] = {HostAction::kCopyLink};
  Run(3);
  EXPECT_EQ(display->notices, std::vector<std::string>{"cannot copy the link: no clipboard"});
  ::testing::internal::CaptureStderr();
  frontend->Release(*m);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(Study, ScriptedPauseAndResume) {
  frontend->Script({{ScriptedKey::Kind::kPause, 3},
                    {ScriptedKey::Kind::kResume, 3},
                    {ScriptedKey::Kind::kPause, 5}});
  display->whileHeld = {Nothing(), Press(PcKey::kA, 0x1E61)};
  Run(7);
  EXPECT_EQ(taken, Beats(1, 7));
  ASSERT_EQ(display->states.size(), 4U);
  EXPECT_EQ(display->states[0], (StudyState{true, 3, 0}));
  EXPECT_EQ(display->states[2], (StudyState{true, 5, 0}));
  EXPECT_EQ(display->waits, 2);  // the resume at 3 needed no wait; the key at 5 came at the second
  EXPECT_TRUE(m->keyBuffer.empty());
}

}  // namespace
}  // namespace qel::test
