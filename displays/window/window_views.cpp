/*
 * LitPixels first marks every pixel 1 or 0, then ViewColours turns those marks into colours, so
 * `lit` must already hold kScreenBytes entries.
 */
#include "displays/window/window_views.h"

namespace qel {

void LitPixels(View view, const ShownFrame& now, const ShownFrame& before, uint8_t index,
               std::vector<uint8_t>& lit) {
  lit.assign(kScreenBytes, 0);
  if (view == View::kXray) {
    for (size_t i = 0; i < kScreenBytes; ++i) lit[i] = now.pixels[i] == index ? 1 : 0;
  } else if (view == View::kDifference) {
    // Beat 0 means no frame kept; without that test, an empty `before` would pass as the
    // predecessor of beat 1.
    const bool known = before.beat != 0 && before.beat + 1 == now.beat;
    for (size_t i = 0; i < kScreenBytes; ++i) {
      const uint8_t was = before.pixels[i], is = now.pixels[i];
      // A palette change alone lights a pixel: index 5 in both frames still counts when colour 5
      // differs.
      lit[i] = !known || was != is || before.colours[was] != now.colours[is] ? 1 : 0;
    }
  }
}

void ViewColours(const ShownFrame& now, const std::vector<uint8_t>& lit,
                 std::vector<uint32_t>& colours) {
  colours.resize(kScreenBytes);
  for (size_t i = 0; i < kScreenBytes; ++i) {
    colours[i] = lit[i] != 0 ? kLitColour : Dimmed(now.colours[now.pixels[i]]);
  }
}

std::string DescribeView(View view, uint8_t index, uint32_t beat) {
  switch (view) {
    case View::kXray: return "x-ray of colour " + std::to_string(index);
    case View::kDifference: return "changed since frame " + std::to_string(beat - 1);
    case View::kNone: break;
  }
  return "";
}

}  // namespace qel
