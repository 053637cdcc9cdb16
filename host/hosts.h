// The hosts a program can run on, and the pieces they share.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/machine.h"

namespace qel {

// A host that cannot start here (no display, no terminal): the message says why.
struct HostUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Sleeps to each frame's deadline; a late frame starts the count afresh instead of making
// later frames rush. fps 0 never sleeps.
class Pacer {
 public:
  explicit Pacer(int fps);
  void Wait();

 private:
  std::chrono::steady_clock::duration period_{};
  std::chrono::steady_clock::time_point deadline_{};
  bool started_ = false;
};

std::unique_ptr<Host> MakeHeadlessHost(int fps);
// Throws HostUnavailable when SDL offers no real display.
std::unique_ptr<Host> MakeWindowHost(int fps);
// Throws HostUnavailable when standard input or output is not a terminal.
std::unique_ptr<Host> MakeTerminalHost(int fps);

// Console text mirrored onto the controlling terminal, if there is one; nullptr otherwise.
std::unique_ptr<Host> MakeTtyMirror();

// The text screen's operations as a terminal's bytes (0-based column and row).
struct TtyText {
  static std::string Clear() { return "\x1b[H\x1b[2J"; }
  static std::string MoveTo(int column, int row);
  static std::string Printable(std::string_view text);  // control bytes become blanks
  static std::string LineEnd() { return "\r\n"; }
};

// The shown screen as a 320x200 indexed PNG carrying the DAC in 8 bits; false on failure.
bool WriteCapture(const Machine& machine, const std::string& path);
// A DAC level in 8 bits: 0 gives 0, 63 gives 255.
inline uint8_t Level8(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// The DAC as 0xRRGGBB colours, 8 bits a level.
inline std::array<uint32_t, 256> Rgb8Palette(const std::array<Rgb6, 256>& dac) {
  std::array<uint32_t, 256> colours{};
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i] = uint32_t{Level8(dac[i].red)} << 16 | uint32_t{Level8(dac[i].green)} << 8 |
                 Level8(dac[i].blue);
  }
  return colours;
}

}  // namespace qel
