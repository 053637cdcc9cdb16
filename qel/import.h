// A picture of the user's own as an effect's data file: a PNG, JPEG, WebP, BMP or GIF,
// centre-cropped to a square and area-averaged to the effect's size, its colours chosen by
// libimagequant, and written in the palette image layout the programs load (8-bit levels,
// entry 0 kept free).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel_cmd {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// What the effect needs of its picture.
struct ImportRequest {
  int side = 128;                // flat and zoom: 128; goldbob: 32
  bool transparentZero = false;  // goldbob draws colour 0 see-through, entry 0 its background
  Rgb background;                // what see-through parts show; goldbob's entry 0
};

struct PaletteImage {
  int side = 0;
  std::array<Rgb, 256> palette{};  // 8-bit levels, as the file holds them
  std::vector<uint8_t> pixels;     // side x side entry numbers, rows top to bottom
  int colours = 0;                 // entries in use besides 0
};

// A picture that cannot be imported: the message says which file and why, for a user.
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The largest picture read: on either side, and in all for a picture that is held whole while
// it is read (an interlaced PNG, a WebP, a progressive JPEG, a run-length BMP; the others are
// read a row at a time); a JPEG's scans, each a pass over all of it; a WebP file, read whole.
inline constexpr uint32_t kMaxImportSide = 16384;
inline constexpr uint64_t kMaxWholePixels = uint64_t{1} << 26;
inline constexpr int kMaxJpegScans = 100;
inline constexpr uint64_t kMaxWebpFile = uint64_t{256} << 20;

// The picture in the file at `path`, made into a palette image for `request`. Every
// colour of a picture with at most 255 of them (after resizing) is kept exactly; more are
// chosen by libimagequant. Entry 0 is never used for a shown pixel: flat and zoom force it
// black, and goldbob draws it see-through (pixels with alpha below one half).
PaletteImage ImportPicture(const std::string& path, const ImportRequest& request);

// The file's bytes: a 32-byte header, the 768-byte palette, the pixels.
std::vector<uint8_t> PaletteImageFile(const PaletteImage& image);

// Writes the file beside `path` and renames it over it, so a failure leaves no half file.
void WritePaletteImage(const std::string& path, const PaletteImage& image);

// "#RRGGBB" or "RRGGBB" as a colour.
std::optional<Rgb> ParseColour(std::string_view text);

}  // namespace qel_cmd
