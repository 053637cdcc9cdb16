#include "displays/terminal/terminal_cells.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "machine/machine.h"

namespace qel {
namespace {

constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;

// U+2580 and U+2584 in UTF-8.
constexpr char kUpperHalf[] = "\xE2\x96\x80";
constexpr char kLowerHalf[] = "\xE2\x96\x84";

}  // namespace

void AppendNumber(unsigned value, std::string& out) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) out += digits[--n];
}

PictureArea FitPicture(int columns, int rows) {
  if (columns <= 0 || rows <= 0) return {};
  // Width w and height h in cells show 4:3 when w / (2h) = 4/3.
  const int height = std::min(rows, columns * 3 / 8);
  const int width = std::min(columns, (height * 8 + 1) / 3);
  if (width <= 0 || height <= 0) return {};
  return {(columns - width) / 2, (rows - height) / 2, width, height};
}

namespace {

// A colour in OKLab, where equal distances look equally different, so that a dark blue
// stays blue rather than becoming the grey nearest in RGB.
struct Lab {
  float l, a, b;
};

// An sRGB level as linear light.
float Linear(int v) {
  static const std::array<float, 256> kLinear = [] {
    std::array<float, 256> linear{};
    for (int i = 0; i < 256; ++i) {
      const float c = static_cast<float>(i) / 255.0F;
      linear[i] = c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
    }
    return linear;
  }();
  return kLinear[v];
}

Lab LabOf(uint32_t rgb) {
  const float r = Linear(static_cast<int>(rgb >> 16 & 255)),
              g = Linear(static_cast<int>(rgb >> 8 & 255)), b = Linear(static_cast<int>(rgb & 255));
  const float l = std::cbrt(0.4122214708F * r + 0.5363325363F * g + 0.0514459929F * b);
  const float m = std::cbrt(0.2119034982F * r + 0.6806995451F * g + 0.1073969566F * b);
  const float s = std::cbrt(0.0883024619F * r + 0.2817188376F * g + 0.6299787005F * b);
  return {0.2104542553F * l + 0.7936177850F * m - 0.0040720468F * s,
          1.9779984951F * l - 2.4285922050F * m + 0.4505937099F * s,
          0.0259040371F * l + 0.7827717662F * m - 0.8086757660F * s};
}

// xterm's colours 16..255: the 6x6x6 cube, then 24 greys.
uint32_t Xterm256(int index) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    const auto v = static_cast<uint32_t>(8 + 10 * (index - 232));
    return v << 16 | v << 8 | v;
  }
  const int i = index - 16;
  return static_cast<uint32_t>(kLevels[i / 36]) << 16 |
         static_cast<uint32_t>(kLevels[i / 6 % 6]) << 8 | static_cast<uint32_t>(kLevels[i % 6]);
}

}  // namespace

uint8_t Nearest256(uint32_t rgb) {
  static const std::array<Lab, 240> kColours = [] {
    std::array<Lab, 240> colours{};
    for (int i = 0; i < 240; ++i) colours[i] = LabOf(Xterm256(16 + i));
    return colours;
  }();
  // A picture holds few colours at a time: the answers are kept, by colour.
  struct Kept {
    uint32_t key = 0;  // the colour plus one; 0 empty
    uint8_t index = 0;
  };
  thread_local std::array<Kept, 4096> kept{};
  rgb &= 0xFFFFFF;
  Kept& slot = kept[(rgb * 2654435761U) >> 20];
  if (slot.key == rgb + 1) return slot.index;
  const Lab want = LabOf(rgb);
  int best = 0;
  float bestDistance = 1e9F;
  for (int i = 0; i < 240; ++i) {
    const float dl = kColours[i].l - want.l, da = kColours[i].a - want.a,
                db = kColours[i].b - want.b;
    const float distance = dl * dl + da * da + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  slot = {rgb + 1, static_cast<uint8_t>(16 + best)};
  return slot.index;
}

// ---- scaling

CellScaler::Taps CellScaler::Make(int sourceLength, int outputLength) {
  // Source pixel s spans [s*n, (s+1)*n) and output pixel o spans [o*S, (o+1)*S), both in
  // units of 1/n source pixel, so every overlap is a whole number.
  Taps taps;
  const int n = outputLength;
  for (int o = 0; o < n; ++o) {
    taps.first.push_back(static_cast<uint32_t>(taps.source.size()));
    const int low = o * sourceLength, high = (o + 1) * sourceLength;
    for (int s = low / n; s * n < high; ++s) {
      const int overlap = std::min(high, (s + 1) * n) - std::max(low, s * n);
      if (overlap <= 0) continue;
      taps.source.push_back(static_cast<uint16_t>(s));
      taps.weight.push_back(static_cast<uint16_t>(overlap));
    }
  }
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
  frame.cells.assign(static_cast<size_t>(columns) * rows, Cell{black, black});
  const PictureArea area = FitPicture(columns, rows);
  if (area.width == 0) return;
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

namespace {

// A colour no cell holds: the terminal's colours before this write has set them.
constexpr uint32_t kUnknown = 0xFFFFFFFF;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint64_t kNoKey = ~uint64_t{0};
constexpr uint64_t kHolds = uint64_t{1} << 63;  // with a colour: the cells that hold it
constexpr size_t kClosed = ~size_t{0};

int Digits(unsigned value) {
  int n = 1;
  for (; value >= 10; value /= 10) ++n;
  return n;
}

// "\x1b[" n final, the number left out when it is 1.
int CodeBytesFor(int n) { return n == 1 ? 3 : 3 + Digits(static_cast<unsigned>(n)); }

void AppendCode(int n, char final, std::string& out) {
  out += "\x1b[";
  if (n != 1) AppendNumber(static_cast<unsigned>(n), out);
  out += final;
}

// The shortest cursor move from (fromColumn, fromRow) to (column, row) of a frame standing
// at (left, top) on the terminal, appended to `out` when given; returns its length. From an
// unknown place (fromRow < 0) only an absolute move will do. Only moves the top and bottom
// margins cannot stop are used.
int Move(int fromColumn, int fromRow, int column, int row, int left, int top, std::string* out) {
  const int x = column + left, y = row + top;  // on the terminal
  const int absolute = 3 + (y > 0 || x > 0 ? Digits(static_cast<unsigned>(y + 1)) : 0) +
                       (x > 0 ? 1 + Digits(static_cast<unsigned>(x + 1)) : 0);
  int across = 0;  // on the row: forward, back or to the column
  char acrossFinal = 'C';
  int acrossCount = 0;
  if (fromRow >= 0 && column != fromColumn) {
    const int by = column - fromColumn;
    acrossCount = by > 0 ? by : -by;
    acrossFinal = by > 0 ? 'C' : 'D';
    across = CodeBytesFor(acrossCount);
    if (CodeBytesFor(x + 1) < across) {
      acrossFinal = 'G';
      acrossCount = x + 1;
      across = CodeBytesFor(acrossCount);
    }
  }
  const int down = fromRow >= 0 && row != fromRow ? CodeBytesFor(y + 1) : 0;  // to the row
  if (fromRow < 0 || across + down >= absolute) {
    if (out != nullptr) {
      *out += "\x1b[";
      if (y > 0 || x > 0) AppendNumber(static_cast<unsigned>(y + 1), *out);
      if (x > 0) {
        *out += ';';
        AppendNumber(static_cast<unsigned>(x + 1), *out);
      }
      *out += 'H';
    }
    return absolute;
  }
  if (out != nullptr) {
    if (down > 0) AppendCode(y + 1, 'd', *out);
    if (across > 0) AppendCode(acrossCount, acrossFinal, *out);
  }
  return across + down;
}

// Where the cursor stands after a cell at (c, r) is written: on the next cell, or at the
// terminal's right edge still on that cell; past a frame narrower than the terminal it is
// off the frame, so the next move is an absolute one (row -1).
void After(const CellFrame& frame, int c, int r, int& column, int& row) {
  if (c + 1 < frame.columns || frame.rightEdge) {
    column = std::min(c + 1, frame.columns - 1);
    row = r;
  } else {
    column = 0;
    row = -1;
  }
}

uint64_t PairKey(uint32_t a, uint32_t b) {
  return a < b ? uint64_t{a} << 32 | b : uint64_t{b} << 32 | a;
}

}  // namespace

void CellPainter::Forget() { known_ = false; }

// The bytes of "38;2;R;G;B" or "38;5;N".
int CellPainter::CodeBytes(uint32_t colour) const {
  if (depth_ == ColourDepth::k256) return 5 + Digits(colour & 255);
  return 7 + Digits(colour >> 16 & 255) + Digits(colour >> 8 & 255) + Digits(colour & 255);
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

// About what the colour codes for `cell` cost when the colours in force are a and b, in
// either role.
int CellPainter::PenBytes(uint32_t a, uint32_t b, const Cell& cell) const {
  const bool upper = cell.upper == a || cell.upper == b;
  const bool lower = cell.lower == a || cell.lower == b;
  if (cell.upper == cell.lower) return upper ? 0 : 3 + CodeBytes(cell.upper);
  if (upper && lower) return 0;
  if (upper) return 3 + CodeBytes(cell.lower);
  if (lower) return 3 + CodeBytes(cell.upper);
  return 4 + CodeBytes(cell.upper) + CodeBytes(cell.lower);
}

// Finds, or with `add` makes, the group of `key` in an open hash.
uint32_t CellPainter::Group(uint64_t key, bool add) {
  const size_t mask = keys_.size() - 1;
  size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - hashBits_));
  while (keys_[slot] != key) {
    if (keys_[slot] == kNoKey) {
      if (!add) return kNone;
      keys_[slot] = key;
      slots_[slot] = groups_++;
      break;
    }
    slot = (slot + 1) & mask;
  }
  return slots_[slot];
}

// Groups the changed cells: those with the same two colours either way up, and those that
// hold one colour in either half. Each group's members are listed along the rows.
void CellPainter::Gather(const CellFrame& next) {
  const auto n = static_cast<uint32_t>(changed_.size());
  hashBits_ = 1;
  while ((1u << hashBits_) < 6 * n) ++hashBits_;  // at most 3n keys: the table half full
  keys_.assign(size_t{1} << hashBits_, kNoKey);
  slots_.resize(keys_.size());
  groups_ = 0;
  groupOf_.resize(kGroupsOfCell * size_t{n});
  for (uint32_t j = 0; j < n; ++j) {
    const Cell& cell = next.cells[changed_[j]];
    uint32_t* g = &groupOf_[kGroupsOfCell * size_t{j}];
    g[kPair] = Group(PairKey(cell.upper, cell.lower), true);
    g[kHoldsUpper] = Group(kHolds | cell.upper, true);
    g[kHoldsLower] = cell.lower != cell.upper ? Group(kHolds | cell.lower, true) : kNone;
  }
  // Group g's members are members_[groupNext_[g]] up to groupNext_[groups_ + g]; the first
  // index moves on past those written.
  groupNext_.assign(2 * size_t{groups_} + 1, 0);
  for (uint32_t j = 0; j < n; ++j) {
    for (int i = kPair; i <= kHoldsLower; ++i) {
      const uint32_t g = groupOf_[kGroupsOfCell * j + i];
      if (g != kNone) ++groupNext_[groups_ + g + 1];
    }
  }
  for (uint32_t g = 0; g < groups_; ++g) groupNext_[groups_ + g + 1] += groupNext_[groups_ + g];
  for (uint32_t g = 0; g < groups_; ++g) groupNext_[g] = groupNext_[groups_ + g];
  members_.resize(groupNext_[2 * size_t{groups_}]);
  for (uint32_t j = 0; j < n; ++j) {
    uint32_t* g = &groupOf_[kGroupsOfCell * size_t{j}];
    for (int i = kPair; i <= kHoldsLower; ++i) {
      if (g[i] != kNone) members_[groupNext_[groups_ + g[i]]++] = j;
    }
    const Cell& cell = next.cells[changed_[j]];
    g[kBlankUpper] = Group(PairKey(cell.upper, cell.upper), false);
    g[kBlankLower] = Group(PairKey(cell.lower, cell.lower), false);
  }
}

// The first member of group g still to be written.
uint32_t CellPainter::FirstPending(uint32_t g) {
  if (g == kNone) return kNone;
  uint32_t& at = groupNext_[g];
  const uint32_t end = groupNext_[groups_ + g];
  while (at < end && pending_[members_[at]] == 0) ++at;
  return at < end ? members_[at] : kNone;
}

// The order to write the changed cells in: along the rows, except that a cell the colours
// just used suit (the same two, a blank in one of them, a cell holding one) is fetched
// first from anywhere when the move there and its codes cost less than the cell next in
// line. A colour is used this way where it recurs, as in mirrored or repeated pictures.
void CellPainter::Order(const CellFrame& next, bool all) {
  changed_.clear();
  order_.clear();
  const auto size = static_cast<uint32_t>(next.cells.size());
  for (uint32_t k = 0; k < size; ++k) {
    if (all || next.cells[k] != shown_.cells[k]) changed_.push_back(k);
  }
  const auto n = static_cast<uint32_t>(changed_.size());
  if (n == 0) return;
  Gather(next);
  pending_.assign(n, 1);
  place_.assign(size, kNone);
  for (uint32_t j = 0; j < n; ++j) place_[changed_[j]] = j;

  const int columns = next.columns;
  int column = 0, row = -1;  // the cursor
  // The colours in force, in either role, and the groups of the cells they suit: the pair,
  // blanks in either colour, and the cells that hold either.
  uint32_t penA = kUnknown, penB = kUnknown;
  std::array<uint32_t, 5> suited{kNone, kNone, kNone, kNone, kNone};
  uint32_t scan = 0;  // the first cell along the rows still to be written
  for (uint32_t left = n; left > 0; --left) {
    while (pending_[scan] == 0) ++scan;
    auto cost = [&](uint32_t j) {
      const uint32_t k = changed_[j];
      const Cell& cell = next.cells[k];
      return Move(column, row, static_cast<int>(k % columns), static_cast<int>(k / columns),
                  next.left, next.top, nullptr) +
             (cell.upper == cell.lower ? 1 : 3) + PenBytes(penA, penB, cell);
    };
    uint32_t best = scan;
    int bestBytes = cost(scan);
    if (row >= 0) {
      // The cell under the cursor, if it is still to be written, needs no move.
      const uint32_t j = place_[static_cast<size_t>(row) * columns + column];
      if (j != kNone && pending_[j] != 0) {
        const int bytes = cost(j);
        if (bytes <= bestBytes) {
          best = j;
          bestBytes = bytes;
        }
      }
    }
    for (const uint32_t g : suited) {
      const uint32_t j = FirstPending(g);
      if (j == kNone) continue;
      const int bytes = cost(j);
      if (bytes < bestBytes) {
        best = j;
        bestBytes = bytes;
      }
    }
    pending_[best] = 0;
    const uint32_t k = changed_[best];
    order_.push_back(k);
    const Cell& cell = next.cells[k];
    const uint32_t* g = &groupOf_[kGroupsOfCell * size_t{best}];
    if (cell.upper != cell.lower) {
      penA = cell.upper;
      penB = cell.lower;
      suited = {g[kPair], g[kBlankUpper], g[kBlankLower], g[kHoldsUpper], g[kHoldsLower]};
    } else if (cell.upper != penA && cell.upper != penB) {
      penB = penA;
      penA = cell.upper;
      suited = {Group(PairKey(penA, penB), false), g[kPair], suited[1], g[kHoldsUpper], suited[3]};
    }
    After(next, static_cast<int>(k % columns), static_cast<int>(k / columns), column, row);
  }
}

// Cells that can be written with the colours in force, without a code.
bool CellPainter::Fits(const Cell& cell) const {
  if (cell.upper == cell.lower) return bg_ == cell.upper;
  return (fg_ == cell.upper && bg_ == cell.lower) || (fg_ == cell.lower && bg_ == cell.upper);
}

// Writes one cell with both of its colours set: a blank on its background, or the half
// block whose colours take the shorter code. On a tie the colour that `after`, the cell
// written next, wants as a blank's background becomes the background.
void CellPainter::Put(const Cell& cell, const Cell* after, std::string& out) {
  if (cell.upper == cell.lower) {
    if (bg_ != cell.upper) {
      out += "\x1b[";
      AppendColour(true, cell.upper, out);
      out += 'm';
      open_ = out.size() - 1;
      bg_ = cell.upper;
    }
    out += ' ';
    return;
  }
  auto codeBytes = [&](uint32_t fg, uint32_t bg) {
    const bool newFg = fg_ != fg, newBg = bg_ != bg;
    if (newFg && newBg) return 4 + CodeBytes(fg) + CodeBytes(bg);
    if (newFg) return (open_ != kClosed ? 1 : 3) + CodeBytes(fg);  // ";38;..." joins the open code
    if (newBg) return 3 + CodeBytes(bg);
    return 0;
  };
  const int upperBytes = codeBytes(cell.upper, cell.lower);
  const int lowerBytes = codeBytes(cell.lower, cell.upper);
  const bool lower =
      lowerBytes < upperBytes || (lowerBytes == upperBytes && after != nullptr &&
                                  after->upper == after->lower && after->upper == cell.upper);
  const uint32_t fg = lower ? cell.lower : cell.upper, bg = lower ? cell.upper : cell.lower;
  const bool newFg = fg_ != fg, newBg = bg_ != bg;
  if (newFg && !newBg && open_ != kClosed) {
    scratch_ = ";";
    AppendColour(false, fg, scratch_);
    out.insert(open_, scratch_);
  } else if (newFg || newBg) {
    out += "\x1b[";
    if (newFg) AppendColour(false, fg, out);
    if (newFg && newBg) out += ';';
    if (newBg) AppendColour(true, bg, out);
    out += 'm';
  }
  fg_ = fg;
  bg_ = bg;
  open_ = kClosed;  // the glyph shows the foreground: from here it may not change before it
  out += lower ? kLowerHalf : kUpperHalf;
}

// The cells of order_, each after a move where it is not next to the cell before; on the
// same row a few cells that fit the colours in force are written again where that is
// shorter than the move.
void CellPainter::Emit(const CellFrame& next, std::string& out) {
  fg_ = bg_ = kUnknown;  // nothing is taken from an earlier write
  open_ = kClosed;
  const int columns = next.columns;
  int column = 0, row = -1;  // the cursor
  for (size_t i = 0; i < order_.size(); ++i) {
    const uint32_t k = order_[i];
    const int c = static_cast<int>(k % columns), r = static_cast<int>(k / columns);
    if (r != row || c != column) {
      const int move = Move(column, row, c, r, next.left, next.top, nullptr);
      bool again = r == row && c > column;
      int bytes = 0;
      for (int x = column; again && x < c; ++x) {
        const Cell& skipped = next.At(x, r);
        bytes += skipped.upper == skipped.lower ? 1 : 3;
        again = Fits(skipped) && bytes < move;
      }
      if (again) {
        for (int x = column; x < c; ++x) Put(next.At(x, r), nullptr, out);
      } else {
        Move(column, row, c, r, next.left, next.top, &out);
      }
    }
    Put(next.cells[k], i + 1 < order_.size() ? &next.cells[order_[i + 1]] : nullptr, out);
    After(next, c, r, column, row);
  }
}

void CellPainter::Paint(const CellFrame& next, std::string& out) {
  const bool all = !known_ || shown_.columns != next.columns || shown_.rows != next.rows;
  Order(next, all);
  Emit(next, out);
  shown_ = next;
  known_ = true;
}

}  // namespace qel
