// The terminal host's picture work, free of any terminal: the 320x200 picture through the
// DAC into character cells of two pixels each (upper and lower half), and the bytes that
// turn the cells a terminal shows into the next ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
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

// The colours of a cell's halves: 0xRRGGBB in 24-bit colour, an index of xterm's 256 in the
// other depth.
struct Cell {
  uint32_t upper = 0, lower = 0;
  bool operator==(const Cell&) const = default;
};

struct CellFrame {
  int columns = 0, rows = 0;
  std::vector<Cell> cells;  // row by row
  Cell& At(int column, int row) { return cells[static_cast<size_t>(row) * columns + column]; }
  const Cell& At(int column, int row) const {
    return cells[static_cast<size_t>(row) * columns + column];
  }
};

// The nearest of xterm's colour cube and grey ramp (16..255) to an 8-bit RGB colour.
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
  void Render(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              ColourDepth depth, int columns, int rows, CellFrame& frame);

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

// Keeps what the terminal shows and writes only the difference: colour codes only where the
// colour changes, cursor moves only where unchanged cells are skipped.
class CellPainter {
 public:
  explicit CellPainter(ColourDepth depth) : depth_(depth) {}
  // Appends to `out` the bytes that turn the shown cells into `next`; nothing when they are
  // the same. Afterwards `next` counts as shown.
  void Paint(const CellFrame& next, std::string& out);
  // The screen is unknown (cleared, resized, written over by others): the next Paint writes
  // every cell and sets both colours afresh.
  void Forget();

 private:
  bool Fits(const Cell& cell) const;
  int GlyphBytes(const Cell& cell) const;
  void Put(const Cell& cell, std::string& out);
  void SetColours(std::optional<uint32_t> fg, std::optional<uint32_t> bg, std::string& out);
  void AppendColour(bool background, uint32_t colour, std::string& out) const;

  ColourDepth depth_;
  CellFrame shown_;
  bool known_ = false;
  std::optional<uint32_t> fg_, bg_;  // the terminal's current colours, when known
};

}  // namespace qel
