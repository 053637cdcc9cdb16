// Frame sinks keep what the screen shows: every frame the frontend shows goes to each sink
// with its DAC, in order. The capture's PNGs are one; recordings and screenshots are others.
#pragma once

#include <array>
#include <cstdint>

#include "common/machine.h"

namespace qel {

struct Frame {
  uint32_t beat;                      // the keyboard test it was shown at, from 1
  const uint8_t* pixels;              // 320x200, one DAC index a pixel
  const std::array<Rgb6, 256>& dac;
};

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // A failure to keep the frame ends the run: it throws Halt with exit code 74.
  virtual void Take(const Frame& frame) = 0;
  // At the end of the run, after the display is given back; it may throw as Take does.
  virtual void Finish() {}
};

}  // namespace qel
