// The frames of the last seconds shown, kept in memory for a key that saves them after the
// moment has passed. A frame is kept packed by zlib at its fastest (a fortieth to a third of
// its 64,000 bytes in these effects, a fraction of a millisecond each), and a frame the same as
// the one before, or a DAC the same as the one before, is kept once for both.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "machine/machine.h"

namespace qel {

class FrameRing {
 public:
  struct Kept {
    uint32_t beat;
    std::shared_ptr<const std::vector<uint8_t>> packed;  // the pixels, deflated
    std::shared_ptr<const std::array<Rgb6, 256>> dac;
  };

  // The last `capacity` frames (none for 0).
  explicit FrameRing(size_t capacity);

  size_t capacity() const { return capacity_; }
  size_t size() const { return kept_.size(); }
  // The bytes the kept frames take, the pixels and the DACs, each shared one once.
  size_t bytes() const { return bytes_; }

  // The frame shown at `beat`, kept in place of the oldest once there are `capacity`.
  void Push(uint32_t beat, const uint8_t* pixels, const std::array<Rgb6, 256>& dac);
  // The frames kept, the oldest first: they stay whole while held, whatever the ring does.
  std::vector<Kept> Frames() const { return {kept_.begin(), kept_.end()}; }
  // A frame's 64,000 pixels into `pixels`; false when they are damaged.
  static bool Unpack(const Kept& frame, std::vector<uint8_t>& pixels);

 private:
  size_t capacity_;
  std::deque<Kept> kept_;
  size_t bytes_ = 0;
  std::vector<uint8_t> last_;  // the newest frame's pixels as they are, to tell one shown again
  std::vector<uint8_t> scratch_;
};

}  // namespace qel
