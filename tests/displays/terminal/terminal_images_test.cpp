// The terminal display's image protocols without a terminal: the PNG decodes to the exact
// picture, kitty's image is placed once and then changed in place by its changed rectangle,
// sixel paints exactly the scaled picture and sends only the rows of cells that changed.
#include "displays/terminal/terminal_images.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace qel {
namespace {

constexpr int kW = 320, kH = 200;

std::array<uint32_t, 256> Ramp() {
  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i << 16 | (255 - i) << 8 | (i * 7 & 255);
  return palette;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    if (c >= '0' && c <= '9') v = c - '0' + 52;
    if (c == '+') v = 62;
    if (c == '/') v = 63;
    if (v < 0) continue;
    bits = bits << 6 | static_cast<uint32_t>(v);
    if ((count += 6) >= 8) out += static_cast<char>(bits >> (count -= 8));
  }
  return out;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

test::IndexedImage DecodePng(const std::string& png) {
  test::TempDir dir;
  const std::string path = dir.path() + "/image.png";
  FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(png.data(), 1, png.size(), file);
  std::fclose(file);
  return test::ReadIndexedPng(path);
}

TEST(TerminalImages, ThePngIsTheExactRectangle) {
  const std::array<uint32_t, 256> palette = Ramp();
  std::vector<uint8_t> ramp(kW * kH), noise(kW * kH), flat(kW * kH, 9);
  uint32_t seed = 1;
  for (int i = 0; i < kW * kH; ++i) {
    ramp[i] = static_cast<uint8_t>(i % kW / 2 + i / kW / 4);  // Sub packs it
    seed = seed * 1103515245 + 12345;
    noise[i] = static_cast<uint8_t>(seed >> 24);  // None does
  }
  const struct {
    const char* name;
    const std::vector<uint8_t>& pixels;
    int x, y, w, h;
  } cases[] = {{"ramp", ramp, 0, 0, kW, kH},
               {"noise", noise, 0, 0, kW, kH},
               {"part", ramp, 17, 33, 41, 5},
               {"one pixel", noise, 319, 199, 1, 1},
               {"one colour", flat, 0, 0, kW, kH}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string png;
    AppendIndexedPng(c.pixels.data(), kW, c.x, c.y, c.w, c.h, palette, png);
    const test::IndexedImage image = DecodePng(png);
    ASSERT_EQ(image.width, c.w);
    ASSERT_EQ(image.height, c.h);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) {
        const uint32_t want = palette[c.pixels[(c.y + y) * kW + c.x + x]];
        const auto& got = image.palette.at(image.pixels[y * c.w + x]);
        ASSERT_EQ(uint32_t{got[0]} << 16 | uint32_t{got[1]} << 8 | got[2], want) << x << "," << y;
      }
    }
  }
}

TEST(TerminalImages, ThePlaceIsTheLargestFourToThreeThatFits) {
  const struct {
    TerminalSize size;
    ImagePlace place;
  } cases[] = {
      // 8x16 cells, 49 rows free: 784 pixels tall, 1045 wide, 131 columns from column 14.
      {{160, 50, 1280, 800}, {14, 0, 131, 49, 1045, 784, 8, 16}},
      // No pixel size: counted as 8x16.
      {{160, 50, 0, 0}, {14, 0, 131, 49, 1045, 784, 8, 16}},
      // Wide and low: the height decides; tall and narrow: the width, centred down.
      {{200, 20, 2000, 400}, {74, 0, 51, 19, 506, 380, 10, 20}},
      {{40, 60, 400, 1200}, {0, 22, 40, 15, 400, 300, 10, 20}},
      {{1, 2, 0, 0}, {0, 0, 1, 1, 8, 6, 8, 16}},
      {{80, 1, 0, 0}, {}},  // no row to spare
      // The largest terminal there can be: 4096x3072 pixels in its middle.
      {{65535, 65535, 0, 0}, {32511, 32671, 512, 192, 4096, 3072, 8, 16}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceImage(c.size), c.place) << c.size.columns << "x" << c.size.rows;
  }
}

// The APC commands of kitty's graphics protocol in `bytes`: keys, and the payload joined.
struct KittyCommand {
  std::string keys, payload;
};
std::vector<KittyCommand> KittyCommands(const std::string& bytes) {
  std::vector<KittyCommand> commands;
  for (size_t at = bytes.find("\x1b_G"); at != std::string::npos; at = bytes.find("\x1b_G", at)) {
    const size_t end = bytes.find("\x1b\\", at);
    const std::string body = bytes.substr(at + 3, end - at - 3);
    const size_t semicolon = body.find(';');
    const std::string keys = body.substr(0, semicolon);
    const std::string payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
    if (keys.rfind("m=", 0) == 0 && !commands.empty()) {
      commands.back().payload += payload;  // a later chunk
    } else {
      commands.push_back({keys, payload});
    }
    at = end;
  }
  return commands;
}

TEST(TerminalImages, KittyPlacesOnceThenChangesTheRectangleInPlace) {
  const std::array<uint32_t, 256> palette = Ramp();
  std::vector<uint8_t> picture(kW * kH);
  uint32_t seed = 7;
  for (uint8_t& pixel : picture) {
    seed = seed * 1103515245 + 12345;
    pixel = static_cast<uint8_t>(seed >> 24);
  }
  const TerminalSize size{160, 50, 1280, 800};
  auto kitty = MakeEncoder(TerminalImage::kKitty, ColourDepth::kTrue);

  std::string out;
  kitty->Encode(picture.data(), palette, size, out);
  auto commands = KittyCommands(out);
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(out.substr(0, out.find("\x1b_G")), "\x1b[1;15H") << "at the picture's first cell";
  EXPECT_EQ(commands[0].keys, "a=T,f=100,i=1,p=1,C=1,q=2,c=131,r=49,m=1");
  EXPECT_EQ(DecodePng(Base64Decode(commands[0].payload)).width, kW);
  EXPECT_GT(Count(out, "\x1b_G"), 1U) << "a large PNG goes in chunks";

  out.clear();
  kitty->Encode(picture.data(), palette, size, out);
  EXPECT_EQ(out, "") << "the same picture again: nothing";

  picture[57 * kW + 100] ^= 1;
  picture[60 * kW + 90] ^= 1;
  kitty->Encode(picture.data(), palette, size, out);
  commands = KittyCommands(out);
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(commands[0].keys, "a=f,r=1,i=1,X=1,q=2,f=100,x=90,y=57");
  const test::IndexedImage part = DecodePng(Base64Decode(commands[0].payload));
  EXPECT_EQ(part.width, 11);
  EXPECT_EQ(part.height, 4);

  // A new palette changes every pixel, more than one command carries: the picture goes
  // whole, replacing the image where it stands (kitty before 0.36 drops an edit in chunks).
  std::array<uint32_t, 256> other = palette;
  other[5] = 0x123456;
  out.clear();
  kitty->Encode(picture.data(), other, size, out);
  commands = KittyCommands(out);
  ASSERT_EQ(commands.size(), 1U);
  EXPECT_EQ(out.substr(0, out.find("\x1b_G")), "\x1b[1;15H");
  EXPECT_EQ(commands[0].keys, "a=T,f=100,i=1,p=1,C=1,q=2,c=131,r=49,m=1");
  const test::IndexedImage whole = DecodePng(Base64Decode(commands[0].payload));
  const auto& first = whole.palette.at(whole.pixels.at(0));
  EXPECT_EQ(uint32_t{first[0]} << 16 | uint32_t{first[1]} << 8 | first[2], other[picture[0]]);
  out.clear();
  kitty->Encode(picture.data(), other, {100, 40, 800, 640}, out);
  commands = KittyCommands(out);
  ASSERT_EQ(commands.size(), 2U);
  EXPECT_EQ(commands[0].keys, "a=d,d=I,i=1,q=2") << "the old image goes first";
  EXPECT_EQ(commands[1].keys.substr(0, 4), "a=T,");
}

// Paints the sixel images in `bytes` onto `screen` (width x height pixels, cells of
// cellWidth x cellHeight), each at the cell of the cursor move before it.
void PaintSixels(const std::string& bytes, int cellWidth, int cellHeight, int width,
                 std::vector<uint32_t>& screen) {
  std::map<int, uint32_t> registers;
  size_t at = 0;
  int cursorRow = 0, cursorColumn = 0;
  while (at < bytes.size()) {
    if (bytes.compare(at, 2, "\x1b[") == 0) {
      const size_t end = bytes.find('H', at);
      std::sscanf(bytes.c_str() + at + 2, "%d;%d", &cursorRow, &cursorColumn);
      at = end + 1;
      continue;
    }
    if (bytes.compare(at, 2, "\x1bP") != 0) {
      ++at;
      continue;
    }
    at = bytes.find('q', at) + 1;
    at = bytes.find_first_not_of("\"0123456789;", at);
    const int left = (cursorColumn - 1) * cellWidth;
    int x = left, y = (cursorRow - 1) * cellHeight, colour = 0;
    auto put = [&](char c, int n) {
      const int bits = c - '?';
      for (int i = 0; i < n; ++i, ++x) {
        for (int j = 0; j < 6; ++j) {
          if ((bits >> j & 1) == 0) continue;
          screen.at(static_cast<size_t>(y + j) * width + x) = registers.at(colour);
        }
      }
    };
    while (bytes.compare(at, 2, "\x1b\\") != 0) {
      const char c = bytes[at];
      if (c == '#') {
        int n = 0, pu = 0, r = 0, g = 0, b = 0, used = 0;
        if (std::sscanf(bytes.c_str() + at + 1, "%d;%d;%d;%d;%d%n", &n, &pu, &r, &g, &b, &used) ==
            5) {
          registers[n] = static_cast<uint32_t>((r * 255 + 50) / 100) << 16 |
                         static_cast<uint32_t>((g * 255 + 50) / 100) << 8 |
                         static_cast<uint32_t>((b * 255 + 50) / 100);
        } else {
          std::sscanf(bytes.c_str() + at + 1, "%d%n", &n, &used);
        }
        colour = n;
        at += 1 + used;
      } else if (c == '!') {
        int n = 0, used = 0;
        std::sscanf(bytes.c_str() + at + 1, "%d%n", &n, &used);
        put(bytes[at + 1 + used], n);
        at += 2 + used;
      } else if (c == '$') {
        x = left;
        ++at;
      } else if (c == '-') {
        x = left;
        y += 6;
        ++at;
      } else {
        put(c, 1);
        ++at;
      }
    }
    at += 2;
  }
}

TEST(TerminalImages, SixelPaintsTheScaledPictureAndOnlyRowsThatChanged) {
  // Levels that survive sixel's percent (0, 51, 102, ... 255), so the paint can be exact.
  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i] = (i % 6 * 51) << 16 | (i / 6 % 6 * 51) << 8 | (i / 36 % 6 * 51);
  }
  std::vector<uint8_t> picture(kW * kH);
  for (int i = 0; i < kW * kH; ++i) picture[i] = static_cast<uint8_t>(i % kW / 9 + i / kW / 7 * 5);
  const TerminalSize size{40, 16, 400, 320};  // cells of 10x20
  const ImagePlace place = PlaceImage(size);
  auto sixel = MakeEncoder(TerminalImage::kSixel, ColourDepth::kTrue);
  std::vector<uint32_t> screen(400 * 320, 0xFFFFFFFF);
  auto expectPicture = [&] {
    for (int y = 0; y < place.height; ++y) {
      for (int x = 0; x < place.width; ++x) {
        const int sy = (2 * y + 1) * kH / (2 * place.height),
                  sx = (2 * x + 1) * kW / (2 * place.width);
        const uint32_t want = palette[picture[sy * kW + sx]];
        ASSERT_EQ(screen[(place.row * 20 + y) * 400 + place.column * 10 + x], want)
            << x << "," << y;
      }
    }
  };
  std::string out;
  sixel->Encode(picture.data(), palette, size, out);
  PaintSixels(out, 10, 20, 400, screen);
  expectPicture();
  // Nothing outside the picture's pixels.
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 400; ++x) {
      const bool inside = x >= place.column * 10 && x < place.column * 10 + place.width &&
                          y >= place.row * 20 && y < place.row * 20 + place.height;
      if (!inside) {
        ASSERT_EQ(screen[y * 400 + x], 0xFFFFFFFFU) << x << "," << y;
      }
    }
  }

  // One source row changed: one image, over the row of cells that shows it.
  for (int x = 0; x < kW; ++x) picture[100 * kW + x] = 200;
  out.clear();
  sixel->Encode(picture.data(), palette, size, out);
  EXPECT_EQ(Count(out, "\x1bP"), 1U);
  // The first pixel row showing source row 100, and its row of cells.
  int first = 0;
  while ((2 * first + 1) * kH / (2 * place.height) < 100) ++first;
  const int showRow = first / 20;
  EXPECT_EQ(out.substr(0, out.find("\x1bP")), "\x1b[" + std::to_string(place.row + showRow + 1) +
                                                  ";" + std::to_string(place.column + 1) + "H");
  PaintSixels(out, 10, 20, 400, screen);
  expectPicture();
  out.clear();
  sixel->Encode(picture.data(), palette, size, out);
  EXPECT_EQ(out, "");

  // One pixel: one image of the cells over it, a cell or two wide.
  picture[50 * kW + 200] = 201;
  sixel->Encode(picture.data(), palette, size, out);
  EXPECT_EQ(Count(out, "\x1bP"), 1U);
  int width = 0, height = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + out.find('"'), "\"1;1;%d;%d", &width, &height), 2);
  EXPECT_LE(width, 20);
  EXPECT_LE(height, 40);
  PaintSixels(out, 10, 20, 400, screen);
  expectPicture();
}

TEST(TerminalImages, ItermSendsTheWholePictureWhenItChanges) {
  const std::array<uint32_t, 256> palette = Ramp();
  std::vector<uint8_t> picture(kW * kH, 3);
  auto iterm = MakeEncoder(TerminalImage::kIterm, ColourDepth::kTrue);
  std::string out;
  iterm->Encode(picture.data(), palette, {160, 50, 1280, 800}, out);
  const std::string head = "\x1b[1;15H\x1b]1337;File=inline=1;preserveAspectRatio=0;size=";
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find(";width=131;height=49:"), std::string::npos);
  EXPECT_EQ(out.back(), '\x07');
  const std::string png = Base64Decode(out.substr(out.find(':') + 1));
  EXPECT_EQ(std::to_string(png.size()),
            out.substr(head.size(), out.find(';', head.size()) - head.size()));
  EXPECT_EQ(DecodePng(png).width, kW);
  out.clear();
  iterm->Encode(picture.data(), palette, {160, 50, 1280, 800}, out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace qel
