// Views of a held frame that show how an effect works, drawn in the window in place of the
// picture and never into the machine, a frame, a screenshot or a recording: the colour x-ray
// (every pixel of one palette index lit, the rest dimmed) and the difference view (every pixel
// whose index or colour is not what it was at the keyboard test before lit, the rest dimmed).
// Lit is white; dimmed is the pixel's own colour at a quarter, so that the picture still shows
// through. The page draws the same views with the same rules (web/views.js).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace qel {

enum class View { kNone, kXray, kDifference };

// Colours as 0xRRGGBB.
constexpr uint32_t kLitColour = 0xFFFFFF;
constexpr uint32_t Dimmed(uint32_t rgb) { return (rgb >> 2) & 0x3F3F3FU; }

// A frame as the window showed it: the keyboard test, its indices and its DAC's colours.
struct ShownFrame {
  uint32_t beat = 0;  // 0: none kept
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kScreenBytes);
  std::array<uint32_t, 256> colours{};
};

// Which pixels of `now` the view lights, one byte a pixel (1 lit, 0 dimmed): for the x-ray those
// of colour `index`; for the difference those not as they were in `before`, or every one when
// `before` is not the keyboard test before `now` (the first frame: everything is new).
void LitPixels(View view, const ShownFrame& now, const ShownFrame& before, uint8_t index,
               std::vector<uint8_t>& lit);

// The view's colours, a pixel each: white where lit, else the pixel's colour dimmed.
void ViewColours(const ShownFrame& now, const std::vector<uint8_t>& lit,
                 std::vector<uint32_t>& colours);

// What the view shows, for the on-screen display, in the page's words: "x-ray of colour 17",
// "changed since frame 4999"; empty for none.
std::string DescribeView(View view, uint8_t index, uint32_t beat);

}  // namespace qel
