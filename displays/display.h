// A display shows the machine's screen on this computer and hands the keys typed there to
// the machine, through its input calls only: a window, the terminal, or nothing (headless).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/console.h"
#include "machine/machine.h"
#include "settings/effects.h"
#include "settings/host_keys.h"
#include "settings/settings.h"

namespace qel {

// Where a study of the run stands: held or not, at which keyboard test, at what speed.
struct StudyState {
  bool held = false;
  uint32_t beat = 0;  // the keyboard test held at
  int speed = 0;      // a power of two of the normal pace (SpeedName)
  bool operator==(const StudyState&) const = default;
};

// What a title adds for it, or nothing for a run going at its normal pace:
// " \u00b7 paused at 1234 \u00b7 \u00bd\u00d7".
inline std::string StudyTitle(const StudyState& state) {
  std::string tail;
  if (state.held) tail += " \u00b7 paused at " + std::to_string(state.beat);
  if (state.speed != 0) tail += " \u00b7 " + std::string(SpeedName(state.speed));
  return tail;
}

// The title of a run of `program`, the same in every display: "qel · flat (Esc ends)" as it
// runs, then what a study adds: "qel · flat · paused at 1234 · ½×" held, "qel · flat (Esc
// ends) · ½×" slowed.
inline std::string RunTitle(std::string_view program, const StudyState& state = {}) {
  std::string title = program.empty() ? "qel" : "qel \u00b7 " + std::string(program);
  const Effect* effect = FindEffect(program);
  if (effect != nullptr && !state.held) title += " (" + std::string(effect->endedBy) + " ends)";
  return title + StudyTitle(state);
}

class Display {
 public:
  virtual ~Display() = default;
  // After every mode switch.
  virtual void ModeSet(const Machine& /*machine*/) {}
  // At every beat: the screen as it stands.
  virtual void Show(const Machine& /*machine*/) {}
  // At every beat, after the pace: the keys that came since.
  virtual void TakeInput(Machine& /*machine*/) {}
  // Right after TakeInput: the host's own keys among them, for the frontend.
  virtual std::vector<HostAction> TakeRequests() { return {}; }
  // A short notice for the user ("saved flat-20261222-153012.png"), shown for two seconds
  // where the display has room for one.
  virtual void Notice(std::string_view /*text*/) {}
  // `text` onto the clipboard: empty, or why it could not be.
  virtual std::string Copy(std::string_view /*text*/) { return "there is no clipboard here"; }
  // The run held, resumed, stepped or its speed changed.
  virtual void Study(const StudyState& /*state*/) {}
  // A recording of the run's frames started, grew by a second or stopped: its length in whole
  // seconds of machine time (RecordingClock), or nothing when none is made.
  virtual void Recording(std::optional<int> /*seconds*/) {}
  // A seek on its way (the run going again, unseen, to the keyboard test it shows next): the
  // screen at the test before that one, for a display that shows what changed since.
  virtual void Before(const Machine& /*machine*/) {}
  // While held, now and then: the screen as it stands, drawn again where it needs it (a window
  // uncovered, a frame the terminal had not taken whole).
  virtual void Held(const Machine& /*machine*/) {}
  // While held: returns when input may have come, or after `longest`.
  virtual void Wait(std::chrono::milliseconds longest) { std::this_thread::sleep_for(longest); }
  // Gives the display back; called once at the end however the run ends, and safe twice.
  virtual void Release(const Machine& /*machine*/) {}
  // Whether the display went away under the run (its server gone): the run ended for that.
  virtual bool Lost() const { return false; }
  // The console, when this display is one (the terminal); the frontend then mirrors nothing.
  virtual Console* OwnConsole() { return nullptr; }
};

// A display that cannot start here (no display server, no terminal): the message says why.
struct HostUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each display's maker is in its own folder's header, and the displays' list
// (displays/list/display_list.h) makes the one a run needs. The window is also built as a
// module of its own, beside the programs, which they load only when a window is wanted: a
// headless or terminal run never loads SDL and the libraries it brings. The module's one
// entry makes the window, or returns nullptr with the reason in `why`.
// Both sides are of one build, so the settings cross as they are.
inline constexpr const char* kWindowModule = "qel_window.so";
inline constexpr const char* kWindowMaker = "QelMakeWindowDisplay";
using WindowMaker = Display* (*)(const char* program, size_t length, const Settings* settings,
                                 std::string* why);

// What a display says when Ctrl-C comes in an effect that reaches no console line end before
// Esc (flat, zoom), where Ctrl-Break waits; empty for the others, which end at once.
inline std::string CtrlBreakNotice(std::string_view program) {
  const Effect* effect = FindEffect(program);
  if (effect == nullptr || effect->endedBy != "Esc") return "";
  return "Ctrl-C acts at the next line end: Esc ends " + std::string(program);
}

}  // namespace qel
