// The 80x25 text screen of mode 3: characters only, a cursor, scrolling at the bottom.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace qel {

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  void Clear();
  void MoveTo(int column, int row);  // 0-based, clamped to the screen
  void Put(std::string_view text);   // wraps at column 80
  void LineEnd();                    // start of the next row, scrolling at the bottom

  int Column() const { return column_; }
  int Row() const { return row_; }
  char At(int column, int row) const { return cells_[row][column]; }
  std::string Line(int row) const;  // trailing blanks cut
  std::string Dump() const;         // 25 lines, each ending in '\n'

 private:
  void Scroll();

  std::array<std::array<char, kColumns>, kRows> cells_ = Blank();
  int column_ = 0;
  int row_ = 0;

  static std::array<std::array<char, kColumns>, kRows> Blank();
};

}  // namespace qel
