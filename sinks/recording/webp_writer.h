// Lossless animated WebPs of what the screen showed, exact to the colour: the frames a GIF of
// the recording would keep, at the times in milliseconds, looping forever. Each frame after
// the first is the rectangle that changed since the frame before, stored whichever way is
// smaller: as it is, or with the pixels that did not change left transparent over the frame
// before. Frames are packed by libwebp side by side on the recording's helper threads (each
// needs only the frame before it) and put in order into the file, which is made in memory and
// written whole at the end. Browsers play them.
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

struct WebPMux;  // libwebp's, kept out of this header

namespace qel {

// libwebp's failure.
struct WebpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WebpWriter {
 public:
  explicit WebpWriter(FrameSize size, int threads = UsableCores());
  ~WebpWriter();
  WebpWriter(const WebpWriter&) = delete;
  WebpWriter& operator=(const WebpWriter&) = delete;

  // A frame of the writer's size, one DAC index a pixel, shown from `startMs` on. A frame
  // the same as the one before is not stored: the one before lasts longer. Throws WebpError.
  void Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t startMs);
  // The last frame ends at `endMs`: the whole file. Throws WebpError.
  std::vector<uint8_t> Finish(uint32_t endMs);
  // Frames packed so far, from any thread.
  uint64_t packed() const { return packed_.load(); }

 private:
  using Picture = std::shared_ptr<const std::vector<uint32_t>>;
  struct Packed {
    Picture now, before;  // before is null for the first frame
    uint32_t start;
    std::vector<uint8_t> bitstream;
    int left = 0, top = 0;
    bool blend = false;
  };
  void Pack(Packed& frame);
  void PutOldest(uint32_t endMs);

  FrameSize size_;
  WebPMux* mux_ = nullptr;
  Picture last_;
  std::deque<std::unique_ptr<Packed>> packing_;
  std::atomic<uint64_t> packed_{0};
  Workers workers_;  // last: stopped before what its jobs use goes
};

}  // namespace qel
