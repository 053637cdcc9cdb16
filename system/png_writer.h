// The one PNG writer, for every indexed picture qel makes: the capture's frames, screenshots,
// the MKV's frames and the terminal's images. A capture keeps the study record: each pixel's
// index as it is and all 256 colours as the palette. Any other picture carries only the
// colours it shows, each once, in the order of their first index (so that the effects' ramps
// stay neighbours), in the fewest bits a pixel that holds them. The rows are filtered the way
// that packs smallest, tried on the picture itself, and zlib packs them at its best; a quick
// picture (a terminal's, 70 a second) is packed at zlib's default with libpng's choice of
// filter instead.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/settings.h"

namespace qel {

struct PngPicture {
  const uint8_t* pixels;  // the top-left pixel: one index a pixel
  int stride;             // bytes from one row to the next
  int width, height;
  const std::array<uint32_t, 256>& palette;  // 0xRRGGBB an index
};

// See-through pixels around a picture, on each side.
struct PngPadding {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PngPadding&) const = default;
};

struct PngOptions {
  bool everyEntry = false;  // every index as it is, all 256 colours as the palette
  FrameSize pixelAspect{};  // width to height, as a pHYs chunk when set
  bool quick = false;       // zlib's default and libpng's filters, for a terminal's frames
  // Pixels around the picture that show what is behind it (a colour of their own, see-through;
  // where the picture shows all 256 colours, the colour of its index 0). Not with everyEntry.
  PngPadding padding{};
};

// Appends the picture as a PNG to `out`. Throws std::bad_alloc when memory runs out, the only
// way writing to memory fails.
void AppendPng(const PngPicture& picture, const PngOptions& options, std::string& out);

}  // namespace qel
