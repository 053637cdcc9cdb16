#include "qel/import.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "common/palette_image_file.h"
#include "qel/pictures.h"
#include "system/output_file.h"

namespace qel_cmd {
namespace {

// ---- resizing: centre crop to a square, then each output pixel the average of the area of
// the picture it covers, in premultiplied alpha so see-through pixels lend no colour

struct Premultiplied {
  double red = 0, green = 0, blue = 0, alpha = 0;  // colour times alpha, alpha 0..255
};

// One output pixel's share of the crop's source pixels from `first` on.
struct Span {
  int first = 0;
  std::vector<double> weights;
};

// Output pixel i of `side` covers [i * m, (i + 1) * m) and source pixel j [j * side, (j + 1) *
// side), in units of 1/side of a source pixel: whole numbers, so the shares are exact.
std::vector<Span> Spans(int length, int side) {
  std::vector<Span> spans(side);
  for (int i = 0; i < side; ++i) {
    const int64_t from = int64_t{i} * length, to = from + length;
    Span& span = spans[i];
    span.first = static_cast<int>(from / side);
    for (int64_t j = span.first; j * side < to; ++j) {
      const int64_t overlap = std::min(to, (j + 1) * side) - std::max(from, j * side);
      span.weights.push_back(static_cast<double>(overlap) / length);
    }
  }
  return spans;
}

class AreaResizer {
 public:
  AreaResizer(uint32_t width, uint32_t height, int side)
      : side_(side),
        crop_(static_cast<int>(std::min(width, height))),
        left_(static_cast<int>((width - crop_) / 2)),
        top_(static_cast<int>((height - crop_) / 2)),
        columns_(Spans(crop_, side)),
        rows_(Spans(crop_, side)),
        line_(crop_),
        across_(side),
        sum_(static_cast<size_t>(side) * side) {}

  // Source row `y`, 8-bit RGBA.
  void AddRow(uint32_t y, const uint8_t* rgba) {
    const int row = static_cast<int>(y) - top_;
    if (row < 0 || row >= crop_) return;
    for (int x = 0; x < crop_; ++x) {
      const uint8_t* p = rgba + 4 * static_cast<size_t>(left_ + x);
      const double a = p[3] / 255.0;
      line_[x] = {p[0] * a, p[1] * a, p[2] * a, static_cast<double>(p[3])};
    }
    for (int i = 0; i < side_; ++i) {
      Premultiplied s;
      const Span& span = columns_[i];
      for (size_t k = 0; k < span.weights.size(); ++k)
        Add(s, line_[span.first + k], span.weights[k]);
      across_[i] = s;
    }
    // The output rows this source row lies under, with its share of each.
    for (int out = row * side_ / crop_; out < side_ && rows_[out].first <= row; ++out) {
      const size_t k = static_cast<size_t>(row - rows_[out].first);
      if (k >= rows_[out].weights.size()) continue;
      for (int i = 0; i < side_; ++i)
        Add(sum_[static_cast<size_t>(out) * side_ + i], across_[i], rows_[out].weights[k]);
    }
  }

  const std::vector<Premultiplied>& Result() const { return sum_; }

 private:
  static void Add(Premultiplied& to, const Premultiplied& p, double w) {
    to.red += p.red * w;
    to.green += p.green * w;
    to.blue += p.blue * w;
    to.alpha += p.alpha * w;
  }

  int side_, crop_, left_, top_;
  std::vector<Span> columns_, rows_;
  std::vector<Premultiplied> line_, across_, sum_;
};

// The picture's rows resized as they come.
class Resizing : public PictureRows {
 public:
  explicit Resizing(int side) : side_(side) {}
  void Size(uint32_t width, uint32_t height) override { resizer_.emplace(width, height, side_); }
  void Row(uint32_t y, const uint8_t* rgba) override { resizer_->AddRow(y, rgba); }
  std::vector<Premultiplied> Result() const {
    return resizer_ ? resizer_->Result()
                    : std::vector<Premultiplied>(static_cast<size_t>(side_) * side_);
  }

 private:
  int side_;
  std::optional<AreaResizer> resizer_;
};

std::vector<Premultiplied> ReadResized(const std::string& path, int side) {
  Resizing resizing(side);
  ReadPicture(path, resizing);
  return resizing.Result();
}

// ---- colours

struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

uint8_t Level(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// The dithering libimagequant remaps with: enough to break up bands in gradients, little
// enough that a texture seen magnified stays calm.
constexpr float kDithering = 0.5F;

// More colours than entries: libimagequant chooses 255 (254 when some pixels are see-through,
// which take one of its entries) and remaps the picture to them.
void Quantise(const std::vector<Rgb>& colours, const std::vector<bool>& shown,
              PaletteImage& image) {
  const int side = image.side;
  std::vector<liq_color> rgba(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    rgba[i] = shown[i] ? liq_color{colours[i].red, colours[i].green, colours[i].blue, 255}
                       : liq_color{0, 0, 0, 0};
  }
  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), 255) != LIQ_OK)
    throw ImportError("libimagequant failed to start");
  liq_set_speed(attr.get(), 1);
  std::unique_ptr<liq_image, LiqFree> input(
      liq_image_create_rgba(attr.get(), rgba.data(), side, side, 0));
  liq_result* made = nullptr;
  if (!input || liq_image_quantize(input.get(), attr.get(), &made) != LIQ_OK) {
    throw ImportError("libimagequant could not choose the colours");
  }
  std::unique_ptr<liq_result, LiqFree> result(made);
  liq_set_dithering_level(result.get(), kDithering);
  std::vector<uint8_t> remapped(colours.size());
  if (liq_write_remapped_image(result.get(), input.get(), remapped.data(), remapped.size()) !=
      LIQ_OK) {
    throw ImportError("libimagequant could not remap the picture");
  }
  const liq_palette* chosen = liq_get_palette(result.get());
  // Shown entries take 1, 2, …; a see-through entry maps to 0.
  std::array<uint8_t, 256> entry{};
  for (unsigned i = 0; i < chosen->count; ++i) {
    const liq_color c = chosen->entries[i];
    if (c.a < 128) continue;
    entry[i] = static_cast<uint8_t>(++image.colours);
    image.palette[image.colours] = {c.r, c.g, c.b};
  }
  for (size_t i = 0; i < colours.size(); ++i) {
    if (!shown[i]) continue;
    uint8_t e = entry[remapped[i]];
    if (e == 0) {  // a shown pixel given the see-through entry: the nearest shown colour
      int best = 1 << 30;
      for (int k = 1; k <= image.colours; ++k) {
        const Rgb& p = image.palette[k];
        const int d = (p.red - colours[i].red) * (p.red - colours[i].red) +
                      (p.green - colours[i].green) * (p.green - colours[i].green) +
                      (p.blue - colours[i].blue) * (p.blue - colours[i].blue);
        if (d < best) {
          best = d;
          e = static_cast<uint8_t>(k);
        }
      }
    }
    image.pixels[i] = e;
  }
}

}  // namespace

PaletteImage ImportPicture(const std::string& path, const ImportRequest& request) {
  const std::vector<Premultiplied> resized = ReadResized(path, request.side);
  PaletteImage image;
  image.side = request.side;
  image.pixels.assign(resized.size(), 0);
  if (request.transparentZero) image.palette[0] = request.background;

  // Every pixel over the background: see-through parts show it, edges blend into it.
  const Rgb bg = request.background;
  std::vector<Rgb> colours(resized.size());
  std::vector<bool> shown(resized.size(), true);
  for (size_t i = 0; i < resized.size(); ++i) {
    const Premultiplied& p = resized[i];
    const double clear = 1.0 - p.alpha / 255.0;
    colours[i] = {Level(p.red + clear * bg.red), Level(p.green + clear * bg.green),
                  Level(p.blue + clear * bg.blue)};
    if (request.transparentZero && p.alpha < 127.5) shown[i] = false;
  }

  // Few enough colours: each kept exactly, entries in the order they first appear.
  std::map<uint32_t, uint8_t> entries;
  for (size_t i = 0; i < colours.size() && entries.size() <= 255; ++i) {
    if (!shown[i]) continue;
    const uint32_t key =
        (uint32_t{colours[i].red} << 16) | (uint32_t{colours[i].green} << 8) | colours[i].blue;
    auto [it, added] = entries.try_emplace(key, static_cast<uint8_t>(entries.size() + 1));
    if (added && entries.size() <= 255) image.palette[it->second] = colours[i];
    image.pixels[i] = it->second;
  }
  if (entries.size() <= 255) {
    image.colours = static_cast<int>(entries.size());
    return image;
  }
  image.palette.fill({});
  if (request.transparentZero) image.palette[0] = request.background;
  image.pixels.assign(resized.size(), 0);
  Quantise(colours, shown, image);
  return image;
}

std::vector<uint8_t> PaletteImageFile(const PaletteImage& image) {
  std::array<std::array<uint8_t, 3>, 256> levels{};
  for (size_t i = 0; i < levels.size(); ++i) {
    levels[i] = {image.palette[i].red, image.palette[i].green, image.palette[i].blue};
  }
  return qel::PaletteImageFile(levels, image.pixels);
}

void WritePaletteImage(const std::string& path, const PaletteImage& image) {
  const std::vector<uint8_t> bytes = PaletteImageFile(image);
  if (const int error = qel::WriteWholeFile(path, bytes.data(), bytes.size())) {
    throw ImportError("cannot write " + path + ": " + std::strerror(error));
  }
}

std::optional<Rgb> ParseColour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  uint8_t levels[3] = {};
  for (int i = 0; i < 3; ++i) {
    int value = 0;
    for (char c : text.substr(2 * i, 2)) {
      int digit = 0;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + digit;
    }
    levels[i] = static_cast<uint8_t>(value);
  }
  return Rgb{levels[0], levels[1], levels[2]};
}

}  // namespace qel_cmd
