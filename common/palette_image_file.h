// The palette image file: a 32-byte header, the 768-byte palette at 32 (8-bit levels, red,
// green, blue an entry), the pixels at 800. The loader reads it; qel's data maker and importer
// write it (the header then begins with a signature). Header only, with no other include of
// the tree, so that qel_data stays one file any compiler can build.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel {

constexpr uint32_t kPaletteOffset = 32;
constexpr uint16_t kPaletteBytes = 768;
constexpr uint32_t kPixelsOffset = 800;

inline std::vector<uint8_t> PaletteImageFile(const std::array<std::array<uint8_t, 3>, 256>& palette,
                                             const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> file(kPixelsOffset, 0);
  static constexpr char kSignature[] = "qel palette image";
  std::memcpy(file.data(), kSignature, sizeof kSignature);
  for (size_t i = 0; i < palette.size(); ++i) {
    std::memcpy(&file[kPaletteOffset + 3 * i], palette[i].data(), 3);
  }
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

}  // namespace qel
