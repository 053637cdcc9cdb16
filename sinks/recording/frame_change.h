// Where a frame differs from the one before it: what an animation's frame after the first
// needs to hold.
#pragma once

#include <cstdint>
#include <vector>

namespace qel {

struct ChangedRect {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle of `now` (width x height pixels) holding every pixel that differs
// from `before`; the whole frame without one before, and its corner pixel where none differs
// (a frame that only lasts on still needs a picture).
ChangedRect ChangedSince(const std::vector<uint32_t>& now, const std::vector<uint32_t>* before,
                         int width, int height);

}  // namespace qel
