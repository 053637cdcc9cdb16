// The one PNG writer, read back by libpng: a capture keeps every index and all 256 colours;
// any other picture shows the same colours pixel for pixel with only those it uses, each
// once, in the fewest bits. Pictures where each way of filtering packs best: whatever the
// writer picks, the pixels come back the same.
#include "system/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <functional>

#include "tests/support/support.h"

namespace qel::test {
namespace {

constexpr int kW = 320, kH = 200;

IndexedImage RoundTrip(const std::string& png) {
  TempDir dir;
  std::ofstream(dir / "p.png", std::ios::binary) << png;
  return ReadIndexedPng(dir / "p.png");
}

std::array<uint8_t, 3> Bytes(uint32_t rgb) {
  return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
          static_cast<uint8_t>(rgb)};
}

TEST(PngWriter, EveryPictureComesBackPixelForPixel) {
  // Index i is grey i, but 200 to 255 repeat 0 to 55: a DAC with colours twice over.
  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) palette[i] = (i < 200 ? i : i - 200) * 0x010101U;
  uint32_t noise = 7;
  const struct {
    const char* why;
    std::function<uint8_t(int x, int y)> pixel;
    int colours, bits;  // of a picture that carries only its colours
  } cases[] = {
      {"a ramp across (Sub)", [](int x, int) { return static_cast<uint8_t>(x * 150 / kW); }, 150,
       8},
      {"a ramp down, rows alike (Up)", [](int, int y) { return static_cast<uint8_t>(y); }, 200, 8},
      {"noise (None)",
       [&](int, int) {
         noise = noise * 1664525 + 1013904223;
         return static_cast<uint8_t>(noise >> 24);
       },
       200, 8},
      {"indices 3 and 203, the same colour, and 9: two colours, 1 bit",
       [](int x, int y) {
         return static_cast<uint8_t>((x + y) % 3 == 0 ? 9 : x < 100 ? 3 : 203);
       },
       2, 1},
      {"four colours high in the DAC, 2 bits",
       [](int x, int y) { return static_cast<uint8_t>(196 + (x / 7 + y / 5) % 4); }, 4, 2},
      {"sixteen, 4 bits", [](int x, int y) { return static_cast<uint8_t>(x * y % 16 * 11); }, 16,
       4},
      {"one colour", [](int, int) { return uint8_t{77}; }, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<uint8_t> pixels(kW * kH);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) pixels[y * kW + x] = c.pixel(x, y);
    }
    const PngPicture picture{pixels.data(), kW, kW, kH, palette};

    std::string capture;
    AppendPng(picture, {.everyEntry = true}, capture);
    const IndexedImage kept = RoundTrip(capture);
    EXPECT_EQ(kept.bitDepth, 8);
    EXPECT_EQ(kept.pixels, pixels) << "every index as it was";
    ASSERT_EQ(kept.palette.size(), 256U);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(kept.palette[i], Bytes(palette[i])) << i;

    std::string shared;
    AppendPng(picture, {}, shared);
    const IndexedImage shown = RoundTrip(shared);
    ASSERT_EQ(shown.width, kW);
    EXPECT_EQ(shown.bitDepth, c.bits);
    EXPECT_EQ(shown.palette.size(), static_cast<size_t>(c.colours));
    for (size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_LT(shown.pixels[i], shown.palette.size());
      ASSERT_EQ(shown.palette[shown.pixels[i]], Bytes(palette[pixels[i]])) << "pixel " << i;
    }
    // Each colour once, in the order of its first index.
    for (size_t i = 1; i < shown.palette.size(); ++i) {
      EXPECT_LT(shown.palette[i - 1], shown.palette[i]);
    }
    EXPECT_LE(shared.size(), capture.size());
  }
}

// The terminal's images: a rectangle of a larger picture, quickly, with the pixels' aspect.
TEST(PngWriter, ARectangleOfAPictureWithItsAspect) {
  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x030507U;
  std::vector<uint8_t> pixels(kW * kH);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 % 251);
  for (const bool quick : {true, false}) {
    SCOPED_TRACE(quick ? "quick" : "smallest");
    std::string png;
    AppendPng({&pixels[30 * kW + 40], kW, 100, 50, palette},
              {.pixelAspect = {5, 6}, .quick = quick}, png);
    const IndexedImage image = RoundTrip(png);
    ASSERT_EQ(image.width, 100);
    ASSERT_EQ(image.height, 50);
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 100; ++x) {
        ASSERT_EQ(image.palette[image.pixels[y * 100 + x]],
                  Bytes(palette[pixels[(30 + y) * kW + 40 + x]]))
            << x << "," << y;
      }
    }
    // Six pixels a unit across, five down: each pixel 1.2 times as tall as wide.
    const auto at = png.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(png.substr(at + 4, 9), std::string("\0\0\0\6\0\0\0\5\0", 9));
  }
}

// The terminal's image padded to its cells' shape: see-through pixels around the picture, a
// colour of their own; where the picture shows all 256 colours, its colour 0's.
TEST(PngWriter, PaddingAroundAPictureIsSeeThrough) {
  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010305U;
  const PngPadding pad{3, 2, 4, 1};
  for (const int colours : {10, 256}) {
    SCOPED_TRACE(std::to_string(colours) + " colours");
    std::vector<uint8_t> pixels(16 * 8);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 2 % colours);
    if (colours == 256) {
      pixels.resize(256);
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
    }
    const int w = 16, h = static_cast<int>(pixels.size()) / w;
    std::string png;
    AppendPng({pixels.data(), w, w, h, palette}, {.quick = true, .padding = pad}, png);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr), 0);
    ASSERT_EQ(image.width, static_cast<png_uint_32>(pad.left + w + pad.right));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(pad.top + h + pad.bottom));
    for (int y = 0; y < static_cast<int>(image.height); ++y) {
      for (int x = 0; x < static_cast<int>(image.width); ++x) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * image.width + x) * 4];
        const int px = x - pad.left, py = y - pad.top;
        const bool inside = px >= 0 && px < w && py >= 0 && py < h;
        const uint32_t want = inside ? palette[pixels[py * w + px]] : palette[0];
        if (inside || colours == 256) {
          ASSERT_EQ((std::array<uint8_t, 3>{p[0], p[1], p[2]}), Bytes(want)) << x << "," << y;
          ASSERT_EQ(p[3], 255) << x << "," << y;
        } else {
          ASSERT_EQ(p[3], 0) << "see-through at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qel::test
