// The frames of the last seconds shown, kept in memory for a key that saves them after the
// moment has passed. A frame is kept deflated by zlib at its fastest: where little of it
// changed since the frame before (goldbob's balls, shadebob's square), as its difference from
// that frame, else whole (a twentieth to a third of its 64,000 bytes in these effects, a
// fraction of a millisecond each). A frame the same as the one before, or a DAC the same as
// the one before, is kept once for both. A frame kept as a difference keeps the frames it
// differs from, back to one kept whole, which is at most kLongestChain frames before it.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "machine/machine.h"

namespace qel {

class FrameRing {
 public:
  struct Packed {
    std::vector<uint8_t> bytes;            // deflated: the pixels, or their XOR with before's
    std::shared_ptr<const Packed> before;  // the frame this one differs from, or null
  };
  struct Kept {
    uint32_t beat;
    std::shared_ptr<const Packed> packed;
    std::shared_ptr<const std::array<Rgb6, 256>> dac;
  };
  static constexpr int kLongestChain = 64;

  // The last `capacity` frames (none for 0).
  explicit FrameRing(size_t capacity);

  size_t capacity() const { return capacity_; }
  size_t size() const { return kept_.size(); }
  // The bytes the kept frames take, the pixels (and the frames they differ from) and the DACs,
  // each one shared once, while the ring or a save of its frames holds them.
  size_t bytes() const { return bytes_->load(); }

  // The frame shown at `beat`, kept in place of the oldest once there are `capacity`.
  void Push(uint32_t beat, const uint8_t* pixels, const std::array<Rgb6, 256>& dac);
  // The frames kept, the oldest first: they stay whole while held, whatever the ring does.
  std::vector<Kept> Frames() const { return {kept_.begin(), kept_.end()}; }

  // The frames' pixels, unpacked in the order they were kept, each from the one before where
  // it differs from that one.
  class Unpacker {
   public:
    // The frame's 64,000 pixels, valid until the next call; nullptr when they are damaged.
    const uint8_t* Unpack(const Kept& frame);

   private:
    bool Inflate(const Packed& packed, bool difference);
    std::shared_ptr<const Packed> last_;
    std::vector<uint8_t> pixels_ = std::vector<uint8_t>(kScreenBytes);
    std::vector<uint8_t> inflated_ = std::vector<uint8_t>(kScreenBytes);
  };

 private:
  size_t capacity_;
  std::deque<Kept> kept_;
  std::shared_ptr<std::atomic<size_t>> bytes_ = std::make_shared<std::atomic<size_t>>(0);
  int chain_ = 0;              // the newest frame's differences back to one kept whole
  std::vector<uint8_t> last_;  // the newest frame's pixels as they are
  std::vector<uint8_t> difference_, scratch_;
};

}  // namespace qel
