#include "sinks/recording/apng_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "machine/palette.h"
#include "sinks/capture/scale.h"
#include "sinks/recording/frame_change.h"

namespace qel {
namespace {

constexpr uint32_t kLongest = 0xFFFF;  // frames a frame may last: fcTL's delay is 16 bits

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

void AppendChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t from = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = ::crc32(::crc32(0, nullptr, 0), out.data() + from, out.size() - from);
  Put32(out, static_cast<uint32_t>(crc));
}

// The rectangle's rows for deflate, 3 bytes a pixel: a row the same as the one above as Up
// (all zeros), any other as Sub (a pixel the same as the one before it is zeros).
std::vector<uint8_t> Filtered(const std::vector<uint32_t>& rgb, int stride, int left, int top,
                              int width, int height) {
  const size_t line = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> out(static_cast<size_t>(height) * (line + 1));
  std::vector<uint8_t> row(line), above(line);
  for (int y = 0; y < height; ++y) {
    const uint32_t* from = &rgb[static_cast<size_t>(top + y) * stride + left];
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(from[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(from[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(from[x]);
    }
    uint8_t* to = &out[static_cast<size_t>(y) * (line + 1)];
    if (y > 0 && row == above) {
      to[0] = 2;  // Up: the zeros already there
    } else {
      to[0] = 1;
      for (size_t i = 0; i < line; ++i) {
        to[1 + i] = static_cast<uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
      }
    }
    std::swap(row, above);
  }
  return out;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& bytes) {
  uLongf size = ::compressBound(static_cast<uLong>(bytes.size()));
  std::vector<uint8_t> out(size);
  if (::compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw ApngError("zlib could not pack a frame");
  }
  out.resize(size);
  return out;
}

}  // namespace

ApngWriter::ApngWriter(FrameSize size, int fps, int threads)
    : size_(size), fps_(fps > 0 ? fps : kDefaultFps), workers_(threads) {}

void ApngWriter::Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t index) {
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  auto now =
      std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(size_.width) * size_.height);
  for (size_t i = 0; i < now->size(); ++i) (*now)[i] = rgb[pixels[i]];
  if (last_ != nullptr && *last_ == *now && index - lastStart_ < kLongest) return;
  auto frame = std::make_unique<Packed>();
  frame->now = now;
  frame->before = last_;
  frame->start = index;
  last_ = std::move(now);
  lastStart_ = index;
  Packed* job = frame.get();
  packing_.push_back(std::move(frame));
  workers_.Run([this, job] { Pack(*job); });
  // A few frames ahead of the file: enough to keep every thread busy, no more in memory.
  while (workers_.given() > static_cast<size_t>(workers_.threads()) + 1) {
    PutOldest(packing_[1]->start);
  }
}

std::vector<uint8_t> ApngWriter::Finish(uint32_t frames) {
  if (last_ == nullptr) return {};
  while (!packing_.empty()) PutOldest(packing_.size() > 1 ? packing_[1]->start : frames);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  Put32(header, static_cast<uint32_t>(size_.width));
  Put32(header, static_cast<uint32_t>(size_.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a sample, RGB
  AppendChunk(out, "IHDR", header);
  // Pixels per unit across and down, which give each pixel the aspect that shows 4:3.
  const FrameSize aspect = PixelAspect(size_);
  std::vector<uint8_t> physical;
  Put32(physical, static_cast<uint32_t>(aspect.height));
  Put32(physical, static_cast<uint32_t>(aspect.width));
  physical.push_back(0);  // no unit: an aspect only
  AppendChunk(out, "pHYs", physical);
  std::vector<uint8_t> control;
  Put32(control, written_);
  Put32(control, 0);  // looping forever
  AppendChunk(out, "acTL", control);
  out.insert(out.end(), frames_.begin(), frames_.end());
  AppendChunk(out, "IEND", {});
  return out;
}

// The oldest frame packed, into the file, lasting until frame `end` starts.
void ApngWriter::PutOldest(uint32_t end) {
  const std::unique_ptr<Packed> frame = std::move(packing_.front());
  packing_.pop_front();
  workers_.WaitOldest();
  std::vector<uint8_t> control;
  Put32(control, sequence_++);
  Put32(control, static_cast<uint32_t>(frame->width));
  Put32(control, static_cast<uint32_t>(frame->height));
  Put32(control, static_cast<uint32_t>(frame->left));
  Put32(control, static_cast<uint32_t>(frame->top));
  // Its time in machine time, exactly: so many frames of 1/fps s.
  Put16(control, std::min(end - frame->start, kLongest));
  Put16(control, static_cast<uint32_t>(fps_));
  control.push_back(0);  // left as it is for the next frame
  control.push_back(0);  // its pixels replace what was there
  AppendChunk(frames_, "fcTL", control);
  if (written_ == 0) {
    AppendChunk(frames_, "IDAT", frame->data);  // the first frame is the picture itself
  } else {
    std::vector<uint8_t> data;
    data.reserve(frame->data.size() + 4);
    Put32(data, sequence_++);
    data.insert(data.end(), frame->data.begin(), frame->data.end());
    AppendChunk(frames_, "fdAT", data);
  }
  ++written_;
}

// On a helper thread: the rectangle that changed since the frame before (one pixel when none
// did, for a frame that only lasts on), filtered and deflated.
void ApngWriter::Pack(Packed& frame) {
  const int width = size_.width, height = size_.height;
  const std::vector<uint32_t>& now = *frame.now;
  const ChangedRect changed = ChangedSince(now, frame.before.get(), width, height);
  frame.left = changed.left;
  frame.top = changed.top;
  frame.width = changed.width;
  frame.height = changed.height;
  frame.data = Deflated(Filtered(now, width, frame.left, frame.top, frame.width, frame.height));
  frame.now.reset();  // the frame after holds it as its `before` while it needs it
  frame.before.reset();
  packed_.fetch_add(1);
}

}  // namespace qel
