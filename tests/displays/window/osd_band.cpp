// For the window's tests under Xvfb: what a window of WIDTH x HEIGHT must show, held at the
// frame FRAME (a 320x200 PPM, as the capture has it in colour) with the on-screen display
// saying the lines given: the frame scaled as the window scales it between black bars, and
// the display's band laid over it where the window lays it; written as a PPM of the window.
// With no lines, the frame alone.
// Usage: qel_osd_band WIDTH HEIGHT FRAME.ppm OUT.ppm [STATE [VIEW [READOUT [MESSAGE [HINT]]]]]
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "displays/window/window_osd.h"

namespace {

// A binary PPM of 320x200, as colours 0xRRGGBB.
bool ReadFrame(const char* path, std::vector<uint32_t>& pixels) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, top = 0;
  in >> magic >> width >> height >> top;
  in.get();
  if (magic != "P6" || width != 320 || height != 200 || top != 255) return false;
  pixels.resize(64000);
  for (uint32_t& p : pixels) {
    unsigned char rgb[3];
    if (!in.read(reinterpret_cast<char*>(rgb), 3)) return false;
    p = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 10) {
    std::fprintf(stderr, "usage: qel_osd_band WIDTH HEIGHT FRAME.ppm OUT.ppm [STATE [VIEW ...]]\n");
    return 64;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  std::vector<uint32_t> frame;
  if (width < 320 || height < 240 || !ReadFrame(argv[3], frame)) {
    std::fprintf(stderr, "qel_osd_band: expected a size and a 320x200 PPM\n");
    return 64;
  }
  qel::OsdText text;
  for (int i = 5; i < argc; ++i) text.Set(static_cast<qel::OsdLine>(i - 5), argv[i]);
  qel::OsdPainter painter;
  if (!painter.Ready()) {
    std::fprintf(stderr, "qel_osd_band: %s\n", painter.Why().c_str());
    return 1;
  }
  SDL_Surface* window =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
  qel::WindowScaler scaler;
  scaler.Layout(width, height);
  scaler.DrawColours(frame.data(), static_cast<uint8_t*>(window->pixels), window->pitch);
  const qel::PictureRect& picture = scaler.Picture();
  qel::OsdPlace place = qel::PlaceOsd(width, height, picture);
  SDL_Surface* band = painter.Paint(text, place);
  if (band != nullptr && place.height > 0 && band->h > place.height) {
    place = qel::PlaceOsd(width, height, picture, true);
    band = painter.Paint(text, place);
  }
  if (band != nullptr) {
    SDL_Rect at{place.x, place.y, band->w, band->h};
    SDL_BlitSurface(band, nullptr, window, &at);
  }
  FILE* out = std::fopen(argv[4], "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "P6\n%d %d\n255\n", width, height);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(
        static_cast<const uint8_t*>(window->pixels) + y * window->pitch);
    for (int x = 0; x < width; ++x) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(row[x] >> 16),
                                    static_cast<unsigned char>(row[x] >> 8),
                                    static_cast<unsigned char>(row[x])};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  SDL_FreeSurface(window);
  return std::fclose(out) == 0 ? 0 : 1;
}
