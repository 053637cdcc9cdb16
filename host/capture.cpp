#include "host/capture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/palette.h"

namespace qel {

bool WriteCapture(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, const std::string& path) {
  // Everything is built before setjmp, so a libpng error jumps over no constructor.
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<png_byte>(rgb[i] >> 16), static_cast<png_byte>(rgb[i] >> 8),
                  static_cast<png_byte>(rgb[i])};
  }
  std::vector<png_bytep> rows(200);
  for (int y = 0; y < 200; ++y) rows[y] = const_cast<png_bytep>(pixels + y * 320);

  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  volatile bool ok = info != nullptr;
  if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), 256);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && ok;
}

namespace {

class CaptureSink : public FrameSink {
 public:
  explicit CaptureSink(std::string folder) : folder_(std::move(folder)) {}
  void Take(const Frame& frame) override {
    if (folder_.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", frame.beat);
    if (!WriteCapture(frame.pixels, frame.dac, folder_ + name)) {
      std::fprintf(stderr, "qel: QEL_CAPTURE: cannot write %s%s: %s\n", folder_.c_str(), name,
                   std::strerror(errno));
      folder_.clear();  // one message, and the run goes on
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
