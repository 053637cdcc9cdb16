// The palette image file as qel's tools write it: a 32-byte header that begins with a
// signature, the 768-byte palette at 32 (8-bit levels, red, green, blue an entry), the
// pixels at 800. Header only, so that qel_data stays one file any compiler can build.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel_tools {

inline std::vector<uint8_t> PaletteImageFile(const std::array<std::array<uint8_t, 3>, 256>& palette,
                                             const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> file(800, 0);
  static constexpr char kSignature[] = "qel palette image";
  std::memcpy(file.data(), kSignature, sizeof kSignature);
  for (size_t i = 0; i < palette.size(); ++i) std::memcpy(&file[32 + 3 * i], palette[i].data(), 3);
  file.insert(file.end(), pixels.begin(), pixels.end());
  return file;
}

}  // namespace qel_tools
