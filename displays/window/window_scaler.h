// The window's picture work, free of any window: the 320x200 indexed picture through the DAC,
// scaled with nearest-neighbour sampling (NearestSource) to fill as much of a W x H window as a 4:3
// screen can (each pixel 1.2 times as tall as wide), centred between black bars. Each source row is
// made once through a column map; the window rows it covers after the first are copies. Only
// the rows that changed since the last frame are drawn, and only their bands need sending.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "settings/settings.h"

namespace qel {

struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PictureRect&) const = default;
};

// The picture's place in a window of `width` x `height` pixels: as large as fits at 4:3.
PictureRect FitWindow(int width, int height);

class WindowScaler {
 public:
  // Fixes the window's size; the maps are made again, and the next frame drawn whole, only
  // when it changes.
  void Layout(int width, int height);
  const PictureRect& Picture() const { return rect_; }
  // The frame no longer holds what was drawn (a new surface, an expose): draw it whole next.
  void Forget() { drawn_ = false; }
  // Draws the picture into its rectangle of a 32-bit frame of the window's size (`pitch`
  // bytes a row), each index through `colours`, leaving the bars alone; returns the bands of
  // the window that changed, top to bottom.
  const std::vector<PictureRect>& Draw(const uint8_t* picture,
                                       const std::array<uint32_t, 256>& colours, uint8_t* frame,
                                       int pitch);
  // The window rows from `top` to before `bottom` that the picture covers, drawn again whatever
  // changed (what stood over them has gone), as the last Draw drew them.
  void DrawRows(const uint8_t* picture, const std::array<uint32_t, 256>& colours, uint8_t* frame,
                int pitch, int top, int bottom);
  // The whole picture from a colour a pixel (a view of it) in place of its indices; the next
  // Draw draws it whole again.
  void DrawColours(const uint32_t* pixels, uint8_t* frame, int pitch);

 private:
  int width_ = -1, height_ = -1;
  PictureRect rect_;
  std::vector<uint16_t> columns_;  // the source column of each picture column
  std::vector<uint8_t> rows_;      // the source row of each picture row
  bool drawn_ = false;             // the frame holds last_ through lastColours_
  std::vector<uint8_t> last_ = std::vector<uint8_t>(kScreenBytes);
  std::array<uint32_t, 256> lastColours_{};
  std::vector<PictureRect> bands_;
};

}  // namespace qel
