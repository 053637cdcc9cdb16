// The terminal host's cells: placement, scaling, the 256-colour fallback, and the painter's
// bytes, replayed on a small terminal model that knows only what the painter may send.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "displays/terminal/terminal_cells.h"
#include "tests/support/screen_model.h"

namespace qel {
namespace {

using test::Filled;
using test::ScreenModel;

TEST(TerminalCells, PictureFitsAtFourToThreeInTheMiddle) {
  struct Case {
    int columns, rows;
    PictureArea area;
  };
  const Case cases[] = {
      {160, 50, {13, 0, 133, 50}},  // wide: full height
      {80, 24, {8, 0, 64, 24}},
      {40, 50, {0, 17, 40, 15}},  // tall: full width
      {8, 3, {0, 0, 8, 3}},       // exactly 4:3
      {2, 5, {}},                 // too small for a single cell
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FitPicture(c.columns, c.rows), c.area) << c.columns << "x" << c.rows;
  }
}

TEST(TerminalCells, Nearest256PicksCubeOrGrey) {
  struct Case {
    uint32_t rgb;
    int index;
  };
  const Case cases[] = {{0x000000, 16},
                        {0xFFFFFF, 231},
                        {0xFF0000, 196},
                        {0x5F87AF, 67},
                        {0x808080, 244},
                        {0x646464, 241},
                        {0x080808, 232},
                        {0x0000FE, 21},
                        // goldbob's deep blue sky stays blue (0x00005F), where the
                        // distance in RGB gave grey 234
                        {0x0C1039, 17},
                        // and a dim orange orange
                        {0xA06020, 130},
                        // A grey between two of xterm's greys (8 + 10 k) goes to the nearer:
                        // 14 is 4 from 18 (233) and 6 from 8 (232); so on up the ramp.
                        {0x0E0E0E, 233},
                        {0x222222, 235},
                        {0x404040, 238},
                        {0x727272, 243},
                        {0xA4A4A4, 248},
                        {0xCCCCCC, 252},
                        // 92 is nearer the cube's grey 95 than the ramp's 88
                        {0x5C5C5C, 59}};
  for (const Case& c : cases) EXPECT_EQ(Nearest256(c.rgb), c.index) << std::hex << c.rgb;
}

struct ScalerTest : ::testing::Test {
  std::vector<uint8_t> picture = std::vector<uint8_t>(64000, 0);
  std::array<uint32_t, 256> palette{};
  CellScaler scaler;
  CellFrame frame;
  void SetUp() override {
    palette[1] = 0xFFFFFF;
    palette[2] = 0xFF0000;
    palette[3] = 0x0000FF;
  }
};

TEST_F(ScalerTest, SolidPictureKeepsItsColourAndBlackBorders) {
  std::fill(picture.begin(), picture.end(), 2);
  scaler.Render(picture.data(), palette, ColourDepth::kTrue, 160, 50, frame);
  ASSERT_EQ(frame.cells.size(), 160u * 50u);
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < 160; ++c) {
      const bool inside = c >= 13 && c < 146;
      const uint32_t want = inside ? 0xFF0000 : 0;
      EXPECT_EQ(frame.At(c, r), (Cell{want, want})) << "cell " << c << "," << r;
    }
  }
  // The 256-colour cells of the same picture.
  scaler.Render(picture.data(), palette, ColourDepth::k256, 160, 50, frame);
  EXPECT_EQ(frame.At(80, 25), (Cell{196, 196}));
  EXPECT_EQ(frame.At(0, 0), (Cell{16, 16}));
}

TEST_F(ScalerTest, HalvesFollowTheRowsTheyCover) {
  // Red down to row 101, blue below: at 50 rows a half cell is two source rows, so cell row
  // 25 has red above and blue below.
  std::fill(picture.begin(), picture.begin() + 102 * 320, 2);
  std::fill(picture.begin() + 102 * 320, picture.end(), 3);
  scaler.Render(picture.data(), palette, ColourDepth::kTrue, 160, 50, frame);
  EXPECT_EQ(frame.At(80, 24), (Cell{0xFF0000, 0xFF0000}));
  EXPECT_EQ(frame.At(80, 25), (Cell{0xFF0000, 0x0000FF}));
  EXPECT_EQ(frame.At(80, 26), (Cell{0x0000FF, 0x0000FF}));
}

TEST_F(ScalerTest, ScalingDownAveragesInsteadOfDropping) {
  // Alternate white and black columns come out grey, not striped.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; x += 2) picture[y * 320 + x] = 1;
  }
  scaler.Render(picture.data(), palette, ColourDepth::kTrue, 160, 50, frame);
  for (int c = 14; c < 145; ++c) {
    const uint32_t red = frame.At(c, 10).upper >> 16;
    EXPECT_GE(red, 100u) << "column " << c;
    EXPECT_LE(red, 155u) << "column " << c;
  }
  // A one-pixel line still shows.
  std::fill(picture.begin(), picture.end(), 0);
  for (int y = 0; y < 200; ++y) picture[y * 320 + 201] = 1;
  scaler.Render(picture.data(), palette, ColourDepth::kTrue, 160, 50, frame);
  int lit = 0;
  for (int c = 0; c < 160; ++c) lit += frame.At(c, 20).upper != 0;
  EXPECT_GE(lit, 1);
  EXPECT_LE(lit, 2);
}

TEST_F(ScalerTest, FollowsEverySize) {
  for (auto [columns, rows] : {std::pair{1000, 300}, {3, 1}, {1, 1}, {161, 51}, {80, 24}}) {
    std::fill(picture.begin(), picture.end(), 1);
    scaler.Render(picture.data(), palette, ColourDepth::kTrue, columns, rows, frame);
    ASSERT_EQ(frame.cells.size(), static_cast<size_t>(columns) * rows);
    const PictureArea area = FitPicture(columns, rows);
    if (area.width > 0) {
      EXPECT_EQ(frame.At(area.left, area.top), (Cell{0xFFFFFF, 0xFFFFFF}))
          << columns << "x" << rows;
      EXPECT_EQ(frame.At(area.left + area.width - 1, area.top + area.height - 1),
                (Cell{0xFFFFFF, 0xFFFFFF}));
    }
  }
}

// Each half cell against the area average worked out here the plain way: every source
// pixel weighted by the exact part of it the half cell covers, rounded to the nearest
// level. A random picture in random colours, at sizes that scale down by uneven steps and
// up; black around the picture.
TEST_F(ScalerTest, EveryHalfCellIsTheRoundedAverageOfWhatItCovers) {
  std::mt19937 random(11);
  for (uint32_t& colour : palette) colour = random() & 0xFFFFFF;
  for (uint8_t& pixel : picture) pixel = static_cast<uint8_t>(random());
  struct Size {
    int columns, rows;
    ColourDepth depth;
  };
  for (const Size size : {Size{160, 50, ColourDepth::kTrue},
                          {37, 11, ColourDepth::kTrue},
                          {1000, 300, ColourDepth::kTrue},
                          {80, 24, ColourDepth::k256}}) {
    scaler.Render(picture.data(), palette, size.depth, size.columns, size.rows, frame);
    const PictureArea area = FitPicture(size.columns, size.rows);
    const int w = area.width, h = 2 * area.height;  // in half cells
    int wrong = 0;
    for (int row = 0; row < size.rows; ++row) {
      for (int column = 0; column < size.columns; ++column) {
        const int x = column - area.left, y = 2 * (row - area.top);
        Cell want{CellColour(0, size.depth), CellColour(0, size.depth)};
        for (int half = 0; x >= 0 && x < w && y >= 0 && y < h && half < 2; ++half) {
          // In units of 1/w of a source pixel across and 1/h down, the half cell spans
          // [x * 320, (x + 1) * 320) and [(y + half) * 200, ...).
          const int top = (y + half) * 200, bottom = top + 200, left = x * 320, right = left + 320;
          uint64_t sum[3] = {0, 0, 0};
          for (int sy = top / h; sy * h < bottom; ++sy) {
            const int64_t down = std::min((sy + 1) * h, bottom) - std::max(sy * h, top);
            for (int sx = left / w; sx * w < right; ++sx) {
              const int64_t across = std::min((sx + 1) * w, right) - std::max(sx * w, left);
              if (across <= 0 || down <= 0) continue;
              const uint32_t rgb = palette[picture[sy * 320 + sx]];
              for (int ch = 0; ch < 3; ++ch)
                sum[ch] += across * down * (rgb >> (16 - 8 * ch) & 255);
            }
          }
          uint32_t rgb = 0;
          for (int ch = 0; ch < 3; ++ch)
            rgb = rgb << 8 | static_cast<uint32_t>((sum[ch] + 32000) / 64000);
          (half == 0 ? want.upper : want.lower) = CellColour(rgb, size.depth);
        }
        wrong += !(frame.At(column, row) == want);
      }
    }
    EXPECT_EQ(wrong, 0) << size.columns << "x" << size.rows;
  }
}

class PainterTest : public ::testing::TestWithParam<ColourDepth> {};

TEST_P(PainterTest, SameFrameWritesNothingAndASquareOnlyItsCells) {
  CellPainter painter(GetParam());
  ScreenModel screen(160, 50);
  CellFrame frame = Filled(160, 50, {16, 16});
  std::string out;
  painter.Paint(frame, out);
  ASSERT_TRUE(screen.Apply(out));
  EXPECT_TRUE(screen.Shows(frame));
  EXPECT_EQ(screen.Written().size(), 160u * 50u) << "the first frame writes every cell";

  out.clear();
  painter.Paint(frame, out);
  EXPECT_EQ(out, "") << "an unchanged frame writes nothing";

  std::set<std::pair<int, int>> square;
  for (int r = 20; r < 24; ++r) {
    for (int c = 70; c < 75; ++c) {
      frame.At(c, r) = {200, static_cast<uint32_t>(100 + c)};
      square.insert({c, r});
    }
  }
  out.clear();
  painter.Paint(frame, out);
  ASSERT_TRUE(screen.Apply(out));
  EXPECT_TRUE(screen.Shows(frame));
  EXPECT_EQ(screen.Written(), square);
}

TEST_P(PainterTest, ColourCodesOnlyWhereTheColourChanges) {
  CellPainter painter(GetParam());
  ScreenModel screen(100, 10);
  CellFrame frame = Filled(100, 10, {16, 16});
  std::string out;
  painter.Paint(frame, out);
  ASSERT_TRUE(screen.Apply(out));
  EXPECT_EQ(screen.SgrCount(), 1) << "one colour for a whole screen";
  // A row in a new colour, then a row whose halves differ: one code each, both colours in it.
  for (int c = 0; c < 100; ++c) {
    frame.At(c, 3) = {50, 50};
    frame.At(c, 6) = {60, 70};
  }
  out.clear();
  painter.Paint(frame, out);
  ASSERT_TRUE(screen.Apply(out));
  EXPECT_TRUE(screen.Shows(frame));
  EXPECT_EQ(screen.SgrCount(), 2) << out;
  // The cells written, each as little as a space or a block, and two cursor moves.
  EXPECT_LT(out.size(), 100u + 300u + 60u);
}

TEST_P(PainterTest, AnySequenceOfFramesEndsWithTheScreenShowingTheLast) {
  std::mt19937 random(7);
  CellPainter painter(GetParam());
  int columns = 120, rows = 12;  // past 100 columns a move's count takes three digits
  ScreenModel screen(columns, rows);
  CellFrame frame = Filled(columns, rows, {1, 1});
  for (int step = 0; step < 200; ++step) {
    if (step == 120) {  // a resize: a new screen, every cell written again
      columns = 33;
      rows = 9;
      screen.Resize(columns, rows);
      frame = Filled(columns, rows, {1, 1});
    }
    if (step == 160) {
      painter.Forget();
      screen = ScreenModel(columns, rows);
    }
    // Mostly sparse changes from a few colours, so that runs, gaps and shared colours all
    // occur; now and then most of the screen.
    const int changes = static_cast<int>(random() % (step % 10 == 0 ? 1000 : 30));
    for (int k = 0; k < changes; ++k) {
      Cell& cell =
          frame.At(static_cast<int>(random() % columns), static_cast<int>(random() % rows));
      cell = {static_cast<uint32_t>(random() % 4), static_cast<uint32_t>(random() % 4)};
    }
    std::string out;
    painter.Paint(frame, out);
    screen.Disturb();  // each write stands on its own: colours and cursor are set afresh
    ASSERT_TRUE(screen.Apply(out)) << "step " << step;
    ASSERT_TRUE(screen.Shows(frame)) << "step " << step;
    ASSERT_EQ(screen.Ghosts(), 0) << "step " << step;
  }
}

// A frame smaller than the terminal (a huge terminal's grid is capped), in its middle or
// against its right edge: every write lands in the frame, and nowhere else.
TEST_P(PainterTest, AFrameStandsWhereItIsPlaced) {
  const struct {
    int left, top;
    bool rightEdge;
  } places[] = {{7, 3, false}, {20, 6, true}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.left);
    std::mt19937 random(11);
    CellPainter painter(GetParam());
    ScreenModel screen(40, 12);
    CellFrame frame = Filled(20, 5, {1, 2});
    frame.left = place.left;
    frame.top = place.top;
    frame.rightEdge = place.rightEdge;
    for (int step = 0; step < 60; ++step) {
      for (int k = 0; k < 12; ++k) {
        frame.At(static_cast<int>(random() % 20), static_cast<int>(random() % 5)) = {
            static_cast<uint32_t>(random() % 3), static_cast<uint32_t>(random() % 3)};
      }
      std::string out;
      painter.Paint(frame, out);
      screen.Disturb();
      ASSERT_TRUE(screen.Apply(out)) << "step " << step;
      ASSERT_TRUE(screen.ShowsAt(frame, place.left, place.top)) << "step " << step;
      for (auto [c, r] : screen.Written()) {
        ASSERT_TRUE(c >= place.left && c < place.left + 20 && r >= place.top && r < place.top + 5)
            << "step " << step << ": wrote " << c << "," << r;
      }
    }
  }
}

// A ball moving over black, as in goldbob: a cell all in its colour comes after one half in
// its colour over black, where a block in the ball's colour would keep the black
// background of the cell before. Every cell written shows its own two colours only.
TEST_P(PainterTest, NoCellKeepsAColourFromBefore) {
  const bool full = GetParam() == ColourDepth::kTrue;
  const uint32_t black = full ? 0x000000 : 16, gold = full ? 0xD0A040 : 178,
                 brown = full ? 0x503010 : 94;
  CellPainter painter(GetParam());
  ScreenModel screen(12, 4);
  for (int x = 0; x < 8; ++x) {
    CellFrame frame = Filled(12, 4, {black, black});
    frame.At(x, 1) = {black, gold};
    frame.At(x + 1, 1) = {gold, gold};
    frame.At(x + 2, 1) = {black, gold};
    frame.At(x, 2) = {gold, brown};
    frame.At(x + 1, 2) = {gold, gold};
    frame.At(x + 2, 2) = {brown, black};
    std::string out;
    painter.Paint(frame, out);
    ASSERT_TRUE(screen.Apply(out)) << "frame " << x;
    ASSERT_TRUE(screen.Shows(frame)) << "frame " << x;
    ASSERT_EQ(screen.Ghosts(), 0) << "frame " << x;
  }
}

// The bytes themselves for small frames: the shortest glyphs, codes and moves.
TEST(TerminalCells, PainterWritesTheShortestForm) {
  const uint32_t a = 0x010203, b = 0x0A0B0C, c = 0x646464;
  const std::string setA = "\x1b[48;2;1;2;3m", setB = "\x1b[48;2;10;11;12m";
  const std::string upper = "\xE2\x96\x80", lower = "\xE2\x96\x84";
  struct Case {
    const char* why;
    std::vector<Cell> before;  // one row, or none: the screen unknown
    std::vector<Cell> next;
    std::string bytes;
    ColourDepth depth = ColourDepth::kTrue;
  };
  const Case cases[] = {
      {"one colour: blanks on its background",
       {},
       {{a, a}, {a, a}, {a, a}},
       "\x1b[H" + setA + "   "},
      {"halves the other way up: the other block, no code",
       {},
       {{a, b}, {b, a}},
       "\x1b[H\x1b[38;2;1;2;3;48;2;10;11;12m" + upper + lower},
      {"a half on the blank's background: the foreground joins the blank's code",
       {},
       {{b, b}, {a, b}},
       "\x1b[H\x1b[48;2;10;11;12;38;2;1;2;3m " + upper},
      {"a blank after a half: the half keeps the blank's colour as background",
       {},
       {{c, b}, {b, b}},
       "\x1b[H\x1b[38;2;100;100;100;48;2;10;11;12m" + upper + " "},
      {"an unchanged cell between that needs a code: moved over",
       {{a, a}, {a, a}, {a, a}, {a, a}},
       {{b, b}, {a, a}, {b, b}, {a, a}},
       "\x1b[H" + setB + " \x1b[C "},
      {"an unchanged cell between that fits: written again, shorter than a move",
       {{a, a}, {b, b}, {a, a}},
       {{b, b}, {b, b}, {b, b}},
       "\x1b[H" + setB + "   "},
      {"a change further on: a move to it",
       {{a, a}, {a, a}, {a, a}, {a, a}, {a, a}},
       {{a, a}, {a, a}, {a, a}, {a, a}, {b, b}},
       "\x1b[1;5H" + setB + " "},
      {"256 colours",
       {},
       {{16, 196}, {196, 196}},
       "\x1b[H\x1b[38;5;16;48;5;196m" + upper + " ",
       ColourDepth::k256},
  };
  for (const Case& t : cases) {
    CellPainter painter(t.depth);
    const int columns = static_cast<int>(t.next.size());
    std::string out;
    if (!t.before.empty()) painter.Paint({columns, 1, t.before}, out);
    out.clear();
    painter.Paint({columns, 1, t.next}, out);
    EXPECT_EQ(out, t.bytes) << t.why;
  }
}

// A colour pair used again far away, or upside down (mirrored pictures, repeated tiles), is
// set once and the cursor moved to it, rather than set again in its turn along the rows.
TEST_P(PainterTest, RecurringColoursAreSetOnce) {
  CellPainter painter(GetParam());
  ScreenModel screen(40, 10);
  CellFrame frame = Filled(40, 10, {20, 20});
  std::string out;
  painter.Paint(frame, out);
  ASSERT_TRUE(screen.Apply(out));
  for (const auto& [column, row, cell] : {std::tuple{3, 1, Cell{100, 101}},
                                          {30, 8, Cell{100, 101}},
                                          {12, 5, Cell{101, 100}},
                                          {5, 1, Cell{102, 103}},
                                          {35, 7, Cell{103, 102}}}) {
    frame.At(column, row) = cell;
  }
  out.clear();
  painter.Paint(frame, out);
  ASSERT_TRUE(screen.Apply(out));
  EXPECT_TRUE(screen.Shows(frame));
  EXPECT_EQ(screen.SgrCount(), 2) << out;
}

INSTANTIATE_TEST_SUITE_P(Depths, PainterTest,
                         ::testing::Values(ColourDepth::kTrue, ColourDepth::k256));

}  // namespace
}  // namespace qel
