/*
 * Three encoders feed one helper, which turns the 6-bit DAC into an 8-bit colour table and appends
 * a PNG to an empty string; they differ in options, size and whether the pixels are scaled first.
 */
#include "sinks/capture/indexed_png.h"

#include <vector>

#include "machine/palette.h"
#include "sinks/capture/scale.h"
#include "system/png_writer.h"

namespace qel {
namespace {

std::string Encode(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, FrameSize size,
                   const PngOptions& options) {
  const std::array<uint32_t, 256> rgb = Rgb8Palette(dac);
  std::string png;
  AppendPng({pixels, size.width, size.width, size.height, rgb}, options, png);
  return png;
}

}  // namespace

std::string EncodeIndexedPng(const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  return Encode(pixels, dac, kScreenSize, {.everyEntry = true});
}

std::string EncodeFramePng(const uint8_t* pixels, const std::array<Rgb6, 256>& dac) {
  return Encode(pixels, dac, kScreenSize, {});
}

std::string EncodeScreenshot(const uint8_t* pixels, const std::array<Rgb6, 256>& dac,
                             FrameSize size) {
  std::vector<uint8_t> scaled;
  // The indices stay in this local until Encode returns; the DAC goes on unchanged, since
  // nearest-neighbour scaling makes no new colours.
  ScaleScreen(pixels, size, scaled);
  return Encode(scaled.data(), dac, size, {.pixelAspect = PixelAspect(size)});
}

}  // namespace qel
