// The DAC as this computer's colours: every display and sink converts it here.
#pragma once

#include <array>
#include <cstdint>

#include "machine/machine.h"

namespace qel {

// A DAC level in 8 bits: 0 gives 0, 63 gives 255.
constexpr uint8_t Level8(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// The DAC as 0xRRGGBB colours, 8 bits a level.
inline std::array<uint32_t, 256> Rgb8Palette(const std::array<Rgb6, 256>& dac) {
  std::array<uint32_t, 256> colours{};
  for (size_t i = 0; i < colours.size(); ++i) {
    colours[i] = uint32_t{Level8(dac[i].red)} << 16 | uint32_t{Level8(dac[i].green)} << 8 |
                 Level8(dac[i].blue);
  }
  return colours;
}

}  // namespace qel
