/*
 * Joins captured frames into one PNG strip in memory, then writes it out. Each frame is decoded to
 * packed RGB, stretched from 200 to 240 rows and copied into its own column of a buffer already
 * filled with grey. Failures at any step leave as an ImportError naming the file concerned.
 */
#include "qel/preview.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "qel/import.h"
#include "settings/settings.h"
#include "system/output_file.h"

namespace qel_cmd {
namespace {

constexpr int kWidth = 320, kHeight = 200, kShownHeight = 240;  // 4:3
constexpr int kGap = 8;            // between frames, so that dark ones stay apart
constexpr uint8_t kGapLevel = 64;  // a dark grey

std::vector<uint8_t> ReadFrame(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    throw ImportError("cannot read the frame " + path + ": " + image.message);
  }
  image.format = PNG_FORMAT_RGB;
  // The header alone gives the size, so a wrong one is refused before pixels are allocated; the
  // copying below relies on exactly 320x200.
  if (image.width != kWidth || image.height != kHeight) {
    // Needed because png_image_finish_read, which would release the reader, is not reached.
    png_image_free(&image);
    throw ImportError("the frame " + path + " is not 320x200");
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    throw ImportError("cannot read the frame " + path + ": " + image.message);
  }
  return rgb;
}

}  // namespace

void WritePreviewStrip(const std::vector<std::string>& frames, const std::string& out) {
  // Zero frames would make the unsigned width below wrap around.
  if (frames.empty()) throw ImportError("no frames for the preview " + out);
  // No gap follows the last frame: four give 328 * 4 - 8 = 1304 pixels.
  const size_t width = (kWidth + kGap) * frames.size() - kGap;
  std::vector<uint8_t> strip(width * kShownHeight * 3, kGapLevel);
  for (size_t f = 0; f < frames.size(); ++f) {
    const std::vector<uint8_t> frame = ReadFrame(frames[f]);
    // Each shown row the nearest of the picture's, as the monitor's taller pixels show them.
    for (size_t y = 0; y < kShownHeight; ++y) {
      const size_t from = qel::NearestSource(y, kShownHeight, kHeight);
      // Frame 1 starts 328 * 3 = 984 bytes into each row; the gap bytes keep their grey.
      std::memcpy(&strip[(y * width + f * (kWidth + kGap)) * 3], &frame[from * kWidth * 3],
                  kWidth * 3);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = kShownHeight;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // This first pass only measures the PNG; the second fills a buffer of that size.
  if (png_image_write_get_memory_size(image, size, 0, strip.data(), 0, nullptr) == 0) {
    throw ImportError("cannot make the preview " + out + ": " + image.message);
  }
  std::vector<uint8_t> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, strip.data(), 0, nullptr) == 0) {
    throw ImportError("cannot make the preview " + out + ": " + image.message);
  }
  if (const int error = qel::WriteWholeFile(out, bytes.data(), size)) {
    throw ImportError("cannot write " + out + ": " + std::strerror(error));
  }
}

}  // namespace qel_cmd
