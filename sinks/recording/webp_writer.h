// Lossless animated WebPs of what the screen showed, exact to the colour, through libwebp's
// animation encoder: the frames a GIF of the recording would keep, at the times in
// milliseconds, each stored by the encoder as what changed since the frame before, looping
// forever. Browsers play them; the file is made in memory and written whole at the end.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "machine/machine.h"
#include "settings/settings.h"

struct WebPAnimEncoder;  // libwebp's, kept out of this header

namespace qel {

// libwebp's failure.
struct WebpError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WebpWriter {
 public:
  explicit WebpWriter(FrameSize size);
  ~WebpWriter();
  WebpWriter(const WebpWriter&) = delete;
  WebpWriter& operator=(const WebpWriter&) = delete;

  // A frame of the writer's size, one DAC index a pixel, shown from `startMs` on. Throws
  // WebpError.
  void Add(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t startMs);
  // The last frame ends at `endMs`: the whole file. Throws WebpError.
  std::vector<uint8_t> Finish(uint32_t endMs);

 private:
  FrameSize size_;
  WebPAnimEncoder* encoder_ = nullptr;
  std::vector<uint32_t> argb_;
  bool any_ = false;
};

}  // namespace qel
