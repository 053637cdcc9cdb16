/*
 * Checks the plane's row and column tables: picked entries, whole lines, value ranges, slots that
 * must stay untouched, the cosines behind them and the progress line. Where a test needs finished
 * tables it runs flat::TablePass, which fills steps 1 to 128 in one go. The tests that drive
 * flat::CalcStep themselves first call BuildCosTable, set RowShift to 0 and take the steps upward
 * from 1, because RowShift carries over from one step to the next.
 */
#include "flat/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/flat_support.h"

namespace qel::test {
namespace {

using flat::ColMap;
using flat::MapLine;
using flat::RowMap;

// A RowMap line is indexed by screen row, 50 to 100 here, and a ColMap line by the distance from
// screen column 160, 0 to 100.
TEST_F(FlatTables, EdgeEntries) {
  flat::TablePass();
  enum Map { kRow, kCol };
  const struct {
    int step;
    Map map;
    int index, value;
    const char* why;
  } cases[] = {
      {1, kRow, 100, 2, "RowShift 1 plus 1.00"},
      {1, kRow, 99, 3, ""},
      {1, kRow, 98, 4, ""},
      {1, kRow, 97, 5, ""},
      {1, kRow, 96, 6, ""},
      {1, kRow, 95, 7, ""},
      {1, kRow, 52, 38, ""},
      {1, kRow, 51, 39, ""},
      {1, kRow, 50, 39, "39.25"},
      {1, kCol, 0, 0, "-0.49995 rounds to 0"},
      {1, kCol, 1, -1, ""},
      {1, kCol, 2, -1, ""},
      {1, kCol, 3, -2, ""},
      {1, kCol, 4, -2, ""},
      {1, kCol, 5, -3, ""},
      {1, kCol, 98, -49, ""},
      {1, kCol, 99, -50, ""},
      {1, kCol, 100, -50, ""},
      {128, kCol, 0, 0, ""},
      {128, kCol, 1, 0, ""},
      {128, kCol, 2, 1, ""},
      {128, kCol, 5, 1, ""},
      {128, kCol, 98, 21, ""},
      {128, kCol, 99, 21, ""},
      {128, kCol, 100, 22, ""},
      {126, kRow, 100, 127, "exactly 127.0 is not above the limit"},
      {126, kRow, 99, 1, "127.99 restarts at 1.0"},
      {127, kRow, 100, 1, "RowShift back to 0"},
      {89, kRow, 51, 127, "no restart before the last row"},
      {89, kRow, 50, 1, "restart at the last row"},
      {100, kRow, 57, 8, "the tie 8.5 goes to even"},
      {103, kRow, 53, 14, "the tie 13.5 goes to even; plain double sums give 13"},
      {105, kRow, 50, 17, "one unit above 16.5 after the 40-bit store; plain double gives 16"},
      {114, kRow, 62, 20, "plain double sums give 19"},
      {118, kRow, 66, 20, "plain double sums give 21"},
  };
  for (const auto& c : cases) {
    const MapLine& line = c.map == kRow ? *RowMap[c.step] : *ColMap[c.step];
    EXPECT_EQ(line[c.index], c.value)
        << (c.map == kRow ? "RowMap[" : "ColMap[") << c.step << "][" << c.index << "] " << c.why;
  }
}

TEST_F(FlatTables, WholeLines) {
  flat::TablePass();
  // With every column offset 0, a whole screen row reads one texel, so step 105 draws rows of a
  // single colour.
  for (int q = 0; q <= 100; ++q) EXPECT_EQ((*ColMap[105])[q], 0) << "ColMap[105][" << q << "]";
  for (int r = 50; r <= 100; ++r) {
    EXPECT_EQ((*RowMap[128])[r], (*RowMap[1])[r]) << "RowShift is 1 again at step 128, row " << r;
  }
}

TEST_F(FlatTables, RowShiftWrapsAt127) {
  flat::BuildCosTable();
  flat::RowShift = 0;
  for (int16_t s = 1; s <= 128; ++s) {
    flat::CalcStep(s);
    // RowShift counts 1 to 126, drops to 0 at step 127 and is 1 again at step 128.
    const int expected = s <= 126 ? s : s == 127 ? 0 : 1;
    ASSERT_EQ(flat::RowShift, expected) << "after step " << s;
  }
}

TEST_F(FlatTables, ValuesAndTextureOffsetsStayInRange) {
  flat::TablePass();
  for (int s = 1; s <= 128; ++s) {
    for (int q = 0; q <= 100; ++q) {
      ASSERT_GE((*ColMap[s])[q], -50) << s << "," << q;
      ASSERT_LE((*ColMap[s])[q], 22) << s << "," << q;
    }
    for (int r = 50; r <= 100; ++r) {
      ASSERT_GE((*RowMap[s])[r], 1) << s << "," << r;
      ASSERT_LE((*RowMap[s])[r], 127) << s << "," << r;
      for (int q = 0; q <= 100; ++q) {
        // The separate limits would allow 128 * 1 - 50 = 78 up to 128 * 127 + 22 = 16278. The
        // tighter bounds on the sum show that those extremes never meet within one step. A
        // negative column reaches back into the texture row before.
        const int offset = 128 * (*RowMap[s])[r] + (*ColMap[s])[q];
        ASSERT_GE(offset, 115) << "step " << s << " row " << r << " column " << q;
        ASSERT_LE(offset, 16276) << "step " << s << " row " << r << " column " << q;
      }
    }
  }
}

TEST_F(FlatTables, UnusedEntriesAreNotWritten) {
  // The fill must come before the pass. Row entries that are written lie in 1..127, so a -7 left
  // in RowMap proves that nothing was stored there.
  for (MapLine* line : RowMap) line->fill(-7);
  for (MapLine* line : ColMap) line->fill(-7);
  flat::TablePass();
  for (int s : {0, 129, 360}) {
    for (int i = 0; i <= 100; ++i) {
      ASSERT_EQ((*ColMap[s])[i], -7) << "ColMap[" << s << "]";
      ASSERT_EQ((*RowMap[s])[i], -7) << "RowMap[" << s << "]";
    }
  }
  for (int s = 1; s <= 128; ++s) {
    for (int r = 0; r <= 49; ++r)
      ASSERT_EQ((*RowMap[s])[r], -7) << "RowMap[" << s << "][" << r << "]";
  }
}

TEST_F(FlatTables, CosTableHoldsFortyBitCosines) {
  flat::BuildCosTable();
  for (int i = 1; i <= 360; ++i) {
    const Extended entry = flat::CosTable[i];
    // The comparison is exact, with no tolerance: the table must hold the cosine of i / 100 as
    // rounded by Real48::Store, for example cos(1.0) at entry 100.
    ASSERT_EQ(entry, Real48::Store(std::cos(static_cast<double>(i) / 100.0))) << "entry " << i;
  }
}

TEST_F(FlatTables, ProgressLine) {
  const std::vector<std::string>& calls = console->calls;
  flat::BuildCosTable();
  flat::RowShift = 0;
  for (int16_t s = 1; s <= 7; ++s) flat::CalcStep(s);
  // Each step makes four console calls. The last four are copied here because calls refers to the
  // live list, which grows with the steps below.
  const std::vector<std::string> step7(calls.end() - 4, calls.end());
  EXPECT_EQ(step7,
            (std::vector<std::string>{"move 0,0", "put '7'",
                                      "put ' / 128 ... please wait while calculating '", "end"}));
  EXPECT_EQ(calls.size(), 7U * 4);
  for (int16_t s = 8; s <= 128; ++s) flat::CalcStep(s);
  EXPECT_EQ(m->text.Line(0), "128 / 128 ... please wait while calculating");
  EXPECT_EQ(m->text.At(43, 0), ' ') << "the trailing blank";
  EXPECT_EQ(m->text.Line(1), "") << "nothing below the one line";
  EXPECT_EQ(m->text.Row(), 1);
  EXPECT_EQ(m->text.Column(), 0);
}

}  // namespace
}  // namespace qel::test
