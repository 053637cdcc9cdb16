// Reading the palette image file (common/palette_image_file.h) into the blocks given.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/platform.h"

namespace qel {

// Fills PaletteBuf (768 bytes) and Pixels (Size bytes) from the file in the current
// directory; a failing step is the error stop with that step's DOS code.
void LoadImage(std::string_view FileName, uint8_t* PaletteBuf, uint8_t* Pixels, uint16_t Size,
               Place place = Place::current());
// All 256 DAC entries from PaletteBuf, each level divided by 4.
void UploadPalette(const uint8_t* PaletteBuf);

}  // namespace qel
