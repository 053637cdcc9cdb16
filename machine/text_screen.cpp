/*
 * Keeps a grid of characters and a cursor that the methods leave inside it. Put writes at the
 * cursor and hands each full row to LineEnd, which steps down or, on the bottom row, scrolls.
 */
#include "machine/text_screen.h"

#include <algorithm>

namespace qel {

std::array<std::array<char, TextScreen::kColumns>, TextScreen::kRows> TextScreen::Blank() {
  std::array<std::array<char, kColumns>, kRows> cells{};
  for (auto& row : cells) row.fill(' ');
  return cells;
}

void TextScreen::Clear() {
  cells_ = Blank();
  column_ = 0;
  row_ = 0;
}

void TextScreen::MoveTo(int column, int row) {
  column_ = std::clamp(column, 0, kColumns - 1);
  row_ = std::clamp(row, 0, kRows - 1);
}

void TextScreen::Put(std::string_view text) {
  for (char c : text) {
    cells_[row_][column_++] = c;
    // Wrapping comes as soon as column 79 is filled, so column_ is a valid index for the next
    // character.
    if (column_ == kColumns) LineEnd();
  }
}

void TextScreen::LineEnd() {
  column_ = 0;
  if (row_ == kRows - 1) {
    Scroll();
  } else {
    ++row_;
  }
}

void TextScreen::Scroll() {
  std::copy(cells_.begin() + 1, cells_.end(), cells_.begin());
  cells_.back().fill(' ');
}

std::string TextScreen::Line(int row) const {
  std::string line(cells_[row].begin(), cells_[row].end());
  // On a blank row the search gives npos, and npos + 1 is 0, so the line becomes empty.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string TextScreen::Dump() const {
  std::string out;
  for (int row = 0; row < kRows; ++row) out += Line(row) + '\n';
  return out;
}

}  // namespace qel
