#include "displays/terminal/terminal_images.h"

#include <algorithm>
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

  std::vector<uint8_t> shown_ = std::vector<uint8_t>(kPixels);
  std::array<uint32_t, 256> palette_{};
  bool known_ = false;
  ImagePlace place_{};
  std::string png_, data_;  // kept for their memory
};

class CellEncoder final : public PictureEncoder {
 public:
  explicit CellEncoder(ColourDepth depth) : depth_(depth), painter_(depth) {}
  void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              const TerminalSize& size, std::string& out) override {
    // A terminal larger than the cap gets the picture of the capped grid, in its middle.
    const int width = std::min(size.columns, kMaxGrid), height = std::min(size.rows, kMaxGrid);
    scaler_.Render(picture, palette, depth_, width, height, frame_);
    frame_.left = (size.columns - width) / 2;
    frame_.top = (size.rows - height) / 2;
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
// terminal into its cells; after that only the rectangle that changed, written into the
// image's frame in place, or the whole picture replacing the image where that change is
// large. Responses are turned off (q=2), so nothing comes back as input.
class KittyEncoder final : public PictureEncoder, ShownPicture {
 public:
  void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              const TerminalSize& size, std::string& out) override {
    const ImagePlace place = PlaceImage(size);
    if (place.columns == 0) return;
    const bool moved = !known_ || place != place_;
    if (!moved) {
      if (Same(picture, palette)) return;
      int x0 = 0, y0 = 0, x1 = kWidth, y1 = kHeight;
      if (palette == palette_) ChangedRectangle(picture, shown_.data(), x0, y0, x1, y1);
      png_.clear();
      AppendIndexedPng(picture, kWidth, x0, y0, x1 - x0, y1 - y0, palette, png_);
      // An edit in place only where it fits one chunk: kitty before 0.36 drops a frame's
      // data sent in several. A larger change sends the picture whole, replacing the image.
      if ((png_.size() + 2) / 3 * 4 <= kChunk) {
        std::string keys = "a=f,r=1,i=1,X=1,q=2,f=100,x=";
        AppendNumber(static_cast<unsigned>(x0), keys);
        keys += ",y=";
        AppendNumber(static_cast<unsigned>(y0), keys);
        Send(keys, out);
        Keep(picture, palette);
        return;
      }
    }
    // The image there was goes first when it stood elsewhere or may be half there.
    if (moved && placed_) out += "\x1b_Ga=d,d=I,i=1,q=2\x1b\\";
    placed_ = true;
    png_.clear();
    AppendIndexedPng(picture, kWidth, 0, 0, kWidth, kHeight, palette, png_);
    AppendMove(place.column, place.row, out);
    std::string keys = "a=T,f=100,i=1,p=1,C=1,q=2,c=";
    AppendNumber(static_cast<unsigned>(place.columns), keys);
    keys += ",r=";
    AppendNumber(static_cast<unsigned>(place.rows), keys);
    Send(keys, out);
    place_ = place;
    Keep(picture, palette);
  }
  void Forget() override { known_ = false; }

 private:
  bool placed_ = false;  // an image was sent

  static constexpr size_t kChunk = 4096;  // base64 bytes a command carries at most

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

// iTerm2's inline images: the whole picture as PNG, stretched over its cells, whenever it
// changes; the protocol has no way to change part of an image.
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
    AppendNumber(static_cast<unsigned>(place.columns), out);
    out += ";height=";
    AppendNumber(static_cast<unsigned>(place.rows), out);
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
// cell at its top left; bits left clear are see-through, so an image never paints past
// the rows it was sent for but with the picture.
class SixelEncoder final : public PictureEncoder, ShownPicture {
 public:
  void Encode(const uint8_t* picture, const std::array<uint32_t, 256>& palette,
              const TerminalSize& size, std::string& out) override {
    const ImagePlace place = PlaceImage(size);
    if (place.columns == 0) return;
    bool all = !known_ || place != place_ || palette != palette_;
    if (place != place_) Map(place);
    if (!all && std::memcmp(picture, shown_.data(), kPixels) == 0) return;
    bool changedRow[kHeight];
    for (int y = 0; y < kHeight; ++y) {
      changedRow[y] =
          all || std::memcmp(picture + y * kWidth, shown_.data() + y * kWidth, kWidth) != 0;
    }
    const int ch = place.cellHeight;
    for (int row = 0; row < place.rows;) {
      auto dirty = [&](int r) {
        for (int y = r * ch; y < std::min((r + 1) * ch, place.height); ++y) {
          if (changedRow[rowSource_[y]]) return true;
        }
        return false;
      };
      if (!dirty(row)) {
        ++row;
        continue;
      }
      int end = row + 1;
      while (end < place.rows && dirty(end)) ++end;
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
      const int cw = place.cellWidth;
      int left = 0, right = place.width;
      while (left + cw < place.width && columnSource_[left + cw - 1] < first) left += cw;
      while (right - cw > left && columnSource_[right - cw] > last) right -= cw;
      right = std::min(right, place.width);
      AppendMove(place.column + left / cw, place.row + row, out);
      Image(picture, palette, top, bottom, left, right, out);
      row = end;
    }
    place_ = place;
    Keep(picture, palette);
  }
  void Forget() override { known_ = false; }

 private:
  void Map(const ImagePlace& place) {
    rowSource_.resize(static_cast<size_t>(place.height));
    columnSource_.resize(static_cast<size_t>(place.width));
    for (int y = 0; y < place.height; ++y) rowSource_[y] = NearestSource(y, place.height, kHeight);
    for (int x = 0; x < place.width; ++x) columnSource_[x] = NearestSource(x, place.width, kWidth);
  }

  // Rows [top, bottom) and columns [left, right) of the scaled picture as one sixel image.
  void Image(const uint8_t* picture, const std::array<uint32_t, 256>& palette, int top, int bottom,
             int left, int right, std::string& out) {
    const int width = right - left;
    out += "\x1bP0;1;0q\"1;1;";
    AppendNumber(static_cast<unsigned>(width), out);
    out += ';';
    AppendNumber(static_cast<unsigned>(bottom - top), out);
    // The registers of the colours these rows use, in percent as sixel has them.
    std::array<bool, 256> used{};
    for (int y = top; y < bottom; ++y) {
      const uint8_t* source = picture + rowSource_[y] * kWidth;
      for (int x = left; x < right; ++x) used[source[columnSource_[x]]] = true;
    }
    for (int c = 0; c < 256; ++c) {
      if (!used[c]) continue;
      out += '#';
      AppendNumber(static_cast<unsigned>(c), out);
      out += ";2";
      for (int shift : {16, 8, 0}) {
        out += ';';
        AppendNumber(static_cast<unsigned>((((palette[c] >> shift) & 255) * 100 + 127) / 255), out);
      }
    }
    bits_.resize(static_cast<size_t>(256) * width);
    for (int strip = top; strip < bottom; strip += 6) {
      std::array<bool, 256> inStrip{};
      uint8_t list[256];
      int count = 0;
      const int rows = std::min(6, bottom - strip);
      for (int j = 0; j < rows; ++j) {
        const uint8_t* source = picture + rowSource_[strip + j] * kWidth;
        for (int x = 0; x < width; ++x) {
          const uint8_t c = source[columnSource_[left + x]];
          if (!inStrip[c]) {
            inStrip[c] = true;
            list[count++] = c;
            std::memset(bits_.data() + static_cast<size_t>(c) * width, 0, width);
          }
          bits_[static_cast<size_t>(c) * width + x] |= static_cast<uint8_t>(1 << j);
        }
      }
      for (int i = 0; i < count; ++i) {
        if (i > 0) out += '$';
        out += '#';
        AppendNumber(list[i], out);
        const uint8_t* line = bits_.data() + static_cast<size_t>(list[i]) * width;
        int end = width;
        while (end > 0 && line[end - 1] == 0) --end;
        for (int x = 0; x < end;) {
          int run = 1;
          while (x + run < end && line[x + run] == line[x]) ++run;
          const char sixel = static_cast<char>('?' + line[x]);
          if (run > 3) {
            out += '!';
            AppendNumber(static_cast<unsigned>(run), out);
            out += sixel;
          } else {
            out.append(static_cast<size_t>(run), sixel);
          }
          x += run;
        }
      }
      out += '-';
    }
    out += "\x1b\\";
  }

  std::vector<int> rowSource_, columnSource_;
  std::vector<uint8_t> bits_;  // a strip's six bits a column, a line a colour
};

}  // namespace

ImagePlace PlaceImage(const TerminalSize& size) {
  ImagePlace place;
  const int rows = size.rows - 1;
  if (size.columns <= 0 || rows <= 0) return place;
  if (size.width > 0 && size.height > 0 && size.width >= size.columns && size.height >= size.rows) {
    place.cellWidth = size.width / size.columns;
    place.cellHeight = size.height / size.rows;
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
  place.columns =
      std::clamp((place.width + place.cellWidth / 2) / place.cellWidth, 1, size.columns);
  place.rows = std::clamp((place.height + place.cellHeight / 2) / place.cellHeight, 1, rows);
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

std::string_view RemoveImages(TerminalImage kind) {
  // kitty keeps images on the alternate screen's own; the others draw into the cells.
  return kind == TerminalImage::kKitty ? "\x1b_Ga=d,d=A,q=2\x1b\\" : "";
}

void AppendIndexedPng(const uint8_t* pixels, int stride, int x, int y, int width, int height,
                      const std::array<uint32_t, 256>& palette, std::string& out) {
  AppendPng({pixels + static_cast<ptrdiff_t>(y) * stride + x, stride, width, height, palette},
            {.quick = true}, out);
}

}  // namespace qel
