/*
 * Scales through a table of source columns worked out once, and copies output rows that share a
 * source row, so NearestSource runs once a column and once a row, not once a pixel.
 */
#include "sinks/capture/scale.h"

#include <cstring>
#include <numeric>

#include "machine/machine.h"

namespace qel {

void ScaleScreen(const uint8_t* pixels, FrameSize size, std::vector<uint8_t>& out) {
  out.resize(static_cast<size_t>(size.width) * size.height);
  if (size == kScreenSize) {
    std::memcpy(out.data(), pixels, kScreenBytes);
    return;
  }
  std::vector<int> column(size.width);
  for (int x = 0; x < size.width; ++x) column[x] = NearestSource(x, size.width, kScreenWidth);
  uint8_t* to = out.data();
  int lastRow = -1;
  for (int y = 0; y < size.height; ++y, to += size.width) {
    const int row = NearestSource(y, size.height, kScreenHeight);
    if (row == lastRow) {
      // The first row never comes here, since lastRow starts at -1, so to - size.width stays
      // inside out.
      std::memcpy(to, to - size.width, size.width);  // the row above again
      continue;
    }
    const uint8_t* from = pixels + row * kScreenWidth;
    for (int x = 0; x < size.width; ++x) to[x] = from[column[x]];
    lastRow = row;
  }
}

FrameSize PixelAspect(FrameSize size) {
  // 4:3 shown = width * w : height * h, so w : h = 4 * height : 3 * width.
  const int w = 4 * size.height, h = 3 * size.width, d = std::gcd(w, h);
  // At 640x400, w = 1600, h = 1920 and d = 320, giving 5:6.
  return {w / d, h / d};
}

}  // namespace qel
