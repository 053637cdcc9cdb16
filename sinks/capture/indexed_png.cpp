#include "sinks/capture/indexed_png.h"

#include <png.h>

#include <new>

#include "machine/palette.h"
#include "sinks/capture/scale.h"

namespace qel {

namespace {

std::vector<uint8_t> Encode(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, FrameSize size,
                            bool aspect) {
  // Everything is built before setjmp, so a libpng error jumps over no constructor.
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<png_byte>(rgb[i] >> 16), static_cast<png_byte>(rgb[i] >> 8),
                  static_cast<png_byte>(rgb[i])};
  }
  std::vector<png_bytep> rows(size.height);
  for (int y = 0; y < size.height; ++y) {
    rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * size.width);
  }
  const FrameSize pixel = PixelAspect(size);
  std::vector<uint8_t> bytes;
  bytes.reserve(1 << 16);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    throw std::bad_alloc();  // writing to memory fails only for want of it
  }
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      [](png_structp /*p*/) {});
  png_set_IHDR(png, info, size.width, size.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours.data(), 256);
  // Pixels per unit across and down: a pixel w:h is h per unit across and w down.
  if (aspect) png_set_pHYs(png, info, pixel.height, pixel.width, PNG_RESOLUTION_UNKNOWN);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

}  // namespace

std::vector<uint8_t> EncodeIndexedPng(const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  return Encode(pixels, dac, kScreenSize, false);
}

std::vector<uint8_t> EncodeScreenshot(const uint8_t* pixels, const std::array<Rgb6, 256>& dac,
                                      FrameSize size) {
  std::vector<uint8_t> scaled;
  ScaleScreen(pixels, size, scaled);
  return Encode(scaled.data(), dac, size, true);
}

}  // namespace qel
