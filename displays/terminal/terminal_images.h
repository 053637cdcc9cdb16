// The ways the terminal display turns the 320x200 picture into bytes, free of any terminal:
// half-block cells, or the picture itself through an image protocol (kitty's graphics,
// sixel, iTerm2's inline images). Each keeps what the terminal shows and sends only what
// changed, where its protocol allows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "displays/terminal/terminal_cells.h"
#include "settings/settings.h"

namespace qel {

// The terminal's size in cells and, where it says, in pixels (0 when it does not).
struct TerminalSize {
  int columns = 80, rows = 24, width = 0, height = 0;
  bool operator==(const TerminalSize&) const = default;
};

// Where an image stands: its size in pixels, the largest 4:3 that fits (4096x3072 at most),
// and the cells it covers, centred. Where the terminal says its pixel size (`exact`), the
// picture is shown at that size (within a pixel), the rest of its last cells left to the
// background; without it, cells count as twice as tall as wide, 8x16 pixels, and a protocol
// that scales stretches the picture over the nearest whole cells.
// The last row is left free, for the status line, and so that a terminal that moves the
// cursor below an image never scrolls.
struct ImagePlace {
  int column = 0, row = 0, columns = 0, rows = 0;  // in cells
  int width = 0, height = 0;                       // in pixels
  int cellWidth = 8, cellHeight = 16;
  bool exact = false;
  bool operator==(const ImagePlace&) const = default;
};
ImagePlace PlaceImage(const TerminalSize& size);

class PictureEncoder {
 public:
  virtual ~PictureEncoder() = default;
  // Appends to `out` the bytes that turn what the terminal shows into `picture` seen
  // through `palette` (0xRRGGBB an entry); nothing when it already shows that.
  virtual void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
                      const TerminalSize& size, std::string& out) = 0;
  // The screen is unknown (cleared, resized, written over): the next Encode sends it all.
  virtual void Forget() = 0;
};

// `kind` is one of kCells, kKitty, kSixel, kIterm; `depth` counts for cells only.
std::unique_ptr<PictureEncoder> MakeEncoder(TerminalImage kind, ColourDepth depth);

// The bytes that take every image of `kind` off a screen of `rows` rows, into `out` (room for
// `size`): their length; none where leaving the alternate screen does. xterm keeps sixel
// images, slowing every later write, until they scroll off: the screen scrolls by its
// height. Async-signal-safe.
size_t RemoveImages(TerminalImage kind, int rows, char* out, size_t size);

// The picture's rectangle (x, y, width, height, `stride` bytes a row) as an indexed PNG with
// `palette`, appended to `out`. For kitty's and iTerm2's images, and for the tests.
void AppendIndexedPng(const uint8_t* pixels, int stride, int x, int y, int width, int height,
                      const std::array<uint32_t, 256>& palette, std::string& out);

}  // namespace qel
