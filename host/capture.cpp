#include "host/capture.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "host/exit_codes.h"
#include "host/outputs.h"
#include "host/palette.h"

namespace qel {
namespace {

extern "C" void AppendPng(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
extern "C" void FlushPng(png_structp /*png*/) {}

}  // namespace

std::string EncodeCapture(const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  // Everything is built before setjmp, so a libpng error jumps over no constructor.
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<png_byte>(rgb[i] >> 16), static_cast<png_byte>(rgb[i] >> 8),
                  static_cast<png_byte>(rgb[i])};
  }
  std::vector<png_bytep> rows(200);
  for (int y = 0; y < 200; ++y) rows[y] = const_cast<png_bytep>(pixels + y * 320);
  std::string bytes;
  bytes.reserve(16384);

  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &bytes, AppendPng, FlushPng);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), 256);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return bytes;  // libpng fails only for want of memory, which has ended the run already
}

namespace {

class CaptureSink : public FrameSink {
 public:
  explicit CaptureSink(std::string folder) : folder_(std::move(folder)) {}
  void Take(const Frame& frame) override {
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", frame.beat);
    try {
      NewFile file(folder_ + name);
      file.Write(EncodeCapture(frame.pixels, frame.dac));
      file.Commit();
    } catch (const WriteError& e) {
      throw Halt{kWriteErrorCode, {}, std::string("qel: QEL_CAPTURE: ") + e.what()};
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
