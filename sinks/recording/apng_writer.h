// Lossless animated PNGs of what the screen showed: every frame for 1/fps s, in 8-bit RGB
// (the DAC may change from frame to frame, and a PNG has one palette), looping forever, with
// a pHYs chunk that shows the picture at 4:3. Each frame after the first is the rectangle that
// changed since the frame before, drawn over it; a frame that shows the same as the one before
// is not stored, the one before lasting longer. libpng writes no animation, so the chunks
// (acTL, fcTL, fdAT) are put together here and zlib deflates each frame, several at once on the
// recording's helper threads. The file is made in memory and written whole at the end.
// Browsers, ffmpeg and Pillow play them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

#include "machine/machine.h"
#include "settings/settings.h"
#include "sinks/recording/workers.h"

namespace qel {

// zlib's failure, or a frame too large for a PNG.
struct ApngError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class ApngWriter {
 public:
  // Frames of `size` at `fps` a second.
  ApngWriter(FrameSize size, int fps, int threads = UsableCores());
  ApngWriter(const ApngWriter&) = delete;
  ApngWriter& operator=(const ApngWriter&) = delete;

  // Frame `index` of the recording, from 0, of the writer's size, one DAC index a pixel.
  // Throws ApngError.
  void Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t index);
  // The last frame ends as frame `frames` would start: the whole file, or nothing when no
  // frame was added. Throws ApngError.
  std::vector<uint8_t> Finish(uint32_t frames);
  // Frames packed so far, from any thread.
  uint64_t packed() const { return packed_.load(); }

 private:
  using Picture = std::shared_ptr<const std::vector<uint32_t>>;  // 0xRRGGBB a pixel
  struct Packed {
    Picture now, before;        // before is null for the first frame
    uint32_t start;             // the frame it starts at
    std::vector<uint8_t> data;  // the rectangle, filtered and deflated
    int left = 0, top = 0, width = 0, height = 0;
  };
  void Pack(Packed& frame);
  void PutOldest(uint32_t end);

  FrameSize size_;
  int fps_;
  Picture last_;
  uint32_t lastStart_ = 0;
  std::deque<std::unique_ptr<Packed>> packing_;
  std::vector<uint8_t> frames_;  // the frames' chunks, fcTL, IDAT or fdAT, in order
  uint32_t written_ = 0;         // frames in frames_
  uint32_t sequence_ = 0;        // the number of the next fcTL or fdAT
  std::atomic<uint64_t> packed_{0};
  Workers workers_;  // last: stopped before what its jobs use goes
};

}  // namespace qel
