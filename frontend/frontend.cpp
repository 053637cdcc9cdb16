#include "frontend/frontend.h"

#include <csignal>
#include <cstdio>
#include <optional>

namespace qel {
namespace {

volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int /*signal*/) { interrupted = 1; }
struct sigaction beforeInterrupt {};

}  // namespace

HostFrontend::HostFrontend(std::unique_ptr<Display> display, std::unique_ptr<Console> mirror,
                           int fps)
    : display_(std::move(display)), mirror_(std::move(mirror)), pacer_(fps) {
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
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  interrupted = 0;
  ::sigaction(SIGINT, &action, &beforeInterrupt);
  catching_ = true;
}

void HostFrontend::StopCatchingCtrlC() {
  if (!catching_) return;
  ::sigaction(SIGINT, &beforeInterrupt, nullptr);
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
  std::optional<Halt> failed;
  for (auto& sink : sinks_) {
    try {
      if (const std::string line = sink->Finish(); !line.empty()) {
        std::fprintf(stderr, "%s\n", line.c_str());
      }
    } catch (const Halt& halt) {
      if (!failed) failed = halt;
    }
  }
  if (failed) throw *failed;
}

void HostFrontend::ModeSet(Machine& m) { display_->ModeSet(m); }

void HostFrontend::TextCleared(Machine& /*m*/) {
  if (console_ != nullptr) console_->TextCleared();
}

void HostFrontend::TextMoved(Machine& /*m*/, int column, int row) {
  if (console_ != nullptr) console_->TextMoved(column, row);
}

void HostFrontend::TextPut(Machine& /*m*/, std::string_view text) {
  if (console_ != nullptr) console_->TextPut(text);
}

void HostFrontend::TextLineEnd(Machine& m) {
  if (console_ != nullptr) console_->TextLineEnd();
  TakeCtrlC(m);
}

void HostFrontend::Beat(Machine& m) {
  for (const ScriptedKey& key : script_) {
    if (key.test != m.keyboardTests) continue;
    switch (key.kind) {
      case ScriptedKey::Kind::kEsc: m.KeyDown(PcKey::kEsc, kEscKeystroke); break;
      case ScriptedKey::Kind::kKey:
        m.KeyDown(PcKey::kSpace, kSpaceKeystroke);
        m.KeyUp(PcKey::kSpace);
        break;
      case ScriptedKey::Kind::kBreak: m.CtrlBreak(); break;
    }
  }
  display_->Show(m);
  const Frame frame{m.keyboardTests, m.Picture(), m.dac};
  // A sink that would hold the beat (an encoder behind): keys and Ctrl-C are still taken
  // meanwhile, and one that comes lets the frame through at once, so that the run can end.
  const uint8_t port = m.port60;
  const size_t keys = m.keyBuffer.size();
  for (auto& sink : sinks_) {
    while (!sink->Ready(std::chrono::milliseconds(50))) {
      display_->TakeInput(m);
      if (interrupted != 0 || m.breakPending || m.port60 != port || m.keyBuffer.size() != keys) break;
    }
  }
  for (auto& sink : sinks_) {
    if (const std::string notice = sink->Take(frame); !notice.empty()) display_->Notice(notice);
  }
  pacer_.Wait();
  display_->TakeInput(m);
  TakeRequests(m);
  TakeCtrlC(m);  // after the wait, so a Ctrl-C during it counts at this test
}

void HostFrontend::TakeRequests(Machine& m) {
  for (const HostAction action : display_->TakeRequests()) {
    if (m.mode != kGraphicsMode) continue;
    // The screen as shown at this test: what the user saw when pressing the key.
    const Frame frame{m.keyboardTests, m.Picture(), m.dac};
    for (auto& sink : sinks_) {
      if (const std::string notice = sink->Act(action, frame); !notice.empty()) {
        display_->Notice(notice);
      }
    }
  }
}

Halt RunOn(Machine& m, HostFrontend& frontend, ProgramMain main) {
  m.frontend = &frontend;
  Halt end{0, {}, {}};
  try {
    main();
    m.CheckBreak();
  } catch (const Halt& halt) {
    end = halt;
  }
  try {
    frontend.Release(m);
  } catch (const Halt& halt) {
    if (end.code == 0) end = halt;
  }
  m.frontend = nullptr;
  return end;
}

}  // namespace qel
