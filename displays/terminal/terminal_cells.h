// The terminal host's picture work, free of any terminal: the 320x200 picture through the
// DAC into character cells of two pixels each (upper and lower half), and the bytes that
// turn the cells a terminal shows into the next ones.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {

enum class ColourDepth { kTrue, k256 };

// The picture's place on the terminal, in cells: as large as fits at 4:3, cells taken as
// twice as tall as wide, centred.
struct PictureArea {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const PictureArea&) const = default;
};
PictureArea FitPicture(int columns, int rows);

// The decimal digits of `value` appended to `out`, as an escape sequence's numbers are written.
void AppendNumber(unsigned value, std::string& out);

// The colours of a cell's halves: 0xRRGGBB in 24-bit colour, an index of xterm's 256 in the
// other depth.
struct Cell {
  uint32_t upper = 0, lower = 0;
  bool operator==(const Cell&) const = default;
};

struct CellFrame {
  int columns = 0, rows = 0;
  std::vector<Cell> cells;  // row by row
  // Where the frame stands on the terminal, and whether its last column is the terminal's
  // (where the cursor stays after a write instead of moving on).
  int left = 0, top = 0;
  bool rightEdge = true;
  Cell& At(int column, int row) { return cells[static_cast<size_t>(row) * columns + column]; }
  const Cell& At(int column, int row) const {
    return cells[static_cast<size_t>(row) * columns + column];
  }
};

// The nearest of xterm's colour cube and grey ramp (16..255) to an 8-bit RGB colour, by the
// distance in OKLab, so that hues survive.
uint8_t Nearest256(uint32_t rgb);
// The colour a cell holds for an 8-bit RGB colour in `depth`.
inline uint32_t CellColour(uint32_t rgb, ColourDepth depth) {
  return depth == ColourDepth::kTrue ? rgb : Nearest256(rgb);
}

// Scales the picture into cells. Each half cell is the area average of the source pixels
// it covers, so thin lines and fine texture blend in instead of flickering in and out.
class CellScaler {
 public:
  // Fills `frame` (columns x rows) with the 320x200 picture seen through `palette`
  // (0xRRGGBB an entry), placed by FitPicture, black around it.
  void Render(const uint8_t* picture, const std::array<uint32_t, 256>& palette, ColourDepth depth,
              int columns, int rows, CellFrame& frame);

 private:
  // Source pixels that meet one output pixel, with their overlap; an output pixel's
  // weights add up to the source length (320 or 200).
  struct Taps {
    std::vector<uint32_t> first;  // per output pixel, into source/weight; one past the end last
    std::vector<uint16_t> source, weight;
  };
  static Taps Make(int sourceLength, int outputLength);

  PictureArea area_{};
  bool ready_ = false;
  Taps across_, down_;
  std::vector<uint32_t> rowSums_;  // 200 rows x width x 3 channels, horizontally filtered
};

// Keeps what the terminal shows and writes only the difference, in as few bytes as it can:
// a cell of one colour is a blank on that background, any other a half block; colour
// codes only where the colour changes; cursor moves only where they are shorter than
// writing the skipped cells again. Every cell written sets both of its colours within the
// same write, so what it shows never depends on what the terminal held before.
class CellPainter {
 public:
  explicit CellPainter(ColourDepth depth) : depth_(depth) {}
  // Appends to `out` the bytes that turn the shown cells into `next`; nothing when they are
  // the same. Afterwards `next` counts as shown.
  void Paint(const CellFrame& next, std::string& out);
  // The screen is unknown (cleared, resized, written over by others): the next Paint writes
  // every cell.
  void Forget();

 private:
  int CodeBytes(uint32_t colour) const;
  int PenBytes(uint32_t a, uint32_t b, const Cell& cell) const;
  uint32_t Group(uint64_t key, bool add);
  void Gather(const CellFrame& next);
  uint32_t FirstPending(uint32_t g);
  void Order(const CellFrame& next, bool all);
  bool Fits(const Cell& cell) const;
  void Put(const Cell& cell, const Cell* after, std::string& out);
  void Emit(const CellFrame& next, std::string& out);
  void AppendColour(bool background, uint32_t colour, std::string& out) const;

  ColourDepth depth_;
  CellFrame shown_;
  bool known_ = false;
  // The current Paint's work, kept for its memory: the changed cells (by index j below),
  // each cell's place in that list, the order to write them in and which are still to be
  // written; the groups of cells by colour, by key in an open hash, with their members.
  enum { kPair, kHoldsUpper, kHoldsLower, kBlankUpper, kBlankLower, kGroupsOfCell };
  std::vector<uint32_t> changed_, place_, order_;
  std::vector<uint8_t> pending_;
  std::vector<uint64_t> keys_;
  std::vector<uint32_t> slots_;
  int hashBits_ = 1;
  uint32_t groups_ = 0;
  std::vector<uint32_t> groupOf_;  // kGroupsOfCell a cell
  std::vector<uint32_t> members_, groupNext_;
  std::string scratch_;
  // While writing: the colours in force, and where the final 'm' of the last colour code
  // is while that code set the background alone and only blanks and moves came after it,
  // so that a foreground can still join it.
  uint32_t fg_ = 0, bg_ = 0;
  size_t open_ = 0;
};

}  // namespace qel
