// The window's work for one frame, without a display: the picture through the DAC, scaled
// into a 32-bit window frame at 960x720 and at 1920x1080 (fullscreen); every row new, as in
// flat and zoom, or a band of 31 rows, as a shadebob frame changes. And what the on-screen
// display adds to a frame where it lies over the picture: the rows under its band drawn again
// and the band laid over them.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "displays/window/window_osd.h"
#include "displays/window/window_scaler.h"

namespace {

void BM_WindowScale(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  const bool band = state.range(2) != 0;
  std::vector<uint8_t> picture(64000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 320);
  std::array<uint32_t, 256> colours{};
  for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010203U;
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
  qel::WindowScaler scaler;
  scaler.Layout(width, height);
  int top = 0;
  for (auto _ : state) {
    if (band) {
      for (int y = top; y < top + 31; ++y) ++picture[y * 320 + 150];
      top = (top + 1) % 169;
    } else {
      scaler.Forget();
    }
    benchmark::DoNotOptimize(scaler.Draw(picture.data(), colours, frame.data(), width * 4));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WindowScale)
    ->ArgNames({"width", "height", "band"})
    ->Args({960, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({960, 720, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_WindowOsdOverPicture(benchmark::State& state) {
  const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  std::vector<uint8_t> picture(64000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 7 + i / 320);
  std::array<uint32_t, 256> colours{};
  for (uint32_t i = 0; i < 256; ++i) colours[i] = i * 0x010203U;
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
  qel::WindowScaler scaler;
  scaler.Layout(width, height);
  scaler.Draw(picture.data(), colours, static_cast<uint8_t*>(frame->pixels), frame->pitch);
  qel::OsdPainter painter;
  qel::OsdText text;
  text.Set(qel::OsdLine::kState, "paused at 5000 \u00b7 \u25CF REC 0:12");
  text.Set(qel::OsdLine::kReadout, "100,70 \u00b7 colour 17 \u00b7 DAC 12,40,63 \u00b7 #30A2FF");
  const qel::OsdPlace place = qel::PlaceOsd(width, height, scaler.Picture(), true);
  SDL_Surface* band = painter.Paint(text, place);
  if (band == nullptr) {
    state.SkipWithError("no font for the display");
    SDL_FreeSurface(frame);
    return;
  }
  for (auto _ : state) {
    scaler.DrawRows(picture.data(), colours, static_cast<uint8_t*>(frame->pixels), frame->pitch,
                    place.y, place.y + band->h);
    SDL_Rect at{place.x, place.y, band->w, band->h};
    SDL_BlitSurface(band, nullptr, frame, &at);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(frame);
}
BENCHMARK(BM_WindowOsdOverPicture)
    ->ArgNames({"width", "height"})
    ->Args({960, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
