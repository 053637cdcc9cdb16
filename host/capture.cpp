#include <png.h>

#include <cstdio>
#include <vector>

#include "host/hosts.h"

namespace qel {

bool WriteCapture(const Machine& machine, const std::string& path) {
  // Everything is built before setjmp, so a libpng error jumps over no constructor.
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) {
    colours[i] = {Level8(machine.dac[i].red), Level8(machine.dac[i].green),
                  Level8(machine.dac[i].blue)};
  }
  std::vector<png_bytep> rows(200);
  for (int y = 0; y < 200; ++y) rows[y] = const_cast<png_bytep>(machine.Picture() + y * 320);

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

}  // namespace qel
