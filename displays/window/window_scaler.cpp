/*
 * Scales the indexed picture into a window-sized frame through two maps, from picture columns and
 * rows to source columns and rows. Layout has to come first, as it makes the maps and the
 * rectangle the drawing methods work in. Draw compares with its copy of the last picture and
 * colours, so it relies on the frame keeping its pixels between calls; Forget, DrawColours and a
 * Layout with a new size each make the next Draw a whole one.
 */
#include "displays/window/window_scaler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qel {

PictureRect FitWindow(int width, int height) {
  PictureRect r;
  if (width <= 0 || height <= 0) return r;
  // Cross-multiplied in 64 bits, so large sizes do not overflow. The 2 and 3 added below round up:
  // 1000x700 gives (2800 + 2) / 3 = 934 wide at x 33. That still fits, as this test shows the
  // whole-number width to be at least 4/3 of the height.
  if (int64_t{width} * 3 >= int64_t{height} * 4) {  // wider than 4:3: bars left and right
    r.height = height;
    r.width = static_cast<int>((int64_t{height} * 4 + 2) / 3);
  } else {  // taller: bars above and below
    r.width = width;
    r.height = static_cast<int>((int64_t{width} * 3 + 3) / 4);
  }
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

void WindowScaler::Layout(int width, int height) {
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  rect_ = FitWindow(width, height);
  columns_.resize(static_cast<size_t>(rect_.width));
  for (int x = 0; x < rect_.width; ++x) {
    columns_[x] = static_cast<uint16_t>(NearestSource(x, rect_.width, kScreenWidth));
  }
  rows_.resize(static_cast<size_t>(rect_.height));
  for (int y = 0; y < rect_.height; ++y) {
    rows_[y] = static_cast<uint8_t>(NearestSource(y, rect_.height, kScreenHeight));
  }
  drawn_ = false;
}

const std::vector<PictureRect>& WindowScaler::Draw(const uint8_t* picture,
                                                   const std::array<uint32_t, 256>& colours,
                                                   uint8_t* frame, int pitch) {
  const bool whole = !drawn_ || colours != lastColours_;
  const size_t rowBytes = columns_.size() * sizeof(uint32_t);
  // The list returned by the call before is this same vector, so its bands are gone from here on.
  bands_.clear();
  uint8_t* previous = nullptr;
  bool previousChanged = false;
  for (int y = 0; y < rect_.height; ++y) {
    const uint8_t* source = picture + rows_[y] * kScreenWidth;
    // Only the first window row of a source row is compared; the rows after it take the same
    // answer and are copied from `previous`, which stays on that first row.
    const bool first = y == 0 || rows_[y] != rows_[y - 1];
    const bool changed =
        first ? whole ||
                    std::memcmp(source, last_.data() + rows_[y] * kScreenWidth, kScreenWidth) != 0
              : previousChanged;
    uint8_t* row = frame + static_cast<ptrdiff_t>(rect_.y + y) * pitch + rect_.x * 4;
    previous = first ? row : previous;
    previousChanged = changed;
    if (!changed) continue;
    if (!first) {
      std::memcpy(row, previous, rowBytes);
    } else {
      auto* out = reinterpret_cast<uint32_t*>(row);
      for (size_t x = 0; x < columns_.size(); ++x) out[x] = colours[source[columns_[x]]];
    }
    if (!bands_.empty() && bands_.back().y + bands_.back().height == rect_.y + y) {
      ++bands_.back().height;
    } else {
      bands_.push_back({rect_.x, rect_.y + y, rect_.width, 1});
    }
  }
  std::memcpy(last_.data(), picture, last_.size());
  lastColours_ = colours;
  drawn_ = true;
  return bands_;
}

void WindowScaler::DrawRows(const uint8_t* picture, const std::array<uint32_t, 256>& colours,
                            uint8_t* frame, int pitch, int top, int bottom) {
  // Window rows become rows of the picture: with the picture at y 40, 0 to 100 becomes 0 to 60. A
  // range that misses it draws nothing. last_ is not updated here, so the picture and colours must
  // be those of the last Draw.
  const int first = std::max(top, rect_.y) - rect_.y;
  const int last = std::min(bottom, rect_.y + rect_.height) - rect_.y;
  const size_t rowBytes = columns_.size() * sizeof(uint32_t);
  for (int y = first; y < last; ++y) {
    uint8_t* row = frame + static_cast<ptrdiff_t>(rect_.y + y) * pitch + rect_.x * 4;
    // The first row is made from the source even if it is a copy, as the row above it lies outside
    // the range and may hold something else.
    if (y > first && rows_[y] == rows_[y - 1]) {
      std::memcpy(row, row - pitch, rowBytes);  // a source row's second window row, or third
      continue;
    }
    const uint8_t* source = picture + rows_[y] * kScreenWidth;
    auto* out = reinterpret_cast<uint32_t*>(row);
    for (size_t x = 0; x < columns_.size(); ++x) out[x] = colours[source[columns_[x]]];
  }
}

void WindowScaler::DrawColours(const uint32_t* pixels, uint8_t* frame, int pitch) {
  for (int y = 0; y < rect_.height; ++y) {
    const uint32_t* source = pixels + rows_[y] * kScreenWidth;
    auto* out = reinterpret_cast<uint32_t*>(frame + static_cast<ptrdiff_t>(rect_.y + y) * pitch +
                                            rect_.x * 4);
    for (size_t x = 0; x < columns_.size(); ++x) out[x] = source[columns_[x]];
  }
  // last_ no longer describes the frame, and comparing with it would leave rows of the view
  // standing.
  drawn_ = false;
}

}  // namespace qel
