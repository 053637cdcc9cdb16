// For the window's tests under Xvfb: the on-screen display's band for the lines given, laid
// over black as a window of WIDTH x HEIGHT lays it over its bars, written as a PPM of the
// band's rectangle, whose place and size go to standard output ("X Y W H"); a screenshot's
// rectangle there must be the same, pixel for pixel.
// Usage: qel_osd_band WIDTH HEIGHT OUT.ppm STATE [VIEW [READOUT [MESSAGE [HINT]]]]
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "displays/window/window_osd.h"

int main(int argc, char** argv) {
  if (argc < 5 || argc > 9) {
    std::fprintf(stderr, "usage: qel_osd_band WIDTH HEIGHT OUT.ppm STATE [VIEW [READOUT ...]]\n");
    return 64;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  qel::OsdText text;
  for (int i = 4; i < argc; ++i) text.Set(static_cast<qel::OsdLine>(i - 4), argv[i]);
  qel::OsdPainter painter;
  if (!painter.Ready()) {
    std::fprintf(stderr, "qel_osd_band: %s\n", painter.Why().c_str());
    return 1;
  }
  const qel::PictureRect picture = qel::FitWindow(width, height);
  qel::OsdPlace place = qel::PlaceOsd(width, height, picture);
  SDL_Surface* band = painter.Paint(text, place);
  if (band != nullptr && place.height > 0 && band->h > place.height) {
    place = qel::PlaceOsd(width, height, picture, true);
    band = painter.Paint(text, place);
  }
  if (band == nullptr) return 1;
  SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, band->w, band->h, 32,
                                                       SDL_PIXELFORMAT_RGB888);
  SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
  SDL_BlitSurface(band, nullptr, window, nullptr);
  FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) return 1;
  std::fprintf(out, "P6\n%d %d\n255\n", window->w, window->h);
  for (int y = 0; y < window->h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(window->pixels) +
                                                        y * window->pitch);
    for (int x = 0; x < window->w; ++x) {
      const unsigned char rgb[3] = {static_cast<unsigned char>(row[x] >> 16),
                                    static_cast<unsigned char>(row[x] >> 8),
                                    static_cast<unsigned char>(row[x])};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  std::printf("%d %d %d %d\n", place.x, place.y, window->w, window->h);
  SDL_FreeSurface(window);
  return std::fclose(out) == 0 ? 0 : 1;
}
