// A picture file read as rows of 8-bit RGBA: PNG through libpng, JPEG through libjpeg-turbo,
// WebP through libwebp, GIF (its first frame) through giflib, and BMP read here. The format is
// told by the file's first bytes, and the picture's size is checked from its header before
// anything is allocated for its pixels.
#pragma once

#include <cstdint>
#include <string>

#include "qel/import.h"

namespace qel_cmd {

// Where the rows go: the size once, then each row at most once and in any order (interlaced
// and bottom-up pictures come as they are stored). A row not given is see-through.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual void Size(uint32_t width, uint32_t height) = 0;
  virtual void Row(uint32_t y, const uint8_t* rgba) = 0;  // width * 4 bytes
};

// Reads the picture at `path` into `rows`; an ImportError names the file and what is wrong.
void ReadPicture(const std::string& path, PictureRows& rows);

}  // namespace qel_cmd
