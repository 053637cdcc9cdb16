// The 320x200 screen at a size made to be shared: nearest neighbour, each output pixel the
// screen pixel under its centre (NearestSource), so every screen pixel covers a whole block
// and blocks differ in size by one at most (at 640x480: 2 wide, rows 2 or 3 tall in turn).
#pragma once

#include <cstdint>
#include <vector>

#include "settings/settings.h"

namespace qel {

// `out` becomes size.width x size.height indices.
void ScaleScreen(const uint8_t* pixels, FrameSize size, std::vector<uint8_t>& out);

// The pixel aspect, width to height in lowest terms, that shows a picture of `size` at 4:3:
// 5:6 at 320x200, 1:1 at 640x480.
FrameSize PixelAspect(FrameSize size);

}  // namespace qel
