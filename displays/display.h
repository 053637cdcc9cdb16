// A display shows the machine's screen on this computer and hands the keys typed there to
// the machine, through its input calls only: a window, the terminal, or nothing (headless).
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "machine/machine.h"
#include "console/console.h"
#include "settings/host_keys.h"
#include "settings/settings.h"

namespace qel {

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
  // Gives the display back; called once at the end however the run ends, and safe twice.
  virtual void Release(const Machine& /*machine*/) {}
  // The console, when this display is one (the terminal); the frontend then mirrors nothing.
  virtual Console* OwnConsole() { return nullptr; }
};

// A display that cannot start here (no display server, no terminal): the message says why.
struct HostUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::unique_ptr<Display> MakeHeadlessDisplay();
// The window of the program `program`. Throws HostUnavailable when SDL offers no real display.
std::unique_ptr<Display> MakeWindowDisplay(std::string_view program);

// The window is also built as a module of its own, beside the programs, which they load only
// when a window is wanted: a headless or terminal run never loads SDL and the libraries it
// brings. Its one entry makes the window, or returns nullptr with the reason in `why`.
inline constexpr const char* kWindowModule = "qel_window.so";
inline constexpr const char* kWindowMaker = "QelMakeWindowDisplay";
using WindowMaker = Display* (*)(const char* program, size_t length, std::string* why);
// The terminal display of the program `program`, drawing as `image` says. Throws
// HostUnavailable when standard input or output is not a terminal.
std::unique_ptr<Display> MakeTerminalDisplay(std::string_view program = {},
                                             TerminalImage image = TerminalImage::kAuto);

}  // namespace qel
