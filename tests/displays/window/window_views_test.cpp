// The views of a held frame: which pixels they light, against frames made for the case, and
// the colours they are drawn in (as the page draws them).
#include "displays/window/window_views.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace qel {
namespace {

ShownFrame Frame(uint32_t beat, uint8_t fill) {
  ShownFrame f;
  f.beat = beat;
  std::fill(f.pixels.begin(), f.pixels.end(), fill);
  for (uint32_t i = 0; i < 256; ++i) f.colours[i] = i * 0x010101U;
  return f;
}

size_t Lit(const std::vector<uint8_t>& lit) {
  return static_cast<size_t>(std::count(lit.begin(), lit.end(), 1));
}

TEST(Views, TheXrayLightsItsColourOnly) {
  ShownFrame now = Frame(10, 3);
  now.pixels[5] = now.pixels[64000 - 1] = 17;
  now.colours[3] = now.colours[17];  // another index of the same colour is not lit
  std::vector<uint8_t> lit;
  LitPixels(View::kXray, now, ShownFrame{}, 17, lit);
  EXPECT_EQ(Lit(lit), 2U);
  EXPECT_EQ(lit[5], 1);
  EXPECT_EQ(lit[64000 - 1], 1);
  LitPixels(View::kXray, now, ShownFrame{}, 200, lit);
  EXPECT_EQ(Lit(lit), 0U);
}

TEST(Views, TheDifferenceLightsWhatChangedSinceTheTestBefore) {
  const ShownFrame before = Frame(9, 3);
  ShownFrame now = Frame(10, 3);
  std::vector<uint8_t> lit;
  LitPixels(View::kDifference, now, before, 0, lit);
  EXPECT_EQ(Lit(lit), 0U) << "nothing changed";

  now.pixels[100] = 4;                 // a new index
  now.colours[3] = 0x123456;           // the same index in a new colour: every pixel of it
  now.colours[4] = before.colours[3];  // a new index that looks the same is still new
  LitPixels(View::kDifference, now, before, 0, lit);
  EXPECT_EQ(Lit(lit), kScreenBytes);

  now = Frame(10, 3);
  now.pixels[100] = 4;
  LitPixels(View::kDifference, now, before, 0, lit);
  EXPECT_EQ(Lit(lit), 1U);
  EXPECT_EQ(lit[100], 1);

  // With no frame of the test before (the first, or one kept from elsewhere), all is new.
  for (const ShownFrame& other : {ShownFrame{}, Frame(8, 3), Frame(10, 3)}) {
    LitPixels(View::kDifference, now, other, 0, lit);
    EXPECT_EQ(Lit(lit), kScreenBytes) << "before at " << other.beat;
  }
}

TEST(Views, LitIsWhiteAndTheRestAQuarterOfItsColour) {
  ShownFrame now = Frame(1, 0);
  now.colours[0] = 0xFF8040;
  now.pixels[1] = 1;
  now.colours[1] = 0x030303;
  std::vector<uint8_t> lit(kScreenBytes, 0);
  lit[2] = 1;
  std::vector<uint32_t> colours;
  ViewColours(now, lit, colours);
  EXPECT_EQ(colours[0], 0x3F2010U);
  EXPECT_EQ(colours[1], 0x000000U);
  EXPECT_EQ(colours[2], kLitColour);
  EXPECT_EQ(DescribeView(View::kXray, 17, 5000), "x-ray of colour 17");
  EXPECT_EQ(DescribeView(View::kDifference, 17, 5000), "changed since frame 4999");
  EXPECT_EQ(DescribeView(View::kNone, 17, 5000), "");
}

}  // namespace
}  // namespace qel
