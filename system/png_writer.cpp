#include "system/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

namespace qel {
namespace {

// The ways of filtering tried: none, the left neighbour, the row above, and libpng's choice
// row by row (the least sum of differences). Average and Paeth, tried on every effect's
// frames, won two in 280 and by a few bytes.
constexpr int kTried[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_ALL_FILTERS};
// Trials at zlib's fastest pick the filter nearly as well as at its best, at a tenth of the
// time; the one picked is then packed at the level that pays (docs/benchmarks.md).
constexpr int kTrialLevel = 1, kBestLevel = 9, kQuickLevel = 6;

// What is written, whichever way it is packed.
struct Plan {
  int width = 0, height = 0, bitDepth = 8;
  std::vector<png_color> colours;
  std::vector<uint8_t> indices;  // one byte a pixel, width * height, when mapped
  std::vector<png_bytep> rows;
  FrameSize pixelAspect;
  std::vector<png_byte> alpha;  // each colour's, when some are see-through
};

struct Sink {
  std::string* out;  // or only counted
  size_t count = 0;
};

// The picture as a PNG, its rows filtered by `filters`, into `sink`.
void Write(const Plan& plan, int filters, int level, Sink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Nothing is built from here on: a libpng error jumps over no constructor.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw std::bad_alloc();  // writing to memory fails only for want of it
  }
  png_set_write_fn(
      png, &sink,
      [](png_structp p, png_bytep data, size_t size) {
        auto* to = static_cast<Sink*>(png_get_io_ptr(p));
        to->count += size;
        if (to->out != nullptr) to->out->append(reinterpret_cast<const char*>(data), size);
      },
      [](png_structp /*p*/) {});
  png_set_IHDR(png, info, static_cast<png_uint_32>(plan.width),
               static_cast<png_uint_32>(plan.height), plan.bitDepth, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, plan.colours.data(), static_cast<int>(plan.colours.size()));
  if (!plan.alpha.empty()) {
    png_set_tRNS(png, info, plan.alpha.data(), static_cast<int>(plan.alpha.size()), nullptr);
  }
  // Pixels per unit across and down: a pixel w:h is h per unit across and w down.
  if (plan.pixelAspect.width > 0) {
    png_set_pHYs(png, info, static_cast<png_uint_32>(plan.pixelAspect.height),
                 static_cast<png_uint_32>(plan.pixelAspect.width), PNG_RESOLUTION_UNKNOWN);
  }
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
  png_set_compression_level(png, level);
  png_set_compression_mem_level(png, 9);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);  // libpng would take Z_FILTERED
  png_set_compression_buffer_size(png, 1 << 16);          // one IDAT for most pictures
  png_write_info(png, info);
  if (plan.bitDepth < 8) png_set_packing(png);  // the rows hold a byte a pixel
  png_write_image(png, const_cast<png_bytepp>(plan.rows.data()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

void AppendPng(const PngPicture& picture, const PngOptions& options, std::string& out) {
  const PngPadding& pad = options.padding;
  const bool padded = pad != PngPadding{};
  Plan plan;
  plan.width = pad.left + picture.width + pad.right;
  plan.height = pad.top + picture.height + pad.bottom;
  plan.pixelAspect = options.pixelAspect;
  auto colour = [](uint32_t rgb) {
    return png_color{static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                     static_cast<png_byte>(rgb)};
  };
  auto row = [&](int y) { return picture.pixels + static_cast<ptrdiff_t>(y) * picture.stride; };
  plan.rows.resize(static_cast<size_t>(plan.height));
  if (options.everyEntry) {
    for (uint32_t rgb : picture.palette) plan.colours.push_back(colour(rgb));
    for (int y = 0; y < picture.height; ++y) plan.rows[y] = const_cast<png_bytep>(row(y));
  } else {
    // Each colour shown once, at the place of its first index: indices of one colour become
    // one, which packs better and is the same picture.
    std::array<bool, 256> used{};
    for (int y = 0; y < picture.height; ++y) {
      const uint8_t* line = row(y);
      for (int x = 0; x < picture.width; ++x) used[line[x]] = true;
    }
    std::array<uint8_t, 256> index{};
    std::vector<uint32_t> shown;  // 0xRRGGBB, in the palette's order
    for (int i = 0; i < 256; ++i) {
      if (!used[i]) continue;
      const uint32_t rgb = picture.palette[i] & 0xFFFFFFU;
      const size_t at = std::find(shown.begin(), shown.end(), rgb) - shown.begin();
      if (at == shown.size()) {
        shown.push_back(rgb);
        plan.colours.push_back(colour(rgb));
      }
      index[i] = static_cast<uint8_t>(at);
    }
    // The see-through colour after those shown; where they are 256, the picture's colour 0.
    uint8_t clear = 0;
    if (padded && plan.colours.size() < 256) {
      clear = static_cast<uint8_t>(plan.colours.size());
      plan.colours.push_back(png_color{0, 0, 0});
      plan.alpha.assign(plan.colours.size(), 255);
      plan.alpha.back() = 0;
    } else if (padded) {
      clear = index[0];
    }
    const size_t n = plan.colours.size();
    plan.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    plan.indices.assign(static_cast<size_t>(plan.width) * plan.height, clear);
    for (int y = 0; y < plan.height; ++y) {
      uint8_t* to = &plan.indices[static_cast<size_t>(y) * plan.width];
      const int inside = y - pad.top;
      if (inside >= 0 && inside < picture.height) {
        const uint8_t* line = row(inside);
        for (int x = 0; x < picture.width; ++x) to[pad.left + x] = index[line[x]];
      }
      plan.rows[y] = to;
    }
  }
  if (options.quick) {
    Sink sink{&out};
    Write(plan, PNG_FILTER_NONE | PNG_FILTER_SUB, kQuickLevel, sink);
    return;
  }
  int best = kTried[0];
  size_t smallest = 0;
  for (const int filters : kTried) {
    Sink counted{nullptr};
    Write(plan, filters, kTrialLevel, counted);
    if (smallest == 0 || counted.count < smallest) {
      smallest = counted.count;
      best = filters;
    }
  }
  Sink sink{&out};
  Write(plan, best, kBestLevel, sink);
}

}  // namespace qel
