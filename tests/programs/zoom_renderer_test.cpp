/*
 * Checks how the zoom picture is drawn: DrawTile looks texels up through a row map and a column
 * map and fills a strip of 50 rows with three equal tiles side by side, and CopyBands lays that
 * strip down the screen four times. TileFixture owns the buffers, and its Draw computes the maps
 * before drawing, so a test can read row and col afterwards. Bytes that still hold the marker were
 * not written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/support/support.h"
#include "vga/vga.h"
#include "zoom/zoom.h"

namespace qel::test {
namespace {

using zoom::MapLine;

constexpr uint8_t kMarker = 0xEE;

// A texture of texels 1..200, so no texel is 0 or the marker, and a strip full of the marker.
struct TileFixture {
  std::vector<uint8_t> texture = std::vector<uint8_t>(zoom::kTextureSize);
  std::vector<uint8_t> strip = std::vector<uint8_t>(zoom::kStripSize, kMarker);
  MapLine row{}, col{};
  TileFixture() {
    // The fixed seed gives the same texture on every run, so a failure can be repeated.
    std::mt19937 random(5);
    for (auto& t : texture) t = static_cast<uint8_t>(1 + random() % 200);
  }
  void Draw(int16_t level) {
    zoom::CalcZoomMaps(level, row, col);
    zoom::DrawTile(strip.data(), texture.data(), row, col);
  }
  uint8_t At(int r, int x) const { return strip[320 * r + x]; }
};

TEST(DrawTile, EachTilePixelReadsItsTexelThreeTimesAcross) {
  const struct {
    int16_t level;
    // The offsets are worked out by hand, not read from the maps, so a wrong map shows here too.
    // At level 200, r = 0 and c = 64 give 256 + 128 = 384, the start of texture row 3.
    int (*offset)(int r, int c);
  } cases[] = {
      {100, [](int r, int c) { return 128 * (r + 1) + c; }},  // row 0 and column 0 never shown
      {200,
       [](int r, int c) { return 128 * (2 * r + 2) + 2 * c; }},  // from c = 64 on, the next row
      {1, [](int r, int c) { return (r == 49 ? 128 : 0) + (c >= 50 ? 1 : 0); }},  // four texels
  };
  for (auto k : cases) {
    TileFixture f;
    f.Draw(k.level);
    for (int r = 0; r <= 49; ++r) {
      for (int c = 1; c <= 100; ++c) {
        const uint8_t texel = f.texture[k.offset(r, c)];
        for (int x : {c, c + 100, c + 200}) {
          ASSERT_EQ(f.At(r, x), texel) << "level " << k.level << " row " << r << " column " << x;
        }
      }
    }
  }
}

TEST(DrawTile, EveryLevelReadsThroughItsMaps) {
  TileFixture f;
  for (int16_t level = 1; level <= 200; ++level) {
    // Without this refill, a pixel skipped at this level could still match through what an earlier
    // level left there.
    std::fill(f.strip.begin(), f.strip.end(), kMarker);
    f.Draw(level);
    for (int r = 0; r <= 49; ++r) {
      for (int x = 1; x <= 300; ++x) {
        // Screen columns 1..300 fold onto map entries 1..100: x = 100 reads entry 100 and x = 101
        // reads entry 1 again.
        const uint8_t texel = f.texture[128 * f.row[r] + f.col[(x - 1) % 100 + 1]];
        ASSERT_EQ(f.At(r, x), texel) << "level " << level << " row " << r << " column " << x;
      }
    }
  }
}

TEST(DrawTile, MarginsAndTheExtraByteAreNeverWritten) {
  for (int16_t level : {1, 99, 200}) {
    TileFixture f;
    f.Draw(level);
    for (int r = 0; r <= 49; ++r) {
      EXPECT_EQ(f.At(r, 0), kMarker) << "level " << level << " row " << r;
      for (int x = 301; x <= 319; ++x)
        EXPECT_EQ(f.At(r, x), kMarker) << "level " << level << " row " << r;
      for (int x = 1; x <= 300; ++x)
        ASSERT_NE(f.At(r, x), kMarker) << "level " << level << " row " << r;
    }
    EXPECT_EQ(f.strip[16000], kMarker) << "level " << level;
  }
}

using Bands = MachineTest;

TEST_F(Bands, FourBandsFortyNineRowsApartEachOverwritingTheLastRowOfTheOneAbove) {
  SetMode(0x13);
  TileFixture f;
  f.Draw(100);  // strip row 49 (texture row 50) differs from strip row 0 (texture row 1)
  // If these two rows were equal, the test could not tell which band wrote the row they share.
  ASSERT_FALSE(std::equal(f.strip.begin(), f.strip.begin() + 320, f.strip.begin() + 49 * 320));
  zoom::CopyBands(f.strip.data());
  auto screenRow = [&](int y) {
    return std::vector<uint8_t>(&m->video[320 * y], &m->video[320 * y + 320]);
  };
  auto stripRow = [&](int r) {
    return std::vector<uint8_t>(&f.strip[320 * r], &f.strip[320 * r + 320]);
  };
  for (int y = 0; y <= 196; ++y) {
    // Bands start at rows 0, 49, 98 and 147 and are 50 rows high, so the next band covers strip
    // row 49, except in the last, where it lands on 147 + 49 = 196.
    const int r = y == 196 ? 49 : y % 49;  // strip row 49 shows only at the bottom
    ASSERT_EQ(screenRow(y), stripRow(r)) << "screen row " << y;
  }
  for (int y : {49, 98, 147}) EXPECT_EQ(screenRow(y), screenRow(0)) << "screen row " << y;
  // The last band starts at 147 * 320 = 47040, and 16000 bytes on is 63040 = 197 * 320. The extra
  // bytes of the upper bands are covered by the band below.
  EXPECT_EQ(m->video[197 * 320], kMarker) << "the strip's extra byte lands at row 197, column 0";
  EXPECT_TRUE(std::all_of(&m->video[197 * 320 + 1], &m->video[kVideoMemorySize - 1] + 1,
                          [](uint8_t b) { return b == 0; }))
      << "row 197 from column 1 on, rows 198 and 199 and the hidden bytes stay as the mode switch "
         "left them";
}

}  // namespace
}  // namespace qel::test
