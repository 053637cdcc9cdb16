#include "machine/machine.h"

namespace qel {

// The palette mode 13h loads: the 16 EGA colours, 16 greys, nine 24-hue rings
// (three brightnesses, three saturations each), then 8 black entries.
const std::array<Rgb6, 256>& DefaultPalette() {
  static const std::array<Rgb6, 256> palette = [] {
    std::array<Rgb6, 256> p{};
    constexpr uint8_t kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                     {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                     {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                     {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each ring runs between a low and a high level in five steps.
    constexpr uint8_t kRamps[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    for (int i = 0; i < 16; ++i) p[i] = {kEga[i][0], kEga[i][1], kEga[i][2]};
    for (int i = 0; i < 16; ++i) p[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
    for (int ring = 0; ring < 9; ++ring) {
      const uint8_t* r = kRamps[ring];
      const uint8_t lo = r[0], hi = r[4];
      // Blue to magenta to red to yellow to green to cyan and back to blue.
      const Rgb6 hues[24] = {{lo, lo, hi}, {r[1], lo, hi}, {r[2], lo, hi}, {r[3], lo, hi},
                             {hi, lo, hi}, {hi, lo, r[3]}, {hi, lo, r[2]}, {hi, lo, r[1]},
                             {hi, lo, lo}, {hi, r[1], lo}, {hi, r[2], lo}, {hi, r[3], lo},
                             {hi, hi, lo}, {r[3], hi, lo}, {r[2], hi, lo}, {r[1], hi, lo},
                             {lo, hi, lo}, {lo, hi, r[1]}, {lo, hi, r[2]}, {lo, hi, r[3]},
                             {lo, hi, hi}, {lo, r[3], hi}, {lo, r[2], hi}, {lo, r[1], hi}};
      for (int h = 0; h < 24; ++h) p[32 + ring * 24 + h] = hues[h];
    }
    return p;
  }();
  return palette;
}

}  // namespace qel
