// Frame sinks keep what the screen shows: every frame the frontend shows goes to each sink
// with its DAC, in order. The capture's PNGs are one, QEL_RECORD's recording another, and the
// screenshots of F12 and Shift+F12 a third, whose state those keys switch.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/machine.h"
#include "settings/host_keys.h"

namespace qel {

struct Frame {
  uint32_t beat;          // the keyboard test it was shown at, from 1
  const uint8_t* pixels;  // 320x200, one DAC index a pixel
  const std::array<Rgb6, 256>& dac;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Keeps the frame. A failure that ends the run throws Halt with exit code 74; one that does
  // not (a screenshot's) is a notice for the display, returned. Else empty.
  virtual std::string Take(const Frame& frame) = 0;
  // Whether Take would keep the next frame without holding the beat, after waiting up to
  // `wait` for it (a recording whose encoder is behind); the frontend takes input meanwhile.
  virtual bool Ready(std::chrono::milliseconds /*wait*/) { return true; }
  // A host key at `frame`, the screen as it was shown when the key came: the notice for the
  // display, or empty when the key is not this sink's.
  virtual std::string Act(HostAction /*action*/, const Frame& /*frame*/) { return ""; }
  // Before Finish, when something cut the run short ("SIGTERM ended the run", "the display
  // closed"): for the line Finish returns, which says so.
  virtual void Stopped(std::string_view /*cause*/) {}
  // At the end of the run, after the display is given back: a line for standard error, or
  // empty. It may throw as Take does.
  virtual std::string Finish() { return ""; }
  // While the sink records: the recording's length so far in whole seconds of machine time,
  // as RecordingClock shows it; else nothing.
  virtual std::optional<int> RecordingSeconds() const { return std::nullopt; }
};

}  // namespace qel
