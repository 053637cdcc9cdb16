/*
 * Finds the smallest rectangle holding every pixel that differs between two pictures of width *
 * height pixels, by widening its bounds row by row.
 */
#include "sinks/recording/frame_change.h"

#include <algorithm>
#include <cstring>

namespace qel {

ChangedRect ChangedSince(const std::vector<uint32_t>& now, const std::vector<uint32_t>* before,
                         int width, int height) {
  if (before == nullptr) return {0, 0, width, height};
  int left = width, top = height, right = -1, bottom = -1;
  for (int y = 0; y < height; ++y) {
    const uint32_t* a = &now[static_cast<size_t>(y) * width];
    const uint32_t* b = &(*before)[static_cast<size_t>(y) * width];
    if (std::memcmp(a, b, width * sizeof *a) == 0) continue;
    // The row is known to differ, so both scans stop inside it without a bounds test.
    int x0 = 0, x1 = width - 1;
    while (a[x0] == b[x0]) ++x0;
    while (a[x1] == b[x1]) --x1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {0, 0, 1, 1};
  // Both bounds are inclusive: columns 3 to 7 give a width of 5.
  return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace qel
