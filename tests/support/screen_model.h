// A model of a terminal for the tests of the terminal display: it takes the bytes that the
// cell painter sends and keeps what each cell then shows, failing on anything else.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "displays/terminal/terminal_cells.h"

namespace qel::test {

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
        while (j < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'))
          ++j;
        if (j >= bytes.size()) return Fail("unfinished sequence", i);
        std::vector<int> p;
        std::string params = bytes.substr(i + 2, j - i - 2);
        size_t at = 0;
        while (!params.empty() && at <= params.size()) {
          const size_t semi = params.find(';', at);
          const std::string one =
              params.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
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

inline CellFrame Filled(int columns, int rows, Cell cell) {
  return {columns, rows, std::vector<Cell>(static_cast<size_t>(columns) * rows, cell)};
}

}  // namespace qel::test
