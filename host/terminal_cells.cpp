/*
 * Turns an indexed 320x200 picture into terminal output in two stages that share nothing but a
 * CellFrame. CellScaler::Render fits the picture to the terminal, averages its colours across and
 * then down, and stores two colours in each cell. CellPainter::Paint compares that frame with the
 * last one it painted and appends escape codes and block glyphs for the cells that differ. The
 * painter's record of cells and colours holds only while its bytes reach the terminal complete and
 * in order; after anything else writes there, Forget must come before the next Paint.
 */
#include "host/terminal_cells.h"

#include <algorithm>

namespace qel {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// U+2580, U+2584 and U+2588 in UTF-8.
constexpr char kUpperHalf[] = "\xE2\x96\x80";
constexpr char kLowerHalf[] = "\xE2\x96\x84";
constexpr char kFullBlock[] = "\xE2\x96\x88";

// Digits come out lowest first, so they are buffered and copied backwards. The do loop runs once
// even for 0, which gives "0".
void AppendNumber(unsigned value, std::string& out) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

// Picks the nearest of the levels 0, 95, 135, 175, 215 and 255 by the midpoints between them: 114
// gives step 1 (95), 115 gives step 2 (135), and 155 gives (155 - 35) / 40 = 3 (175).
int CubeStep(int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

}  // namespace

PictureArea FitPicture(int columns, int rows) {
  if (columns <= 0 || rows <= 0) return {};
  // Width w and height h in cells show 4:3 when w / (2h) = 4/3.
  const int height = std::min(rows, columns * 3 / 8);
  // The added 1 rounds 8h/3 to the nearest whole cell. For 80x25, height is min(25, 30) = 25 and
  // width is 201 / 3 = 67, leaving 6 columns on the left. A terminal under 3 columns wide gets
  // height 0 and so an empty area.
  const int width = std::min(columns, (height * 8 + 1) / 3);
  if (width <= 0 || height <= 0) return {};
  return {(columns - width) / 2, (rows - height) / 2, width, height};
}

uint8_t Nearest256(uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  const int cr = CubeStep(r), cg = CubeStep(g), cb = CubeStep(b);
  const int average = (r + g + b) / 3;
  const int grey = std::clamp((average - 3) / 10, 0, 23);
  const int level = 8 + 10 * grey;
  auto distance = [&](int x, int y, int z) {
    return (r - x) * (r - x) + (g - y) * (g - y) + (b - z) * (b - z);
  };
  // On a tie the cube wins. For 0x808080 the cube offers 135 at distance 147 and the ramp offers
  // 128 at distance 0, so the result is 232 + 12 = 244.
  if (distance(level, level, level) < distance(kLevels[cr], kLevels[cg], kLevels[cb])) {
    return static_cast<uint8_t>(232 + grey);
  }
  return static_cast<uint8_t>(16 + 36 * cr + 6 * cg + cb);
}

// ---- scaling

CellScaler::Taps CellScaler::Make(int sourceLength, int outputLength) {
  // Source pixel s spans [s*n, (s+1)*n) and output pixel o spans [o*S, (o+1)*S), both in
  // units of 1/n source pixel, so every overlap is a whole number.
  Taps taps;
  const int n = outputLength;
  for (int o = 0; o < n; ++o) {
    taps.first.push_back(static_cast<uint32_t>(taps.source.size()));
    // With 3 source and 2 output pixels, output 0 spans 0 to 3: source 0 covers 0 to 2 with weight
    // 2, and source 1 overlaps by 1. The weights sum to 3, the source length.
    const int low = o * sourceLength, high = (o + 1) * sourceLength;
    for (int s = low / n; s * n < high; ++s) {
      const int overlap = std::min(high, (s + 1) * n) - std::max(low, s * n);
      if (overlap <= 0) continue;
      taps.source.push_back(static_cast<uint16_t>(s));
      taps.weight.push_back(static_cast<uint16_t>(overlap));
    }
  }
  // This closing entry lets a reader use first[o + 1] as the end of the last output pixel too.
  taps.first.push_back(static_cast<uint32_t>(taps.source.size()));
  return taps;
}

void CellScaler::Render(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
                        ColourDepth depth, int columns, int rows, CellFrame& frame) {
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  const uint32_t black = CellColour(0, depth);
  frame.columns = columns;
  frame.rows = rows;
  // Black goes everywhere first, so the borders need no later pass and a terminal too small for
  // the picture still gets a valid frame.
  frame.cells.assign(static_cast<size_t>(columns) * rows, Cell{black, black});
  const PictureArea area = FitPicture(columns, rows);
  if (area.width == 0) return;
  // The taps depend on the area's size, not its place, so a move alone keeps them.
  if (!ready_ || area.width != area_.width || area.height != area_.height) {
    across_ = Make(kWidth, area.width);
    down_ = Make(kHeight, area.height * 2);
    rowSums_.assign(static_cast<size_t>(kHeight) * area.width * 3, 0);
    ready_ = true;
  }
  area_ = area;
  const int w = area.width;

  for (int y = 0; y < kHeight; ++y) {
    uint32_t rgb[kWidth];
    // Colours are looked up before filtering because palette indices cannot be averaged.
    for (int x = 0; x < kWidth; ++x) rgb[x] = palette[picture[y * kWidth + x]];
    uint32_t* sums = &rowSums_[static_cast<size_t>(y) * w * 3];
    for (int x = 0; x < w; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (uint32_t t = across_.first[x]; t < across_.first[x + 1]; ++t) {
        const uint32_t c = rgb[across_.source[t]], weight = across_.weight[t];
        r += weight * (c >> 16 & 255);
        g += weight * (c >> 8 & 255);
        b += weight * (c & 255);
      }
      sums[3 * x] = r;
      sums[3 * x + 1] = g;
      sums[3 * x + 2] = b;
    }
  }

  // The two passes multiply their weights, so each sum is divided once, at the end. The largest,
  // 255 * 64000 plus half of kTotal for rounding, is about 16.4 million and fits 32 bits.
  constexpr uint32_t kTotal = kWidth * kHeight;  // the weights of one output pixel, both ways
  std::vector<uint32_t> acc(static_cast<size_t>(w) * 3);
  for (int sy = 0; sy < area.height * 2; ++sy) {
    std::fill(acc.begin(), acc.end(), 0);
    for (uint32_t t = down_.first[sy]; t < down_.first[sy + 1]; ++t) {
      const uint32_t weight = down_.weight[t];
      const uint32_t* sums = &rowSums_[static_cast<size_t>(down_.source[t]) * w * 3];
      for (int i = 0; i < w * 3; ++i) acc[i] += weight * sums[i];
    }
    for (int x = 0; x < w; ++x) {
      const uint32_t rgb = ((acc[3 * x] + kTotal / 2) / kTotal) << 16 |
                           ((acc[3 * x + 1] + kTotal / 2) / kTotal) << 8 |
                           ((acc[3 * x + 2] + kTotal / 2) / kTotal);
      Cell& cell = frame.At(area.left + x, area.top + sy / 2);
      (sy % 2 == 0 ? cell.upper : cell.lower) = CellColour(rgb, depth);
    }
  }
}

// ---- painting

void CellPainter::Forget() {
  known_ = false;
  // An empty colour equals no value, so the next SetColours must send its code.
  fg_.reset();
  bg_.reset();
}

// A cell that can be written with the colours in force.
bool CellPainter::Fits(const Cell& cell) const {
  // A plain cell can be a space in the background colour or a full block in the foreground; a
  // split cell can use either half block, with the colours swapped to suit.
  if (cell.upper == cell.lower) return bg_ == cell.upper || fg_ == cell.upper;
  return (fg_ == cell.upper && bg_ == cell.lower) || (fg_ == cell.lower && bg_ == cell.upper);
}

// A space where the background serves, else a three-byte block.
int CellPainter::GlyphBytes(const Cell& cell) const {
  return cell.upper == cell.lower && bg_ == cell.upper ? 1 : 3;
}

void CellPainter::AppendColour(bool background, uint32_t colour, std::string& out) const {
  out += background ? "48;" : "38;";
  if (depth_ == ColourDepth::k256) {
    out += "5;";
    AppendNumber(colour & 255, out);
    return;
  }
  out += "2;";
  AppendNumber(colour >> 16 & 255, out);
  out += ';';
  AppendNumber(colour >> 8 & 255, out);
  out += ';';
  AppendNumber(colour & 255, out);
}

void CellPainter::SetColours(std::optional<uint32_t> fg, std::optional<uint32_t> bg,
                             std::string& out) {
  const bool newFg = fg && fg != fg_, newBg = bg && bg != bg_;
  // Returning here also avoids an empty "ESC [ m", which would reset the terminal's colours.
  if (!newFg && !newBg) return;
  out += "\x1b[";
  if (newFg) AppendColour(false, *fg, out);
  if (newFg && newBg) out += ';';
  if (newBg) AppendColour(true, *bg, out);
  out += 'm';
  if (newFg) fg_ = fg;
  if (newBg) bg_ = bg;
}

// Writes one cell with the glyph that needs the fewest colour changes.
void CellPainter::Put(const Cell& cell, std::string& out) {
  const uint32_t u = cell.upper, l = cell.lower;
  if (u == l) {
    if (bg_ == u) {
      out += ' ';
    } else if (fg_ == u) {
      out += kFullBlock;
    } else {
      SetColours(std::nullopt, u, out);
      out += ' ';
    }
    return;
  }
  // With u in the background and l in the foreground already, the upper block needs two changes
  // and the lower block none. Equal costs go to the upper block.
  const int upperCost = (fg_ != u) + (bg_ != l);
  const int lowerCost = (fg_ != l) + (bg_ != u);
  if (lowerCost < upperCost) {
    SetColours(l, u, out);
    out += kLowerHalf;
  } else {
    SetColours(u, l, out);
    out += kUpperHalf;
  }
}

void CellPainter::Paint(const CellFrame& next, std::string& out) {
  // A change of size must force a full repaint before shown_ is read, as the same column and row
  // could lie outside its cells.
  const bool all = !known_ || shown_.columns != next.columns || shown_.rows != next.rows;
  for (int r = 0; r < next.rows; ++r) {
    int cursor = -1;  // where the next glyph lands on this row, when known
    for (int c = 0; c < next.columns; ++c) {
      const Cell& cell = next.At(c, r);
      if (!all && cell == shown_.At(c, r)) continue;
      if (cursor != c) {
        bool there = false;
        if (cursor >= 0) {
          // A short run of skipped cells that fit the colours in force is cheaper to write
          // again than to move over.
          const int gap = c - cursor;
          // The length of the move: "ESC [ C" is 3 bytes, and a longer gap adds its digits, so 12
          // cells cost 5. Three skipped spaces (3 bytes against 4) are rewritten; four are moved
          // over.
          const int move = gap == 1 ? 3 : 4 + (gap >= 10) + (gap >= 100) + (gap >= 1000);
          int bytes = 0;
          bool rewrite = true;
          for (int k = cursor; k < c && rewrite; ++k) {
            const Cell& skipped = next.At(k, r);
            bytes += GlyphBytes(skipped);
            rewrite = Fits(skipped) && bytes < move;
          }
          if (rewrite) {
            // Each of these cells passed Fits, so Put sends no colour codes and the byte count
            // above is exact. They match what is shown, so nothing visible changes.
            for (int k = cursor; k < c; ++k) Put(next.At(k, r), out);
          } else {
            out += "\x1b[";
            if (gap > 1) AppendNumber(static_cast<unsigned>(gap), out);
            out += 'C';
          }
          there = true;
        }
        if (!there) {
          out += "\x1b[";
          // Terminal positions count from 1, and a column left out means the first.
          AppendNumber(static_cast<unsigned>(r + 1), out);
          if (c > 0) {
            out += ';';
            AppendNumber(static_cast<unsigned>(c + 1), out);
          }
          out += 'H';
        }
      }
      Put(cell, out);
      cursor = c + 1 < next.columns ? c + 1 : -1;  // at the right edge the cursor stays put
    }
  }
  shown_ = next;
  known_ = true;
}

}  // namespace qel
