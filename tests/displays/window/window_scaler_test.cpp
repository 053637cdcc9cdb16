// The window's scaling: the picture's place at 4:3, every window pixel the nearest source
// pixel, the bars never touched, and only the bands of changed rows drawn again.
#include "displays/window/window_scaler.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/support.h"

namespace qel {
namespace {

TEST(WindowScaler, ThePictureFillsTheWindowAtFourToThree) {
  const struct {
    int width, height;
    PictureRect picture;
  } cases[] = {
      {960, 720, {0, 0, 960, 720}},
      {320, 240, {0, 0, 320, 240}},
      {1920, 1080, {240, 0, 1440, 1080}},  // bars left and right
      {1000, 1000, {0, 125, 1000, 750}},   // bars above and below
      {1001, 750, {0, 0, 1000, 750}},      // one column to spare: no room for a bar each side
      {641, 481, {0, 0, 641, 481}},        // 480.75 rows: the picture is rounded up, as SDL did
      {0, 0, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitWindow(c.width, c.height), c.picture) << c.width << "x" << c.height;
  }
}

class WindowFrame : public ::testing::Test {
 protected:
  static constexpr uint32_t kBar = 0xDEADBEEF;
  void Size(int width, int height) {
    width_ = width;
    frame_.assign(static_cast<size_t>(width) * height, kBar);
    scaler_.Layout(width, height);
    columns_ = test::PixelsUnderCentres(scaler_.Picture().width, 320);
    rows_ = test::PixelsUnderCentres(scaler_.Picture().height, 200);
  }
  const std::vector<PictureRect>& Draw() {
    return scaler_.Draw(picture_.data(), colours_, reinterpret_cast<uint8_t*>(frame_.data()),
                        width_ * 4);
  }
  uint32_t At(int x, int y) const { return frame_[static_cast<size_t>(y) * width_ + x]; }
  // What a window pixel must show: the source pixel under its centre, through the DAC.
  uint32_t Expected(int x, int y) const {
    const PictureRect& p = scaler_.Picture();
    if (x < p.x || x >= p.x + p.width || y < p.y || y >= p.y + p.height) return kBar;
    return colours_[picture_[rows_[y - p.y] * 320 + columns_[x - p.x]]];
  }

  std::vector<uint8_t> picture_ = [] {
    std::vector<uint8_t> p(64000);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 131) ^ (i / 320));
    return p;
  }();
  std::array<uint32_t, 256> colours_ = [] {
    std::array<uint32_t, 256> c{};
    for (uint32_t i = 0; i < 256; ++i) c[i] = 0xFF000000U | i * 0x010307U;
    return c;
  }();
  WindowScaler scaler_;
  std::vector<int> columns_, rows_;  // the source column and row of each picture pixel
  std::vector<uint32_t> frame_;
  int width_ = 0;
};

TEST_F(WindowFrame, EveryPixelIsTheNearestSourcePixel) {
  for (auto [width, height] : {std::pair{960, 720}, {1920, 1080}, {333, 777}, {1001, 413}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    Size(width, height);
    const std::vector<PictureRect> bands = Draw();
    ASSERT_EQ(bands.size(), 1U) << "the first frame is drawn whole";
    EXPECT_EQ(bands[0], scaler_.Picture());
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) ASSERT_EQ(At(x, y), Expected(x, y)) << x << "," << y;
    }
  }
}

TEST_F(WindowFrame, OnlyChangedRowsAreDrawnAgain) {
  Size(1920, 1080);
  Draw();
  EXPECT_TRUE(Draw().empty()) << "nothing changed";

  // Source rows 10 and 11 change, and row 150: two bands, each the window rows they cover.
  picture_[10 * 320 + 5] ^= 1;
  picture_[11 * 320 + 300] ^= 1;
  picture_[150 * 320] ^= 1;
  frame_.assign(frame_.size(), 0);  // whatever was there: only the bands are drawn
  const std::vector<PictureRect> bands = Draw();
  ASSERT_EQ(bands.size(), 2U);
  EXPECT_EQ(bands[0], (PictureRect{240, 54, 1440, 11}));  // rows 54..64 show source rows 10, 11
  EXPECT_EQ(bands[1], (PictureRect{240, 810, 1440, 5}));  // 810..814, their centres in row 150
  for (const PictureRect& b : bands) {
    for (int y = b.y; y < b.y + b.height; ++y) {
      for (int x = b.x; x < b.x + b.width; ++x)
        ASSERT_EQ(At(x, y), Expected(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(At(240, 53), 0U) << "the row above the band is left alone";

  // A new DAC, or a frame that no longer holds the picture, draws everything again.
  colours_[1] ^= 0x00FFFFFF;
  EXPECT_EQ(Draw().size(), 1U);
  scaler_.Forget();
  EXPECT_EQ(Draw().size(), 1U);
}

// Where the on-screen display's band lay over the picture, its rows are drawn again whatever
// changed, as the whole picture draws them, and nothing around them is touched; a view's
// colours, a pixel each, land where the picture's would.
TEST_F(WindowFrame, RowsUnderTheBandAndAViewAreDrawnAsThePicture) {
  Size(1000, 1000);  // bars above and below: rows 0..124 and 875..999
  Draw();
  const std::vector<uint32_t> whole = frame_;
  frame_.assign(frame_.size(), 0);
  scaler_.DrawRows(picture_.data(), colours_, reinterpret_cast<uint8_t*>(frame_.data()), 4000, 100,
                   140);
  for (int y = 0; y < 1000; ++y) {
    const bool drawn = y >= 125 && y < 140;  // the band's rows the picture covers
    for (int x = 0; x < 1000; ++x) {
      ASSERT_EQ(At(x, y), drawn ? whole[static_cast<size_t>(y) * 1000 + x] : 0U) << x << "," << y;
    }
  }
  std::vector<uint32_t> view(64000);
  for (size_t i = 0; i < view.size(); ++i) view[i] = colours_[picture_[i]];
  frame_.assign(frame_.size(), kBar);
  scaler_.DrawColours(view.data(), reinterpret_cast<uint8_t*>(frame_.data()), 4000);
  EXPECT_EQ(frame_, whole);
  EXPECT_EQ(Draw().size(), 1U) << "after a view the picture is drawn whole again";
}

}  // namespace
}  // namespace qel
