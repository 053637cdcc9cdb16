#include "frontend/frontend.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "system/signals.h"

namespace qel {
namespace {

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int /*signal*/) { interrupted = 1; }
SavedSignals beforeInterrupt;

// The pace's sleep, in slices that a Ctrl-C or a stop cuts short: a slowed run at a low
// rate sleeps seconds a frame.
void SleepUnlessStopped(std::chrono::steady_clock::time_point until) {
  SleepInSlices(until, std::chrono::milliseconds(50),
                [] { return interrupted != 0 || StopAsked() != 0; });
}

// The end of a run asked for by a signal (AskStop), as the signal's own exit code would say.
[[noreturn]] void Stopped() { throw Halt{128 + StopAsked(), {}, {}}; }

}  // namespace

HostFrontend::HostFrontend(std::unique_ptr<Display> display, std::unique_ptr<Console> mirror,
                           int fps)
    : display_(std::move(display)),
      mirror_(std::move(mirror)),
      pacer_(fps, PaceClock{.sleepUntil = SleepUnlessStopped}),
      speedable_(fps > 0) {
  console_ = display_->OwnConsole();
  if (console_ != nullptr) mirror_.reset();  // one writer on a terminal
  if (console_ == nullptr) console_ = mirror_.get();
}

HostFrontend::~HostFrontend() { StopCatchingCtrlC(); }

void HostFrontend::Script(const std::vector<ScriptedKey>& keys) {
  script_.insert(script_.end(), keys.begin(), keys.end());
}

void HostFrontend::AddSink(std::unique_ptr<FrameSink> sink) { sinks_.push_back(std::move(sink)); }

void HostFrontend::CatchCtrlC() {
  if (catching_) return;
  interrupted = 0;
  HandleSignal(SIGINT, OnInterrupt, SA_RESTART, Takes::kAll, beforeInterrupt);
  catching_ = true;
}

void HostFrontend::StopCatchingCtrlC() {
  if (!catching_) return;
  RestoreSignal(SIGINT, beforeInterrupt);
  catching_ = false;
}

void HostFrontend::TakeCtrlC(Machine& m) {
  if (interrupted == 0) return;
  interrupted = 0;
  m.CtrlBreak();
}

void HostFrontend::Release(const Machine& m) {
  if (released_) return;
  released_ = true;
  display_->Release(m);
  StopCatchingCtrlC();
  // A clipboard may empty as its window goes: each link copied stays on the terminal.
  for (const std::string& link : copied_) std::fprintf(stderr, "qel: copied %s\n", link.c_str());
  // What cut the run short, for the lines of what it recorded.
  std::string cause;
  if (StopAsked() != 0) {
    cause = SignalName(StopAsked()) + " ended the run";
  } else if (display_->Lost()) {
    cause = "the display closed";
  }
  std::optional<Halt> failed;
  for (auto& sink : sinks_) {
    if (!cause.empty()) sink->Stopped(cause);
    try {
      if (const std::string line = sink->Finish(); !line.empty()) {
        std::fprintf(stderr, "%s\n", PrintableLines(line).c_str());
      }
    } catch (const Halt& halt) {
      if (!failed) failed = halt;
    }
  }
  if (failed) throw *failed;
}

// While a seek goes unseen, the display hears of no mode switch and the console of no text; the
// display is told of the mode when the seek arrives.
void HostFrontend::ModeSet(Machine& m) {
  if (Seeking(m)) return;
  shownMode_ = m.mode;
  display_->ModeSet(m);
}

void HostFrontend::TextCleared(Machine& m) {
  if (console_ != nullptr && !Seeking(m)) console_->TextCleared();
}

void HostFrontend::TextMoved(Machine& m, int column, int row) {
  if (console_ != nullptr && !Seeking(m)) console_->TextMoved(column, row);
}

void HostFrontend::TextPut(Machine& m, std::string_view text) {
  if (console_ != nullptr && !Seeking(m)) console_->TextPut(text);
}

void HostFrontend::TextLineEnd(Machine& m) {
  if (console_ != nullptr && !Seeking(m)) console_->TextLineEnd();
  TakeCtrlC(m);
}

// The keys scripted for this test; whether one saves the last seconds.
bool HostFrontend::ApplyScript(Machine& m) {
  bool save = false;
  for (const ScriptedKey& key : script_) {
    if (key.test != m.keyboardTests) continue;
    switch (key.kind) {
      case ScriptedKey::Kind::kEsc: m.KeyDown(PcKey::kEsc, kEscKeystroke); break;
      case ScriptedKey::Kind::kKey:
        m.KeyDown(PcKey::kSpace, kSpaceKeystroke);
        m.KeyUp(PcKey::kSpace);
        break;
      case ScriptedKey::Kind::kBreak: m.CtrlBreak(); break;
      // Held the first time the run is shown there, not again after a step back.
      case ScriptedKey::Kind::kPause:
        if (!Seeking(m) && m.keyboardTests > sunk_) holdNext_ = true;
        break;
      case ScriptedKey::Kind::kResume: break;  // seen by the hold
      case ScriptedKey::Kind::kSave: save = true; break;
    }
  }
  return save;
}

// A keyboard test on the way of a seek.
void HostFrontend::Pass(Machine& m) {
  ApplyScript(m);
  TakeCtrlC(m);
  if (StopAsked() != 0) Stopped();  // a seek a long way off ends at a signal too
  if (m.keyboardTests + 1 == seekTo_) display_->Before(m);
  constexpr uint32_t kEvery = 256;  // tests between looks at the clock
  constexpr std::chrono::milliseconds kLook{50};
  if (m.keyboardTests % kEvery == 0) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextLook_) {
      LookWhileSeeking(m);
      nextLook_ = now + kLook;
    }
  }
}

// The input that came while a seek runs: Ctrl-C and a closed window end the run as ever, and
// every other key is dropped, since it would change the run being gone through again.
void HostFrontend::LookWhileSeeking(Machine& m) {
  m.HoldInput();
  display_->TakeInput(m);
  bool closed = false;
  for (const HostAction action : display_->TakeRequests())
    closed = closed || action == HostAction::kClosed;
  TakeCtrlC(m);
  const HeldInput came = m.TakeHeldInput();
  if (closed || came.ctrlBreak) {
    m.KeepHeldInput(came);
  } else {
    m.DropHeldInput();
  }
}

// The seek has come to its test: the display is told of the mode the run is in, and the pace
// starts afresh from here.
void HostFrontend::Arrive(Machine& m) {
  seekTo_ = 0;
  if (std::exchange(holdAtSeek_, false)) holdNext_ = true;
  if (shownMode_ != m.mode) {
    shownMode_ = m.mode;
    display_->ModeSet(m);
  }
  pacer_.Restart();
}

// The longest recording a sink makes, told the display when its second changes.
void HostFrontend::TellRecording() {
  std::optional<int> seconds;
  for (const auto& sink : sinks_) {
    if (const std::optional<int> s = sink->RecordingSeconds(); s && (!seconds || *s > *seconds)) {
      seconds = s;
    }
  }
  if (seconds == recording_) return;
  recording_ = seconds;
  display_->Recording(seconds);
}

void HostFrontend::Beat(Machine& m) {
  if (Seeking(m)) {
    Pass(m);
    return;
  }
  if (seekTo_ != 0) Arrive(m);
  const bool fresh = m.keyboardTests > sunk_;
  const bool save = ApplyScript(m) && fresh;
  display_->Show(m);
  // Each frame reaches the sinks once, in order, however often a step back shows it again.
  if (fresh) {
    sunk_ = m.keyboardTests;
    const Frame frame{m.keyboardTests, m.Picture(), m.dac};
    // A sink that would hold the beat (an encoder behind): keys and Ctrl-C are still taken
    // meanwhile, and one that comes lets the frame through at once, so that the run can end.
    const uint64_t seen = m.InputSeen();
    for (auto& sink : sinks_) {
      while (!sink->Ready(std::chrono::milliseconds(50))) {
        display_->TakeInput(m);
        if (interrupted != 0 || StopAsked() != 0 || m.InputSince(seen)) break;
      }
    }
    for (auto& sink : sinks_) {
      if (const std::string notice = sink->Take(frame); !notice.empty()) display_->Notice(notice);
    }
    TellRecording();
  }
  if (save) Act(m, HostAction::kSaveLast);  // with this test's frame among the seconds saved
  if (StopAsked() != 0) Stopped();          // after the sinks: the frame of this test is kept
  pacer_.Wait();
  if (StopAsked() != 0) Stopped();
  // A hold due here (a step, pause@N) takes the keys that came itself, so that none reaches
  // the program.
  if (!holdNext_) {
    display_->TakeInput(m);
    TakeRequests(m);
  }
  TakeCtrlC(m);  // after the wait, so a Ctrl-C during it counts at this test
  if (std::exchange(holdNext_, false)) Hold(m);
}

void HostFrontend::TakeRequests(Machine& m) {
  for (const HostAction action : display_->TakeRequests()) {
    switch (action) {
      case HostAction::kPause:
      case HostAction::kStep: holdNext_ = true; break;
      case HostAction::kSlower: SetSpeed(study_.speed - 1); break;
      case HostAction::kFaster: SetSpeed(study_.speed + 1); break;
      default: Act(m, action); break;
    }
  }
}

// A host key for the sinks, or the link's.
void HostFrontend::Act(Machine& m, HostAction action) {
  if (action == HostAction::kCopyLink) {
    CopyLink(m);
    return;
  }
  if (m.mode != kGraphicsMode) return;
  // The screen as shown at this test: what the user saw when pressing the key.
  const Frame frame{m.keyboardTests, m.Picture(), m.dac};
  for (auto& sink : sinks_) {
    if (const std::string notice = sink->Act(action, frame); !notice.empty()) {
      display_->Notice(notice);
    }
  }
  TellRecording();
}

void HostFrontend::CopyLink(const Machine& m) {
  if (!link_) return;
  const std::optional<uint32_t> at =
      study_.held ? std::optional<uint32_t>(m.keyboardTests) : std::nullopt;
  const std::string link = link_(at);
  if (const std::string why = display_->Copy(link); !why.empty()) {
    display_->Notice("cannot copy the link: " + why);
    return;
  }
  copied_.push_back(link);
  display_->Notice(at ? "copied the link to this run at " + std::to_string(*at)
                      : "copied the link to this run");
}

bool HostFrontend::ScriptResumes(uint32_t test) const {
  return std::any_of(script_.begin(), script_.end(), [test](const ScriptedKey& key) {
    return key.kind == ScriptedKey::Kind::kResume && key.test == test;
  });
}

void HostFrontend::SetSpeed(int speed) {
  if (!speedable_) return;  // unpaced: there is no pace to change
  study_.speed = std::clamp(speed, kSlowestSpeed, kFastestSpeed);
  pacer_.SetSpeed(study_.speed);
  display_->Study(study_);
}

// Held at this keyboard test until a key comes, as a PC's BIOS held a program in its Pause
// loop: the picture stays, nothing reaches the sinks, and the key that resumes is swallowed
// (but Ctrl-Break and a closed window, which end the run instead). The study keys act here;
// each step typed counts, so that ten at once go on ten tests, at the pace. A stop asked by
// a signal ends the run from here.
void HostFrontend::Hold(Machine& m) {
  constexpr std::chrono::milliseconds kWake{50};  // for Ctrl-C and the display's own upkeep
  study_.held = true;
  study_.beat = m.keyboardTests;
  display_->Study(study_);
  bool step = false;
  for (bool held = true; held;) {
    if (resumedAt_ != m.keyboardTests && ScriptResumes(m.keyboardTests)) {
      resumedAt_ = m.keyboardTests;
      steps_ = 0;
      break;
    }
    // The keys that come while held are set aside, to be looked at and dropped.
    m.HoldInput();
    display_->Held(m);
    // A step still to go waits for nothing but the keys already there.
    display_->Wait(steps_ > 0 ? std::chrono::milliseconds(0) : kWake);
    display_->TakeInput(m);
    const std::vector<HostAction> actions = display_->TakeRequests();
    TakeCtrlC(m);
    const HeldInput came = m.TakeHeldInput();
    bool resume = false, keep = came.ctrlBreak;
    uint32_t studyKeys = 0;
    auto study = [&](HostAction action) {
      switch (action) {
        case HostAction::kStep: ++steps_; break;
        case HostAction::kSlower: SetSpeed(study_.speed - 1); break;
        case HostAction::kFaster: SetSpeed(study_.speed + 1); break;
        case HostAction::kPause: resume = true; break;
        case HostAction::kClosed: resume = keep = true; break;
        case HostAction::kStepBack:
          // Shown again from the start, unseen, then held at the test before; the machine
          // this one is goes with the program's stack.
          if (rewindable_ && m.keyboardTests > 1) {
            seekTo_ = m.keyboardTests - 1;
            holdAtSeek_ = true;
            resumedAt_ = seekTo_;  // held by the user, not resumed by a script
            throw Rewind{seekTo_};
          }
          break;
        default: Act(m, action); break;
      }
    };
    for (const HostAction action : actions) study(action);
    for (const Keystroke keystroke : came.typed) {
      if (resume) break;
      const HostAction action = StudyKeyOf(keystroke, HostAction::kPause);
      if (action != HostAction::kPause) ++studyKeys;
      study(action);
    }
    if (came.pressed > studyKeys) resume = true;
    if (keep) {
      m.KeepHeldInput(came);
    } else {
      m.DropHeldInput();  // swallowed
    }
    if (StopAsked() != 0) Stopped();
    if (resume) {
      steps_ = 0;  // going on passes the tests they would have stepped to
    } else if (steps_ > 0) {
      --steps_;
      step = resume = true;
    }
    held = !resume;
  }
  if (step) {
    holdNext_ = true;  // still shown as held: the next test holds again
  } else {
    study_.held = false;
    display_->Study(study_);
  }
  // The steps still to go keep the pace; anything else shows the next frame at once.
  if (steps_ == 0) pacer_.Restart();
}

Halt RunOn(Machine& machine, HostFrontend& frontend, ProgramMain main,
           const std::function<Machine&()>& again) {
  Machine* m = &machine;
  frontend.CanRewind(static_cast<bool>(again));
  Halt end{0, {}, {}};
  for (bool done = false; !done;) {
    m->frontend = &frontend;
    try {
      main();
      m->CheckBreak();
      done = true;
    } catch (const Halt& halt) {
      end = halt;
      done = true;
    } catch (const Rewind&) {
      m->frontend = nullptr;
      m = &again();
    }
  }
  try {
    frontend.Release(*m);
  } catch (const Halt& halt) {
    if (end.code == 0) {
      end = halt;
    } else if (!halt.detail.empty()) {  // a recording lost as well: said after the end's own
      end.detail += (end.detail.empty() ? "" : "\n") + halt.detail;
    }
  }
  m->frontend = nullptr;
  return end;
}

}  // namespace qel
