#include "flat/plane.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "flat/tables.h"
#include "tests/support/flat_support.h"

namespace qel::test {
namespace {

using flat::ColMap;
using flat::RowMap;

constexpr uint8_t kMarker = 0xAB;

// The tables of all 128 steps, a texture and a 64001-byte target filled with a marker.
class FlatPlane : public FlatTables {
 protected:
  void SetUp() override {
    FlatTables::SetUp();
    flat::TablePass();
    // The marker texture: each texel tells its own offset, modulo 256.
    for (uint32_t o = 0; o < flat::kTextureSize; ++o) texture[o] = static_cast<uint8_t>(o & 255);
    flat::Texture = texture.data();
    flat::Buffers[0] = buf.data();
  }
  uint8_t At(int x, int y) const { return buf[320 * y + x]; }
  bool RowsEqual(int a, int b) const {
    return std::equal(buf.begin() + 320 * a, buf.begin() + 320 * a + 320, buf.begin() + 320 * b);
  }

  std::vector<uint8_t> texture = std::vector<uint8_t>(flat::kTextureSize);
  std::vector<uint8_t> buf = std::vector<uint8_t>(flat::kScreenBufSize, kMarker);
};

TEST_F(FlatPlane, FourFoldSymmetryForEveryStep) {
  for (int16_t s = 1; s <= 128; ++s) {
    std::fill(buf.begin(), buf.end(), kMarker);
    flat::DrawPlane(1, s);
    for (int y = 50; y <= 149; ++y) {
      // The texture pass row that screen row y shows.
      const int source = y <= 98 ? y : y <= 100 ? 100 : 199 - y;
      const int row = (*RowMap[s])[source];
      ASSERT_EQ(At(160, y), texture[128 * row + (*ColMap[s])[0]]) << "step " << s << " row " << y;
      ASSERT_EQ(At(159, y), At(161, y)) << "step " << s << " row " << y;
      ASSERT_EQ(At(161, y), texture[128 * row + (*ColMap[s])[1]]) << "step " << s << " row " << y;
      ASSERT_EQ(At(60, y), At(260, y)) << "step " << s << " row " << y;
      ASSERT_EQ(At(260, y), texture[128 * row + (*ColMap[s])[100]]) << "step " << s << " row " << y;
      for (int q = 1; q <= 100; ++q)
        ASSERT_EQ(At(160 - q, y), At(160 + q, y)) << "step " << s << " row " << y;
    }
    ASSERT_TRUE(RowsEqual(99, 100)) << "step " << s << ": both show row 100";
    for (int y = 101; y <= 199; ++y)
      ASSERT_TRUE(RowsEqual(y, 199 - y)) << "step " << s << " row " << y;
  }
}

TEST_F(FlatPlane, EveryPixelOfThePlaneReadsThroughTheMaps) {
  // Texels with no pattern, so a wrong texture row or column cannot come out right by chance.
  std::mt19937 random(7);
  for (auto& t : texture) t = static_cast<uint8_t>(random());
  for (int16_t s = 1; s <= 128; ++s) {
    std::fill(buf.begin(), buf.end(), kMarker);
    flat::DrawPlane(1, s);
    for (int y = 50; y <= 149; ++y) {
      const int source = y <= 98 ? y : y <= 100 ? 100 : 199 - y;
      for (int x = 60; x <= 260; ++x) {
        const int q = x < 160 ? 160 - x : x - 160;
        const uint8_t texel = texture[128 * (*RowMap[s])[source] + (*ColMap[s])[q]];
        ASSERT_EQ(At(x, y), texel) << "step " << s << " pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(FlatPlane, MarkerStaysOutsideThePlane) {
  flat::DrawPlane(1, 40);
  for (int y = 0; y <= 199; ++y) {
    for (int x = 0; x <= 319; ++x) {
      const bool inPlane = y >= 50 && y <= 149 && x >= 60 && x <= 260;
      if (inPlane) continue;
      // Rows 150..199 are copies of rows 49..0, which the texture pass never writes.
      ASSERT_EQ(At(x, y), kMarker) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(buf[64000], kMarker) << "the extra byte";
  int planeMarkers = 0;
  for (int y = 50; y <= 149; ++y) {
    for (int x = 60; x <= 260; ++x) planeMarkers += At(x, y) == kMarker;
  }
  EXPECT_LT(planeMarkers, 201 * 100 / 10) << "the plane is drawn over the marker";
}

TEST_F(FlatPlane, Step105RowsAreSingleColoured) {
  // Column 0 of each texture row holds the row's number; every other texel 255.
  for (uint32_t o = 0; o < flat::kTextureSize; ++o)
    texture[o] = o % 128 == 0 ? static_cast<uint8_t>(o / 128) : 255;
  flat::DrawPlane(1, 105);
  for (int y = 50; y <= 149; ++y) {
    const int source = y <= 98 ? y : y <= 100 ? 100 : 199 - y;
    const int expected = (*RowMap[105])[source];
    for (int x = 60; x <= 260; ++x) ASSERT_EQ(At(x, y), expected) << "pixel " << x << "," << y;
  }
}

TEST_F(FlatPlane, Step1Row100ReadsOffsets256DownTo206) {
  flat::DrawPlane(1, 1);
  // Texture row 2, column 0, then row 1, columns 127 down to 78: the column offsets run
  // 0, -1, -1, -2, -2, ... -50, -50.
  for (int q = 0; q <= 100; ++q) {
    const uint8_t expected = static_cast<uint8_t>((256 - (q + 1) / 2) & 255);
    EXPECT_EQ(At(160 + q, 100), expected) << "column " << 160 + q;
    EXPECT_EQ(At(160 - q, 100), expected) << "column " << 160 - q;
  }
}

TEST_F(FlatPlane, OnlyComputedStepsAndBufferOneDraw) {
  const struct {
    int16_t bufNo, step;
  } cases[] = {{1, 0}, {1, 129}, {1, -1}, {1, 360}, {0, 3}, {2, 3}};
  for (auto c : cases) {
    flat::DrawPlane(c.bufNo, c.step);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == kMarker; }))
        << "DrawPlane(" << c.bufNo << ", " << c.step << ")";
  }
}

}  // namespace
}  // namespace qel::test
