#include "sinks/last/frame_ring.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace qel {

FrameRing::FrameRing(size_t capacity) : capacity_(capacity) {}

void FrameRing::Push(uint32_t beat, const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  if (capacity_ == 0) return;
  Kept frame{beat, nullptr, nullptr};
  if (!kept_.empty()) {
    const Kept& newest = kept_.back();
    if (std::memcmp(last_.data(), pixels, kScreenBytes) == 0) frame.packed = newest.packed;
    if (*newest.dac == dac) frame.dac = newest.dac;
  }
  if (frame.packed == nullptr) {
    uLongf size = ::compressBound(kScreenBytes);
    scratch_.resize(size);
    const bool packed =
        ::compress2(scratch_.data(), &size, pixels, kScreenBytes, Z_BEST_SPEED) == Z_OK;
    // Exactly its size, so that the ring takes no more than its frames.
    frame.packed = packed ? std::make_shared<const std::vector<uint8_t>>(scratch_.begin(),
                                                                         scratch_.begin() + size)
                          : nullptr;
    if (frame.packed == nullptr) return;  // never so: zlib fails only without memory
    last_.assign(pixels, pixels + kScreenBytes);
    bytes_ += frame.packed->size();
  }
  if (frame.dac == nullptr) {
    frame.dac = std::make_shared<const std::array<Rgb6, 256>>(dac);
    bytes_ += sizeof dac;
  }
  kept_.push_back(std::move(frame));
  if (kept_.size() <= capacity_) return;
  const Kept oldest = std::move(kept_.front());
  kept_.pop_front();
  // Shared only with its neighbour: what the new oldest does not share goes.
  if (oldest.packed != kept_.front().packed) bytes_ -= oldest.packed->size();
  if (oldest.dac != kept_.front().dac) bytes_ -= sizeof *oldest.dac;
}

bool FrameRing::Unpack(const Kept& frame, std::vector<uint8_t>& pixels) {
  pixels.resize(kScreenBytes);
  uLongf size = kScreenBytes;
  return ::uncompress(pixels.data(), &size, frame.packed->data(),
                      static_cast<uLong>(frame.packed->size())) == Z_OK &&
         size == kScreenBytes;
}

}  // namespace qel
