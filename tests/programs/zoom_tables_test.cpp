/*
 * Checks the index maps of the zoom: at level a, entry k of the column map is k * a / 100 rounded
 * to a whole texel, and the row map holds the same values one place earlier. All levels are
 * computed once into a shared table that the tests only read. Hand-written values pin down the
 * exact halves, and the last test covers every other entry by formula.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "zoom/zoom.h"

namespace qel::test {
namespace {

using zoom::MapLine;

// Computed entries lie in 0..200, so a negative filler shows which ones were never written.
constexpr int16_t kUnwritten = -32000;

// The maps of all 200 levels as the program computes them, in its order.
struct AllMaps {
  std::array<MapLine, 201> Row{}, Col{};
  AllMaps() {
    for (auto& line : Row) line.fill(kUnwritten);
    for (auto& line : Col) line.fill(kUnwritten);
    for (int16_t a = 1; a <= 200; ++a) zoom::CalcZoomMaps(a, Row[a], Col[a]);
  }
};
const AllMaps& Maps() {
  // Built on the first call and then shared by every test, so it must stay const.
  static const AllMaps maps;
  return maps;
}

TEST(ZoomMaps, ValuesAtTheEdgeLevels) {
  // ColMap[level][k] for k in first..last is slope * k + offset.
  const struct {
    int level, first, last, slope, offset;
  } cases[] = {
      {1, 1, 49, 0, 0},      {1, 50, 100, 0, 1},  // fifty advances of 0.01 end just above 1/2
      {2, 1, 25, 0, 0},      {2, 26, 74, 0, 1},    {2, 75, 100, 0, 2},  // k = 25 is exactly 1/2
      {3, 1, 16, 0, 0},      {3, 17, 49, 0, 1},    {3, 50, 83, 0, 2},     {3, 84, 100, 0, 3},
      {5, 10, 10, 0, 1},     {5, 30, 30, 0, 1},    {10, 5, 5, 0, 0},      {10, 15, 15, 0, 2},
      {10, 25, 25, 0, 2},    {10, 95, 95, 0, 10},  {10, 35, 35, 0, 3},    {10, 45, 45, 0, 4},
      {10, 55, 55, 0, 5},    {10, 65, 65, 0, 6},   {10, 75, 75, 0, 7},    {10, 85, 85, 0, 8},
      {50, 1, 1, 0, 0},      {50, 2, 2, 0, 1},     {50, 3, 3, 0, 2},      {50, 4, 4, 0, 2},
      {50, 5, 5, 0, 2},      {50, 6, 6, 0, 3},     {50, 7, 7, 0, 4},      {50, 99, 99, 0, 50},
      {50, 100, 100, 0, 50}, {99, 50, 50, 0, 49},  {101, 50, 50, 0, 51},  {100, 1, 100, 1, 0},
      {199, 1, 49, 2, 0},    {199, 50, 50, 0, 99}, {199, 51, 100, 2, -1}, {200, 1, 100, 2, 0},
  };
  for (auto c : cases) {
    for (int k = c.first; k <= c.last; ++k) {
      EXPECT_EQ(Maps().Col[c.level][k], c.slope * k + c.offset)
          << "ColMap[" << c.level << "][" << k << "]";
    }
  }
}

TEST(ZoomMaps, FirstRowEntryByLevel) {
  for (int a = 1; a <= 200; ++a) {
    const int expected = a <= 50 ? 0 : a <= 149 ? 1 : 2;  // 0.5 and 1.5 go to the even side
    EXPECT_EQ(Maps().Row[a][0], expected) << "RowMap[" << a << "][0]";
  }
}

TEST(ZoomMaps, RowsMatchColumnsAndNothingElseIsWritten) {
  for (int a = 1; a <= 200; ++a) {
    const MapLine& row = Maps().Row[a];
    const MapLine& col = Maps().Col[a];
    // Row r stands r + 1 steps along, so the first row shown is a / 100 texels down and not row 0
    // of the texture.
    for (int r = 0; r <= 49; ++r) EXPECT_EQ(row[r], col[r + 1]) << "level " << a << " row " << r;
    for (int r = 50; r <= 100; ++r) EXPECT_EQ(row[r], kUnwritten) << "level " << a << " row " << r;
    EXPECT_EQ(col[0], kUnwritten) << "level " << a;
  }
  for (int16_t v : Maps().Row[0]) EXPECT_EQ(v, kUnwritten) << "level 0 is never filled";
}

TEST(ZoomMaps, EntriesRiseAndStayWithinAHalfOfTheExactValue) {
  for (int a = 1; a <= 200; ++a) {
    const MapLine& col = Maps().Col[a];
    int previous = 0;
    for (int k = 1; k <= 100; ++k) {
      EXPECT_GE(col[k], previous) << "level " << a << " k " << k;
      previous = col[k];
      const double exact = k * a / 100.0;
      EXPECT_LE(std::fabs(col[k] - exact), 0.5) << "level " << a << " k " << k;
      // Exact halves are left out, as they may round up or down; the integer remainder finds them
      // without rounding doubt. Level 1, k = 50 is one.
      if ((k * a) % 100 != 50) {
        EXPECT_EQ(col[k], std::lround(exact)) << "level " << a << " k " << k;
      }
    }
    EXPECT_EQ(col[100], a);
  }
}

}  // namespace
}  // namespace qel::test
