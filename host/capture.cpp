#include "host/capture.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "host/exit_codes.h"
#include "host/output_file.h"
#include "host/palette.h"

namespace qel {

std::vector<uint8_t> EncodeCapture(const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  // Everything is built before setjmp, so a libpng error jumps over no constructor.
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<png_byte>(rgb[i] >> 16), static_cast<png_byte>(rgb[i] >> 8),
                  static_cast<png_byte>(rgb[i])};
  }
  std::vector<png_bytep> rows(200);
  for (int y = 0; y < 200; ++y) rows[y] = const_cast<png_bytep>(pixels + y * 320);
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
  png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours.data(), 256);
  png_set_rows(png, info, rows.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

namespace {

class CaptureSink : public FrameSink {
 public:
  explicit CaptureSink(std::string folder) : folder_(std::move(folder)) {}
  void Take(const Frame& frame) override {
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", frame.beat);
    const std::string path = folder_ + name;
    // A new file renamed into place: no link or FIFO under the frame's name is written
    // through or waited on. Frames are many and replace nothing of the user's: not synced.
    const std::vector<uint8_t> png = EncodeCapture(frame.pixels, frame.dac);
    if (const int error = WriteWholeFile(path, png.data(), png.size(), false)) {
      throw Halt{kWriteErrorCode, {},
                 "qel: QEL_CAPTURE: cannot write " + path + ": " + std::strerror(error)};
    }
  }

 private:
  std::string folder_;
};

}  // namespace

std::unique_ptr<FrameSink> MakeCaptureSink(std::string folder) {
  return std::make_unique<CaptureSink>(std::move(folder));
}

}  // namespace qel
