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

namespace qel {
namespace {

// A terminal without autowrap: cursor moves, SGR colours, and the four glyphs. Each cell
// keeps its glyph and both colours, as a terminal does: a full block shows its background
// too where the font's block misses the cell's edge.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows) : columns_(columns), rows_(rows), cells_(columns * rows) {}

  // Applies `bytes`; false (with a reason) on anything the model does not know.
  ::testing::AssertionResult Apply(const std::string& bytes) {
    written_.clear();
    sgrCount_ = 0;
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return Fail("bare ESC", i);
        size_t j = i + 2;
        while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) ++j;
        if (j >= bytes.size()) return Fail("unfinished sequence", i);
        std::vector<int> p;
        std::string params = bytes.substr(i + 2, j - i - 2);
        size_t at = 0;
        while (!params.empty() && at <= params.size()) {
          const size_t semi = params.find(';', at);
          const std::string one = params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
          p.push_back(one.empty() ? 0 : std::stoi(one));
          if (semi == std::string::npos) break;
          at = semi + 1;
        }
        const char final = bytes[j];
        if (final == 'H') {
          row_ = (p.size() > 0 && p[0] > 0 ? p[0] : 1) - 1;
          column_ = (p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1;
        } else if (final == 'C') {
          column_ = std::min(columns_ - 1, column_ + Count(p));
        } else if (final == 'D') {
          column_ = std::max(0, column_ - Count(p));
        } else if (final == 'G') {
          column_ = std::min(columns_, Count(p)) - 1;
        } else if (final == 'd') {
          row_ = std::min(rows_, Count(p)) - 1;
        } else if (final == 'm') {
          ++sgrCount_;
          for (size_t k = 0; k < p.size(); ++k) {
            if ((p[k] != 38 && p[k] != 48) || k + 1 >= p.size()) return Fail("unknown SGR", i);
            const bool fore = p[k] == 38;
            uint32_t colour = 0;
            if (p[k + 1] == 2 && k + 4 < p.size()) {
              colour = static_cast<uint32_t>(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4]);
              k += 4;
            } else if (p[k + 1] == 5 && k + 2 < p.size()) {
              colour = static_cast<uint32_t>(p[k + 2]);
              k += 2;
            } else {
              return Fail("unknown colour", i);
            }
            (fore ? fg_ : bg_) = colour;
          }
        } else {
          return Fail("unknown final", i);
        }
        i = j + 1;
        continue;
      }
      Glyph glyph = Glyph::kBlank;
      if (bytes[i] == ' ') {
        i += 1;
      } else if (bytes.compare(i, 3, "\xE2\x96\x80") == 0) {
        glyph = Glyph::kUpper;
        i += 3;
      } else if (bytes.compare(i, 3, "\xE2\x96\x84") == 0) {
        glyph = Glyph::kLower;
        i += 3;
      } else if (bytes.compare(i, 3, "\xE2\x96\x88") == 0) {
        glyph = Glyph::kFull;
        i += 3;
      } else {
        return Fail("unknown byte", i);
      }
      if (row_ >= rows_) return Fail("below the screen", i);
      cells_[row_ * columns_ + column_] = {glyph, fg_, bg_};
      written_.insert({column_, row_});
      if (column_ < columns_ - 1) ++column_;
    }
    return ::testing::AssertionSuccess();
  }

  // A new size: the cells are unknown, the colours in force stay.
  void Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<size_t>(columns) * rows, Shown{});
    column_ = row_ = 0;
  }

  // Colours and cursor as someone else may have left them between two writes.
  void Disturb() {
    fg_ = 0xD15;
    bg_ = 0x7B;
    column_ = columns_ / 2;
    row_ = rows_ / 2;
  }

  // The halves as a font with perfect blocks shows them.
  bool Shows(const CellFrame& frame) const {
    if (frame.cells.size() != cells_.size()) return false;
    for (size_t k = 0; k < cells_.size(); ++k) {
      if (!(cells_[k].Halves() == frame.cells[k])) return false;
    }
    return true;
  }
  // The same, for a frame standing at (left, top) on a larger screen.
  bool ShowsAt(const CellFrame& frame, int left, int top) const {
    for (int r = 0; r < frame.rows; ++r) {
      for (int c = 0; c < frame.columns; ++c) {
        if (!(cells_[(top + r) * columns_ + left + c].Halves() == frame.At(c, r))) return false;
      }
    }
    return true;
  }
  // The cells whose look depends on the font: a full block on another background.
  int Ghosts() const {
    int n = 0;
    for (const Shown& cell : cells_) n += cell.glyph == Glyph::kFull && cell.fg != cell.bg;
    return n;
  }
  const std::set<std::pair<int, int>>& Written() const { return written_; }
  int SgrCount() const { return sgrCount_; }

 private:
  static int Count(const std::vector<int>& p) { return p.empty() || p[0] == 0 ? 1 : p[0]; }
  ::testing::AssertionResult Fail(const char* why, size_t at) {
    return ::testing::AssertionFailure() << why << " at byte " << at;
  }
  enum class Glyph { kBlank, kUpper, kLower, kFull };
  struct Shown {
    Glyph glyph = Glyph::kBlank;
    uint32_t fg = 0, bg = 0xBAD;
    Cell Halves() const {
      switch (glyph) {
        case Glyph::kUpper: return {fg, bg};
        case Glyph::kLower: return {bg, fg};
        case Glyph::kFull: return {fg, fg};
        case Glyph::kBlank: break;
      }
      return {bg, bg};
    }
  };
  int columns_, rows_;
  std::vector<Shown> cells_;
  int column_ = 0, row_ = 0;
  uint32_t fg_ = 0xDEAD, bg_ = 0xBEEF;  // unknown until set
  std::set<std::pair<int, int>> written_;
  int sgrCount_ = 0;
};

CellFrame Filled(int columns, int rows, Cell cell) {
  return {columns, rows, std::vector<Cell>(static_cast<size_t>(columns) * rows, cell)};
}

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
  const Case cases[] = {{0x000000, 16},  {0xFFFFFF, 231}, {0xFF0000, 196}, {0x5F87AF, 67},
                        {0x808080, 244}, {0x646464, 241}, {0x080808, 232}, {0x0000FE, 21},
                        // goldbob's deep blue sky stays blue (0x00005F), where the
                        // distance in RGB gave grey 234
                        {0x0C1039, 17},
                        // and a dim orange orange
                        {0xA06020, 130}};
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
      EXPECT_EQ(frame.At(area.left, area.top), (Cell{0xFFFFFF, 0xFFFFFF})) << columns << "x" << rows;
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
  for (const Size size : {Size{160, 50, ColourDepth::kTrue}, {37, 11, ColourDepth::kTrue},
                          {1000, 300, ColourDepth::kTrue}, {80, 24, ColourDepth::k256}}) {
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
              for (int ch = 0; ch < 3; ++ch) sum[ch] += across * down * (rgb >> (16 - 8 * ch) & 255);
            }
          }
          uint32_t rgb = 0;
          for (int ch = 0; ch < 3; ++ch) rgb = rgb << 8 | static_cast<uint32_t>((sum[ch] + 32000) / 64000);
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
      Cell& cell = frame.At(static_cast<int>(random() % columns), static_cast<int>(random() % rows));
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
  const struct { int left, top; bool rightEdge; } places[] = {{7, 3, false}, {20, 6, true}};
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
      {"one colour: blanks on its background", {}, {{a, a}, {a, a}, {a, a}}, "\x1b[H" + setA + "   "},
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
      {"256 colours", {}, {{16, 196}, {196, 196}}, "\x1b[H\x1b[38;5;16;48;5;196m" + upper + " ",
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
  for (const auto& [column, row, cell] : {std::tuple{3, 1, Cell{100, 101}}, {30, 8, Cell{100, 101}},
                                          {12, 5, Cell{101, 100}}, {5, 1, Cell{102, 103}},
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
