#include "sinks/last/frame_ring.h"

#include <zlib.h>

#include <cstring>

namespace qel {
namespace {

// A frame with fewer bytes changed than this since the one before is kept as its difference:
// what changed deflates to little, and the rest to nothing.
constexpr size_t kFewChanged = kScreenBytes / 8;

}  // namespace

FrameRing::FrameRing(size_t capacity) : capacity_(capacity) {}

void FrameRing::Push(uint32_t beat, const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  if (capacity_ == 0) return;
  Kept frame{beat, nullptr, nullptr};
  const Kept* newest = kept_.empty() ? nullptr : &kept_.back();
  if (newest != nullptr && std::memcmp(last_.data(), pixels, kScreenBytes) == 0) {
    frame.packed = newest->packed;
  }
  if (newest != nullptr && *newest->dac == dac) frame.dac = newest->dac;
  const std::shared_ptr<std::atomic<size_t>> bytes = bytes_;
  if (frame.packed == nullptr) {
    bool difference = false;
    if (newest != nullptr && chain_ < kLongestChain) {
      difference_.resize(kScreenBytes);
      size_t changed = 0;
      for (size_t i = 0; i < kScreenBytes; ++i) {
        difference_[i] = static_cast<uint8_t>(last_[i] ^ pixels[i]);
        changed += difference_[i] != 0 ? 1 : 0;
      }
      difference = changed < kFewChanged;
    }
    uLongf size = ::compressBound(kScreenBytes);
    scratch_.resize(size);
    if (::compress2(scratch_.data(), &size, difference ? difference_.data() : pixels, kScreenBytes,
                    Z_BEST_SPEED) != Z_OK) {
      return;  // never so: zlib fails only without memory
    }
    // Exactly its size, so that the ring takes no more than its frames; counted while it lives.
    auto* packed = new Packed{{scratch_.begin(), scratch_.begin() + size},
                              difference ? newest->packed : nullptr};
    *bytes += size;
    frame.packed = std::shared_ptr<const Packed>(packed, [bytes](const Packed* p) {
      *bytes -= p->bytes.size();
      delete p;
    });
    chain_ = difference ? chain_ + 1 : 0;
    last_.assign(pixels, pixels + kScreenBytes);
  }
  if (frame.dac == nullptr) {
    *bytes += sizeof dac;
    frame.dac = std::shared_ptr<const std::array<Rgb6, 256>>(
        new std::array<Rgb6, 256>(dac), [bytes](const std::array<Rgb6, 256>* d) {
          *bytes -= sizeof *d;
          delete d;
        });
  }
  kept_.push_back(std::move(frame));
  if (kept_.size() > capacity_) kept_.pop_front();
}

bool FrameRing::Unpacker::Inflate(const Packed& packed, bool difference) {
  uLongf size = kScreenBytes;
  uint8_t* into = difference ? inflated_.data() : pixels_.data();
  if (::uncompress(into, &size, packed.bytes.data(), static_cast<uLong>(packed.bytes.size())) !=
          Z_OK ||
      size != kScreenBytes) {
    return false;
  }
  if (difference) {
    for (size_t i = 0; i < kScreenBytes; ++i) pixels_[i] ^= inflated_[i];
  }
  return true;
}

const uint8_t* FrameRing::Unpacker::Unpack(const Kept& frame) {
  if (frame.packed == last_) return pixels_.data();
  const std::shared_ptr<const Packed>& packed = frame.packed;
  bool unpacked = true;
  if (last_ != nullptr && packed->before == last_) {
    unpacked = Inflate(*packed, true);
  } else {
    // From the frame kept whole that it differs from, on.
    std::vector<const Packed*> chain{packed.get()};
    while (chain.back()->before != nullptr) chain.push_back(chain.back()->before.get());
    for (auto it = chain.rbegin(); unpacked && it != chain.rend(); ++it) {
      unpacked = Inflate(**it, it != chain.rbegin());
    }
  }
  last_ = unpacked ? packed : nullptr;  // damaged: the pixels are no frame's
  return unpacked ? pixels_.data() : nullptr;
}

}  // namespace qel
