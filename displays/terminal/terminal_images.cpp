#include "displays/terminal/terminal_images.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "displays/terminal/terminal_cells.h"
#include "machine/machine.h"
#include "settings/settings.h"
#include "system/png_writer.h"

namespace qel {
namespace {

constexpr int kWidth = kScreenWidth, kHeight = kScreenHeight;
constexpr int kPixels = kWidth * kHeight;

// The cursor to a cell, 0-based.
void AppendMove(int column, int row, std::string& out) {
  out += "\x1b[";
  AppendNumber(static_cast<unsigned>(row + 1), out);
  out += ';';
  AppendNumber(static_cast<unsigned>(column + 1), out);
  out += 'H';
}

void AppendBase64(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16 |
                       uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

using Padding = PngPadding;

// The picture's rectangle (x, y, width, height) as a PNG with `pad` see-through pixels around
// it, appended to `out`.
void AppendPaddedPng(const uint8_t* picture, int x, int y, int width, int height,
                     const Padding& pad, const std::array<uint32_t, 256>& palette,
                     std::string& out) {
  AppendPng({picture + static_cast<ptrdiff_t>(y) * kWidth + x, kWidth, width, height, palette},
            {.quick = true, .padding = pad}, out);
}

// The smallest rectangle holding every pixel where `a` and `b` differ; false when none does.
bool ChangedRectangle(const uint8_t* a, const uint8_t* b, int& x0, int& y0, int& x1, int& y1) {
  y0 = 0;
  while (y0 < kHeight && std::memcmp(a + y0 * kWidth, b + y0 * kWidth, kWidth) == 0) ++y0;
  if (y0 == kHeight) return false;
  y1 = kHeight;
  while (std::memcmp(a + (y1 - 1) * kWidth, b + (y1 - 1) * kWidth, kWidth) == 0) --y1;
  x0 = kWidth;
  x1 = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* p = a + y * kWidth;
    const uint8_t* q = b + y * kWidth;
    int l = 0;
    while (l < x0 && p[l] == q[l]) ++l;
    x0 = std::min(x0, l);
    int r = kWidth;
    while (r > x1 && p[r - 1] == q[r - 1]) --r;
    x1 = std::max(x1, r);
  }
  return true;
}

// The source pixel under the centre of each of `length` pixels scaled from `source`.
void MapCentres(int source, int length, std::vector<int>& map) {
  map.resize(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) map[i] = NearestSource(i, length, source);
}

// An image protocol's encoder keeps the picture and palette the terminal shows.
class ShownPicture {
 protected:
  bool Same(const uint8_t* picture, const std::array<uint32_t, 256>& palette) const {
    return known_ && palette == palette_ && std::memcmp(picture, shown_.data(), kPixels) == 0;
  }
  void Keep(const uint8_t* picture, const std::array<uint32_t, 256>& palette) {
    std::memcpy(shown_.data(), picture, kPixels);
    palette_ = palette;
    known_ = true;
  }
  // The picture's pixels as the image shows them, each the source pixel under its centre.
  void Map(const ImagePlace& place) {
    if (place.width == mappedWidth_ && place.height == mappedHeight_) return;
    MapCentres(kWidth, place.width, columnSource_);
    MapCentres(kHeight, place.height, rowSource_);
    mappedWidth_ = place.width;
    mappedHeight_ = place.height;
  }

  std::vector<uint8_t> shown_ = std::vector<uint8_t>(kPixels);
  std::array<uint32_t, 256> palette_{};
  bool known_ = false;
  ImagePlace place_{};
  std::vector<int> rowSource_, columnSource_;
  int mappedWidth_ = 0, mappedHeight_ = 0;
  std::string png_, data_;  // kept for their memory
};

// Half blocks over every row of the terminal but the last, which is the status line's.
class CellEncoder final : public PictureEncoder {
 public:
  explicit CellEncoder(ColourDepth depth) : depth_(depth), painter_(depth) {}
  void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              const TerminalSize& size, std::string& out) override {
    const int rows = size.rows > 1 ? size.rows - 1 : size.rows;
    // A terminal larger than the cap gets the picture of the capped grid, in its middle.
    const int width = std::min(size.columns, kMaxGrid), height = std::min(rows, kMaxGrid);
    scaler_.Render(picture, palette, depth_, width, height, frame_);
    frame_.left = (size.columns - width) / 2;
    frame_.top = (rows - height) / 2;
    frame_.rightEdge = width == size.columns;
    painter_.Paint(frame_, out);
  }
  void Forget() override { painter_.Forget(); }

 private:
  static constexpr int kMaxGrid = 1000;  // cells across and down at most
  ColourDepth depth_;
  CellScaler scaler_;
  CellPainter painter_;
  CellFrame frame_;
};

// kitty's graphics protocol: the picture as PNG, placed once as image 1 and scaled by the
// terminal over its cells; after that only the rectangle that changed, written into the
// image's frame in place, or the whole picture replacing the image where that change is
// large. Where the terminal says its pixel size, see-through pixels around the picture make
// the PNG the cells' shape, so that scaled over them the picture is 4:3 within a pixel.
// Responses are turned off (q=2), so nothing comes back as input.
class KittyEncoder final : public PictureEncoder, ShownPicture {
 public:
  void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              const TerminalSize& size, std::string& out) override {
    const ImagePlace place = PlaceImage(size);
    if (place.columns == 0) return;
    const bool moved = !known_ || place != place_;
    if (moved) Lay(place);
    if (!moved) {
      if (Same(picture, palette)) return;
      int x0 = 0, y0 = 0, x1 = kWidth, y1 = kHeight;
      if (palette == palette_) ChangedRectangle(picture, shown_.data(), x0, y0, x1, y1);
      png_.clear();
      AppendPaddedPng(picture, x0, y0, x1 - x0, y1 - y0, {}, palette, png_);
      // An edit in place only where it fits one chunk: kitty before 0.36 drops a frame's
      // data sent in several. A larger change sends the picture whole, replacing the image.
      if ((png_.size() + 2) / 3 * 4 <= kChunk) {
        std::string keys = "a=f,r=1,i=1,X=1,q=2,f=100,x=";
        AppendNumber(static_cast<unsigned>(pad_.left + x0), keys);
        keys += ",y=";
        AppendNumber(static_cast<unsigned>(pad_.top + y0), keys);
        Send(keys, out);
        Keep(picture, palette);
        return;
      }
    }
    // The image there was goes first when it stood elsewhere or may be half there.
    if (moved && placed_) out += "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
    placed_ = true;
    png_.clear();
    AppendPaddedPng(picture, 0, 0, kWidth, kHeight, pad_, palette, png_);
    AppendMove(place.column + (place.columns - columns_) / 2, place.row + (place.rows - rows_) / 2,
               out);
    std::string keys = "a=T,f=100,i=1,p=1,C=1,q=2,c=";
    AppendNumber(static_cast<unsigned>(columns_), keys);
    keys += ",r=";
    AppendNumber(static_cast<unsigned>(rows_), keys);
    Send(keys, out);
    place_ = place;
    Keep(picture, palette);
  }
  void Forget() override { known_ = false; }

 private:
  bool placed_ = false;         // an image was sent
  int columns_ = 0, rows_ = 0;  // the cells the PNG is scaled over
  Padding pad_;                 // the see-through pixels around the picture in it

  static constexpr size_t kChunk = 4096;  // base64 bytes a command carries at most

  // The cells to scale the PNG over and the padding around the picture in it, for `place`:
  // where the terminal says its pixel size, of the few largest the one that shows the
  // picture at 4:3 within a pixel (the picture perhaps a pixel or two smaller); else the
  // nearest cells, the picture stretched over them.
  void Lay(const ImagePlace& place) {
    columns_ = place.columns;
    rows_ = place.rows;
    pad_ = {};
    if (!place.exact) return;
    double bestError = 1e9, bestWidth = 0;
    for (int c = std::max(1, place.columns - 2); c <= place.columns; ++c) {
      for (int r = std::max(1, place.rows - 2); r <= place.rows; ++r) {
        const double cellsWidth = c * place.cellWidth, cellsHeight = r * place.cellHeight;
        for (int pngHeight = kHeight; pngHeight < kHeight + 40; ++pngHeight) {
          const double shownHeight = kHeight * cellsHeight / pngHeight;
          const auto pngWidth =
              static_cast<int>(std::lround(3.0 * kWidth * cellsWidth / (4 * shownHeight)));
          if (pngWidth < kWidth) continue;
          const double shownWidth = kWidth * cellsWidth / pngWidth;
          if (shownWidth > place.width + 0.5 || shownHeight > place.height + 0.5) continue;
          const double error = std::abs(3 * shownWidth - 4 * shownHeight) / 3;  // in pixels
          const bool better =
              error < 1 ? bestError >= 1 || shownWidth > bestWidth : error < bestError;
          if (!better) continue;
          bestError = error;
          bestWidth = shownWidth;
          columns_ = c;
          rows_ = r;
          pad_.left = (pngWidth - kWidth) / 2;
          pad_.right = pngWidth - kWidth - pad_.left;
          pad_.top = (pngHeight - kHeight) / 2;
          pad_.bottom = pngHeight - kHeight - pad_.top;
        }
      }
    }
  }

  // The PNG in chunks of at most kChunk base64 bytes, the keys in the first.
  void Send(const std::string& keys, std::string& out) {
    data_.clear();
    AppendBase64(png_, data_);
    for (size_t at = 0; at < data_.size(); at += kChunk) {
      const bool last = at + kChunk >= data_.size();
      out += "\x1b_G";
      if (at == 0) {
        out += keys;
        if (!last) out += ",m=1";
      } else {
        out += last ? "m=0" : "m=1";
      }
      out += ';';
      out.append(data_, at, kChunk);
      out += "\x1b\\";
    }
  }
};

// iTerm2's inline images: the whole picture as PNG whenever it changes (the protocol has no
// way to change part of an image), at the image's size in pixels where the terminal says
// its pixel size, else stretched over its cells.
class ItermEncoder final : public PictureEncoder, ShownPicture {
 public:
  void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              const TerminalSize& size, std::string& out) override {
    const ImagePlace place = PlaceImage(size);
    if (place.columns == 0) return;
    if (place == place_ && Same(picture, palette)) return;
    png_.clear();
    AppendIndexedPng(picture, kWidth, 0, 0, kWidth, kHeight, palette, png_);
    AppendMove(place.column, place.row, out);
    out += "\x1b]1337;File=inline=1;preserveAspectRatio=0;size=";
    AppendNumber(static_cast<unsigned>(png_.size()), out);
    out += ";width=";
    AppendNumber(static_cast<unsigned>(place.exact ? place.width : place.columns), out);
    if (place.exact) out += "px";
    out += ";height=";
    AppendNumber(static_cast<unsigned>(place.exact ? place.height : place.rows), out);
    if (place.exact) out += "px";
    out += ':';
    AppendBase64(png_, out);
    out += '\x07';
    place_ = place;
    Keep(picture, palette);
  }
  void Forget() override { known_ = false; }
};

// Sixel: the picture scaled by repeating pixels to the image's size, with the palette's
// colours as the colour registers. Only the rows of cells whose pixels changed are sent,
// each run of them one sixel image over the columns of cells that changed in it, from the
// cell at its top left, down to the picture's last row; bits left clear are see-through, so
// an image never paints past the rows it was sent for but with the picture.
class SixelEncoder final : public PictureEncoder, ShownPicture {
 public:
  void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              const TerminalSize& size, std::string& out) override {
    const ImagePlace place = PlaceImage(size);
    if (place.columns == 0) return;
    const bool all = !known_ || place != place_ || palette != palette_;
    if (!known_ || palette != palette_) Number(picture, palette);
    Map(place);
    if (!all && std::memcmp(picture, shown_.data(), kPixels) == 0) return;
    bool changedRow[kHeight];
    for (int y = 0; y < kHeight; ++y) {
      changedRow[y] =
          all || std::memcmp(picture + y * kWidth, shown_.data() + y * kWidth, kWidth) != 0;
    }
    const int ch = place.cellHeight, cw = place.cellWidth;
    // Every row of cells the picture reaches, the last perhaps in part.
    const int cellRows = (place.height + ch - 1) / ch;
    auto dirty = [&](int r) {
      for (int y = r * ch; y < std::min((r + 1) * ch, place.height); ++y) {
        if (changedRow[rowSource_[y]]) return true;
      }
      return false;
    };
    for (int row = 0; row < cellRows;) {
      if (!dirty(row)) {
        ++row;
        continue;
      }
      int end = row + 1;
      while (end < cellRows && dirty(end)) ++end;
      const int top = row * ch, bottom = std::min(end * ch, place.height);
      // Across, only the columns of cells that changed.
      int first = kWidth, last = -1;
      for (int y = top; y < bottom; ++y) {
        const int sy = rowSource_[y];
        if (!changedRow[sy]) continue;
        const uint8_t* now = picture + sy * kWidth;
        const uint8_t* was = shown_.data() + sy * kWidth;
        int l = 0, r = kWidth - 1;
        if (!all) {
          while (l < first && now[l] == was[l]) ++l;
          while (r > last && now[r] == was[r]) --r;
        }
        first = std::min(first, l);
        last = std::max(last, r);
      }
      int left = 0, right = place.width;
      while (left + cw < place.width && columnSource_[left + cw - 1] < first) left += cw;
      while (right - cw > left && columnSource_[right - cw] > last) right -= cw;
      right = std::min(right, place.width);
      AppendMove(place.column + left / cw, place.row + row, out);
      Image(picture, all ? nullptr : shown_.data(), top, bottom, left, right, out);
      row = end;
    }
    place_ = place;
    Keep(picture, palette);
  }
  void Forget() override { known_ = false; }

 private:
  // One colour's sixels over columns [start, end) of a band, for a pass.
  struct Run {
    int start, end;
    uint8_t colour;
  };
  // A pass over a band, left to right: its runs, chained, and where the last one ends.
  struct Pass {
    int end;
    uint8_t colour;
    int first, last;
  };

  // Blank columns inside a run cost a byte each, a new run a register's number: where more
  // than this many are blank in a register's line, its run ends, leaving room for others.
  static constexpr int kSplit = 2;

  // The registers for a palette, in percent as sixel has them: colours that sixel shows alike
  // share one, and those the picture uses most get the shortest numbers. They stay while the
  // palette does, as every image sent meanwhile names them: a terminal whose images share
  // their registers (a VT340's) would repaint the pixels of an earlier one otherwise.
  void Number(const uint8_t* picture, const std::array<uint32_t, 256>& palette) {
    std::array<uint32_t, 256> count{}, percent{};
    for (int i = 0; i < kPixels; ++i) ++count[picture[i]];
    std::array<int, 256> order{};  // a colour of each register, by its first number
    int registers = 0;
    for (int c = 0; c < 256; ++c) {
      for (int shift : {16, 8, 0}) {
        percent[c] = percent[c] << 8 | (((palette[c] >> shift) & 255) * 100 + 127) / 255;
      }
      int same = 0;
      while (same < registers && percent[order[same]] != percent[c]) ++same;
      register_[c] = static_cast<uint8_t>(same);
      if (same < registers) {
        count[order[same]] += count[c];
      } else {
        order[registers++] = c;
      }
    }
    std::array<int, 256> byUse{};
    for (int i = 0; i < registers; ++i) byUse[i] = i;
    std::stable_sort(byUse.begin(), byUse.begin() + registers,
                     [&](int a, int b) { return count[order[a]] > count[order[b]]; });
    std::array<uint8_t, 256> number{};
    for (int n = 0; n < registers; ++n) {
      number[byUse[n]] = static_cast<uint8_t>(n);
      level_[n] = percent[order[byUse[n]]];
    }
    for (uint8_t& r : register_) r = number[r];
  }

  // Rows [top, bottom) and columns [left, right) of the scaled picture as one sixel image.
  // Pixels that `was` (the picture shown, when known) already shows are left clear.
  void Image(const uint8_t* picture, const uint8_t* was, int top, int bottom, int left, int right,
             std::string& out) {
    const int width = right - left;
    // P2 = 1: bits left clear leave the screen as it was.
    out += "\x1bP0;1;0q\"1;1;";
    AppendNumber(static_cast<unsigned>(width), out);
    out += ';';
    AppendNumber(static_cast<unsigned>(bottom - top), out);
    // The registers these rows use, with their colours.
    std::array<bool, 256> used{};
    const int sx0 = columnSource_[left], sx1 = columnSource_[right - 1] + 1;
    for (int sy = rowSource_[top]; sy <= rowSource_[bottom - 1]; ++sy) {
      for (int sx = sx0; sx < sx1; ++sx) {
        const int at = sy * kWidth + sx;
        if (was == nullptr || picture[at] != was[at]) used[register_[picture[at]]] = true;
      }
    }
    for (int n = 0; n < 256; ++n) {
      if (!used[n]) continue;
      out += '#';
      AppendNumber(static_cast<unsigned>(n), out);
      out += ";2";
      for (int shift : {16, 8, 0}) {
        out += ';';
        AppendNumber(level_[n] >> shift & 255, out);
      }
    }
    bits_.resize(static_cast<size_t>(256) * width);
    int colour = -1;  // the register selected, which stays so across passes and bands
    for (int band = top; band < bottom; band += 6) {
      if (band > top) out += '-';
      Band(picture, was, band, std::min(6, bottom - band), left, width);
      for (size_t p = 0; p < passes_.size(); ++p) {
        if (p > 0) out += '$';
        int x = 0;
        for (int r = passes_[p].first; r >= 0; r = next_[r]) {
          const Run& run = runs_[r];
          if (run.colour != colour) {
            colour = run.colour;
            out += '#';
            AppendNumber(static_cast<unsigned>(colour), out);
          }
          Repeat('?', run.start - x, out);
          const uint8_t* line = bits_.data() + static_cast<size_t>(run.colour) * width;
          for (int at = run.start; at < run.end;) {
            int same = 1;
            while (at + same < run.end && line[at + same] == line[at]) ++same;
            Repeat(static_cast<char>('?' + line[at]), same, out);
            at += same;
          }
          x = run.end;
        }
      }
    }
    out += "\x1b\\";
  }

  // `n` of one sixel, as a repeat where that is shorter.
  static void Repeat(char sixel, int n, std::string& out) {
    if (n > 3) {
      out += '!';
      AppendNumber(static_cast<unsigned>(n), out);
      out += sixel;
    } else {
      out.append(static_cast<size_t>(std::max(n, 0)), sixel);
    }
  }

  // The band of `rows` rows from `top`: each colour's sixels a line of bits_, their runs, and
  // the runs in as few passes as they fit: taken by where they start, each goes after the
  // pass that ended last before it (one of its own colour first, which needs no new
  // register), or opens a new pass.
  void Band(const uint8_t* picture, const uint8_t* was, int top, int rows, int left, int width) {
    // Column by column, each register's sixel joins its run, or begins one where the last
    // ended too far back; so the runs come in the order they begin.
    std::array<int, 256> open;
    open.fill(-1);
    runs_.clear();
    const uint8_t* source[6];
    const uint8_t* shown[6];
    for (int j = 0; j < rows; ++j) {
      source[j] = picture + rowSource_[top + j] * kWidth;
      shown[j] = was != nullptr ? was + rowSource_[top + j] * kWidth : nullptr;
    }
    for (int x = 0, span = 1; x < width; x += span) {
      // The columns that show one source column alike.
      const int sx = columnSource_[left + x];
      for (span = 1; x + span < width && columnSource_[left + x + span] == sx;) ++span;
      for (int j = 0; j < rows; ++j) {
        if (shown[j] != nullptr && shown[j][sx] == source[j][sx]) continue;  // shown already
        const uint8_t c = register_[source[j][sx]];
        uint8_t* line = bits_.data() + static_cast<size_t>(c) * width;
        int& run = open[c];
        if (run < 0 || runs_[run].end < x - kSplit) {
          run = static_cast<int>(runs_.size());
          runs_.push_back({x, x, c});
        }
        Run& r = runs_[run];
        if (r.end < x + span) {  // the columns since are blank in this line
          std::memset(line + r.end, 0, static_cast<size_t>(x + span - r.end));
          r.end = x + span;
        }
        for (int i = x; i < x + span; ++i) line[i] |= static_cast<uint8_t>(1 << j);
      }
    }
    passes_.clear();
    next_.assign(runs_.size(), -1);
    for (int r = 0; r < static_cast<int>(runs_.size()); ++r) {
      const Run& run = runs_[r];
      int best = -1;
      for (int p = 0; p < static_cast<int>(passes_.size()); ++p) {
        const Pass& pass = passes_[p];
        if (pass.end > run.start) continue;
        if (pass.colour == run.colour) {
          best = p;
          break;
        }
        if (best < 0 || pass.end > passes_[best].end) best = p;
      }
      if (best < 0) {
        passes_.push_back({run.end, run.colour, r, r});
        continue;
      }
      Pass& pass = passes_[best];
      next_[pass.last] = r;
      pass.last = r;
      pass.end = run.end;
      pass.colour = run.colour;
    }
  }

  std::array<uint8_t, 256> register_{};  // each colour's register
  std::array<uint32_t, 256> level_{};    // each register's colour, in percent
  std::vector<uint8_t> bits_;            // a band's six bits a column, a line a register
  std::vector<Run> runs_;
  std::vector<int> next_;  // the run after each in its pass, or -1
  std::vector<Pass> passes_;
};

}  // namespace

ImagePlace PlaceImage(const TerminalSize& size) {
  ImagePlace place;
  const int rows = size.rows - 1;
  if (size.columns <= 0 || rows <= 0) return place;
  if (size.width > 0 && size.height > 0 && size.width >= size.columns && size.height >= size.rows) {
    place.cellWidth = size.width / size.columns;
    place.cellHeight = size.height / size.rows;
    place.exact = true;
  }
  // At most 4096x3072 pixels, in the middle of a terminal larger than that.
  const int fitWidth = std::min(size.columns * place.cellWidth, 4096),
            fitHeight = std::min(rows * place.cellHeight, 3072);
  if (fitWidth * 3 >= fitHeight * 4) {
    place.height = fitHeight;
    place.width = fitHeight * 4 / 3;
  } else {
    place.width = fitWidth;
    place.height = fitWidth * 3 / 4;
  }
  if (place.exact) {  // every cell a pixel of the picture falls in
    place.columns = (place.width + place.cellWidth - 1) / place.cellWidth;
    place.rows = (place.height + place.cellHeight - 1) / place.cellHeight;
  } else {  // the nearest whole cells, which the picture is stretched over
    place.columns =
        std::clamp((place.width + place.cellWidth / 2) / place.cellWidth, 1, size.columns);
    place.rows = std::clamp((place.height + place.cellHeight / 2) / place.cellHeight, 1, rows);
  }
  place.column = (size.columns - place.columns) / 2;
  place.row = (rows - place.rows) / 2;
  return place;
}

std::unique_ptr<PictureEncoder> MakeEncoder(TerminalImage kind, ColourDepth depth) {
  switch (kind) {
    case TerminalImage::kKitty: return std::make_unique<KittyEncoder>();
    case TerminalImage::kSixel: return std::make_unique<SixelEncoder>();
    case TerminalImage::kIterm: return std::make_unique<ItermEncoder>();
    case TerminalImage::kAuto:
    case TerminalImage::kCells: break;
  }
  return std::make_unique<CellEncoder>(depth);
}

size_t RemoveImages(TerminalImage kind, int rows, char* out, size_t size) {
  size_t n = 0;
  auto put = [&](const char* text) {
    for (; *text != 0 && n < size; ++text) out[n++] = *text;
  };
  if (kind == TerminalImage::kKitty) {
    put("\x1b_Ga=d,d=A,q=2\x1b\\");  // kitty keeps images apart from the cells
  } else if (kind == TerminalImage::kSixel) {
    char digits[12];
    int count = 0;
    for (unsigned v = static_cast<unsigned>(std::max(rows, 1)); v != 0 || count == 0; v /= 10) {
      digits[count++] = static_cast<char>('0' + v % 10);
    }
    put("\x1b[");
    while (count > 0 && n < size) out[n++] = digits[--count];
    put("S");
  }
  return n;
}

void AppendIndexedPng(const uint8_t* pixels, int stride, int x, int y, int width, int height,
                      const std::array<uint32_t, 256>& palette, std::string& out) {
  AppendPng({pixels + static_cast<ptrdiff_t>(y) * stride + x, stride, width, height, palette},
            {.quick = true}, out);
}

}  // namespace qel
