// The terminal display's image protocols without a terminal: the PNG decodes to the exact
// picture, kitty's image is placed once and then changed in place by its changed rectangle,
// sixel paints exactly the scaled picture and sends only the rows of cells that changed.
#include "displays/terminal/terminal_images.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "goldbob/goldbob.h"
#include "machine/palette.h"
#include "tests/support/support.h"
#include "zoom/zoom.h"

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
      // 8x16 cells, 49 rows free: 784 pixels tall, 1045 wide, over 131 columns from column 14.
      {{160, 50, 1280, 800}, {14, 0, 131, 49, 1045, 784, 8, 16, true}},
      // No pixel size: counted as 8x16, the picture stretched over the nearest whole cells.
      {{160, 50, 0, 0}, {14, 0, 131, 49, 1045, 784, 8, 16, false}},
      // Wide and low: the height decides; tall and narrow: the width, centred down.
      {{200, 20, 2000, 400}, {74, 0, 51, 19, 506, 380, 10, 20, true}},
      {{40, 60, 400, 1200}, {0, 22, 40, 15, 400, 300, 10, 20, true}},
      // 750 rows of 22-pixel cells reach into a 35th row of cells, which is the picture's
      // too; counted in whole cells it would be 34 (748 rows).
      {{100, 60, 1000, 1320}, {0, 12, 100, 35, 1000, 750, 10, 22, true}},
      {{100, 60, 0, 0}, {0, 10, 100, 38, 800, 600, 8, 16, false}},
      {{1, 2, 0, 0}, {0, 0, 1, 1, 8, 6, 8, 16, false}},
      {{80, 1, 0, 0}, {}},  // no row to spare
      // The largest terminal there can be: 4096x3072 pixels in its middle.
      {{65535, 65535, 0, 0}, {32511, 32671, 512, 192, 4096, 3072, 8, 16, false}},
  };
  for (const auto& c : cases) {
    const ImagePlace place = PlaceImage(c.size);
    EXPECT_EQ(place, c.place) << c.size.columns << "x" << c.size.rows;
    // 4:3 within a pixel, and inside the cells it covers.
    EXPECT_LT(std::abs(3 * place.width - 4 * place.height), 4) << c.size.columns;
    if (c.place.exact) {
      EXPECT_LE(place.width, place.columns * place.cellWidth);
      EXPECT_LE(place.height, place.rows * place.cellHeight);
      EXPECT_LT(place.rows, c.size.rows) << "the last row stays free";
    }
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
  // A terminal that does not say its pixel size: kitty scales the picture over its cells.
  const TerminalSize size{160, 50, 0, 0};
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
  kitty->Encode(picture.data(), other, {100, 40, 0, 0}, out);
  commands = KittyCommands(out);
  ASSERT_EQ(commands.size(), 2U);
  EXPECT_EQ(commands[0].keys, "a=d,d=I,i=1,q=2") << "the old image goes first";
  EXPECT_EQ(commands[1].keys.substr(0, 4), "a=T,");
}

// A terminal's pixels as sixel paints them, VT340 fashion: each pixel keeps the colour
// register it was painted with, and the registers are shared by every image, so that
// redefining one repaints every pixel of it. Where an image's background select (P2) is not
// 1, its clear bits show the background, painted over what was there.
struct SixelScreen {
  static constexpr int kNever = -1, kBackground = -2;
  SixelScreen(int w, int h) : width(w), pixels(static_cast<size_t>(w) * h, kNever) {}
  uint32_t At(int x, int y) const {
    const int r = pixels.at(static_cast<size_t>(y) * width + x);
    return r == kNever ? 0xFFFFFFFF : r == kBackground ? 0x0BAC0B : registers.at(r);
  }
  int width;
  std::vector<int> pixels;
  std::array<uint32_t, 256> registers{};
};

// A level as a sixel colour register holds it (in percent) and the painter shows it.
uint32_t ThroughSixel(uint32_t rgb) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const uint32_t percent = (((rgb >> shift) & 255) * 100 + 127) / 255;
    out |= ((percent * 255 + 50) / 100) << shift;
  }
  return out;
}

// The number at `at` in `bytes` (0 when there is none), `at` moved past it.
int Number(const std::string& bytes, size_t& at) {
  int n = 0;
  for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at)
    n = n * 10 + bytes[at] - '0';
  return n;
}

// Paints the sixel images in `bytes` onto `screen` (width pixels a row, cells of cellWidth x
// cellHeight), each at the cell of the cursor move before it, as a VT340 does: each band six
// rows deep, and where P2 is not 1 the bits left clear in a band painted in the background.
void PaintSixels(const std::string& bytes, int cellWidth, int cellHeight, SixelScreen& shown) {
  std::array<uint32_t, 256>& registers = shown.registers;
  std::vector<int>& screen = shown.pixels;
  const int width = shown.width;
  size_t at = 0;
  int cursorRow = 1, cursorColumn = 1;
  while (at < bytes.size()) {
    if (bytes.compare(at, 2, "\x1b[") == 0) {
      at += 2;
      const int row = Number(bytes, at);
      int column = 1;
      if (bytes[at] == ';') column = Number(bytes, ++at);
      if (bytes[at] == 'H') {
        cursorRow = std::max(row, 1);
        cursorColumn = std::max(column, 1);
      }
      ++at;
      continue;
    }
    if (bytes.compare(at, 2, "\x1bP") != 0) {
      ++at;
      continue;
    }
    at += 2;
    Number(bytes, at);  // P1
    const int p2 = bytes[at] == ';' ? Number(bytes, ++at) : 0;
    at = bytes.find('q', at) + 1;
    int rasterWidth = 0;
    if (bytes[at] == '"') {  // "1;1;width;height
      at += 1;
      for (int i = 0; i < 4; ++i) {
        const int n = Number(bytes, at);
        if (i == 2) rasterWidth = n;
        if (bytes[at] == ';') ++at;
      }
    }
    const int left = (cursorColumn - 1) * cellWidth;
    int x = left, y = (cursorRow - 1) * cellHeight, colour = 0;
    std::vector<bool> set(static_cast<size_t>(rasterWidth) * 6);
    auto bandEnd = [&] {
      for (int j = 0; j < 6 && p2 != 1; ++j) {
        for (int i = 0; i < rasterWidth; ++i) {
          const size_t pixel = static_cast<size_t>(y + j) * width + left + i;
          if (!set[j * rasterWidth + i] && pixel < screen.size()) {
            screen[pixel] = SixelScreen::kBackground;
          }
        }
      }
      std::fill(set.begin(), set.end(), false);
    };
    auto put = [&](char c, int n) {
      const int bits = c - '?';
      for (int i = 0; i < n; ++i, ++x) {
        for (int j = 0; j < 6; ++j) {
          if ((bits >> j & 1) == 0) continue;
          screen.at(static_cast<size_t>(y + j) * width + x) = colour;
          set[j * rasterWidth + x - left] = true;
        }
      }
    };
    while (bytes.compare(at, 2, "\x1b\\") != 0) {
      const char c = bytes[at];
      if (c == '#') {
        colour = Number(bytes, ++at);
        if (bytes[at] == ';') {  // a register's colour: ;2;R;G;B in percent
          int v[4] = {};
          for (int& part : v) part = Number(bytes, ++at);
          registers.at(colour) = static_cast<uint32_t>((v[1] * 255 + 50) / 100) << 16 |
                                 static_cast<uint32_t>((v[2] * 255 + 50) / 100) << 8 |
                                 static_cast<uint32_t>((v[3] * 255 + 50) / 100);
        }
      } else if (c == '!') {
        const int n = Number(bytes, ++at);
        put(bytes[at++], n);
      } else if (c == '$') {
        x = left;
        ++at;
      } else if (c == '-') {
        bandEnd();
        x = left;
        y += 6;
        ++at;
      } else {
        put(c, 1);
        ++at;
      }
    }
    bandEnd();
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
  SixelScreen screen(400, 320);
  auto expectPicture = [&] {
    for (int y = 0; y < place.height; ++y) {
      for (int x = 0; x < place.width; ++x) {
        const int sy = (2 * y + 1) * kH / (2 * place.height),
                  sx = (2 * x + 1) * kW / (2 * place.width);
        const uint32_t want = palette[picture[sy * kW + sx]];
        ASSERT_EQ(screen.At(place.column * 10 + x, place.row * 20 + y), want) << x << "," << y;
      }
    }
  };
  std::string out;
  sixel->Encode(picture.data(), palette, size, out);
  PaintSixels(out, 10, 20, screen);
  expectPicture();
  // Nothing outside the picture's pixels.
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 400; ++x) {
      const bool inside = x >= place.column * 10 && x < place.column * 10 + place.width &&
                          y >= place.row * 20 && y < place.row * 20 + place.height;
      if (!inside) {
        ASSERT_EQ(screen.At(x, y), 0xFFFFFFFFU) << x << "," << y;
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
  PaintSixels(out, 10, 20, screen);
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
  PaintSixels(out, 10, 20, screen);
  expectPicture();
}

// A display that sends every frame of a run through the sixel encoder and paints the bytes
// on a model of the terminal's pixels, where every row of the picture must then show the
// frame scaled, the last row as the first.
struct SixelRoundTrip : Display {
  explicit SixelRoundTrip(const TerminalSize& terminal)
      : size(terminal),
        place(PlaceImage(terminal)),
        sixel(MakeEncoder(TerminalImage::kSixel, ColourDepth::kTrue)),
        screen(terminal.width, terminal.height) {}
  void Show(const Machine& m) override {
    if (m.mode != 0x13 || failed) return;
    const std::array<uint32_t, 256> palette = Rgb8Palette(m.dac);
    out.clear();
    sixel->Encode(m.Picture(), palette, size, out);
    PaintSixels(out, place.cellWidth, place.cellHeight, screen);
    ++frames;
    std::array<uint32_t, 256> want{};
    for (int c = 0; c < 256; ++c) want[c] = ThroughSixel(palette[c]);
    std::vector<int> columns(static_cast<size_t>(place.width));
    for (int x = 0; x < place.width; ++x) columns[x] = (2 * x + 1) * kW / (2 * place.width);
    for (int y = 0; y < place.height && !failed; ++y) {
      const int top = place.row * place.cellHeight, left = place.column * place.cellWidth;
      const uint8_t* source = m.Picture() + (2 * y + 1) * kH / (2 * place.height) * kW;
      for (int x = 0; x < place.width; ++x) {
        if (screen.At(left + x, top + y) != want[source[columns[x]]]) {
          ADD_FAILURE() << "frame " << frames << ": pixel " << x << "," << y << " of "
                        << place.width << "x" << place.height;
          failed = true;
          break;
        }
      }
    }
  }
  TerminalSize size;
  ImagePlace place;
  std::unique_ptr<PictureEncoder> sixel;
  SixelScreen screen;
  std::string out;
  int frames = 0;
  bool failed = false;
};

TEST(TerminalImages, SixelDrawsEveryRowOfEveryFrame) {
  test::InDir in(QEL_BIN_DIR);  // the data files the build made
  const struct {
    const char* name;
    TerminalSize size;
    ProgramMain main;
    ScriptedKey end;
  } cases[] = {
      // 750 rows over cells 22 pixels tall: the last row of cells holds 2 of them.
      {"goldbob in 100x60 cells of 10x22",
       {100, 60, 1000, 1320},
       goldbob::Main,
       {ScriptedKey::Kind::kKey, 120}},
      {"zoom in 100x60 cells of 10x22",
       {100, 60, 1000, 1320},
       zoom::Main,
       {ScriptedKey::Kind::kEsc, 60}},
      // At the cap, 3072 rows over cells 22 pixels tall.
      {"goldbob at the cap", {410, 141, 4100, 3102}, goldbob::Main, {ScriptedKey::Kind::kKey, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine& m = ResetMachine();
    m.seed = 5;
    auto display = std::make_unique<SixelRoundTrip>(c.size);
    SixelRoundTrip& shown = *display;
    HostFrontend frontend(std::move(display), nullptr, 0);
    frontend.Script({c.end});
    m.frontend = &frontend;
    try {
      c.main();
    } catch (const Halt& halt) {
      ADD_FAILURE() << "the program stopped: " << halt.report;
    }
    m.frontend = nullptr;
    EXPECT_GT(shown.frames, 5);
    EXPECT_EQ(shown.place.height % shown.place.cellHeight == 0, false) << "a row cut by a cell";
  }
}

// The alpha of each palette entry of a PNG, from its tRNS chunk (opaque where it has none).
std::vector<int> PngAlpha(const std::string& png, size_t colours) {
  std::vector<int> alpha(colours, 255);
  const size_t at = png.find("tRNS");
  if (at == std::string::npos) return alpha;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(png[i]); };
  const size_t length = b(at - 4) << 24 | b(at - 3) << 16 | b(at - 2) << 8 | b(at - 1);
  for (size_t i = 0; i < length && i < colours; ++i) alpha[i] = b(at + 4 + i);
  return alpha;
}

// Where the terminal says its pixel size, kitty's PNG is the picture with see-through pixels
// around it in the shape of the cells it is scaled over, so that it shows at 4:3 within a
// pixel, and a pixel or two at most smaller than it could be; an edit in place lands on the
// picture inside the padding.
TEST(TerminalImages, KittyShowsThePictureAtFourToThreeWithinAPixel) {
  const std::array<uint32_t, 256> palette = Ramp();
  std::vector<uint8_t> picture(kW * kH);
  for (int i = 0; i < kW * kH; ++i) picture[i] = static_cast<uint8_t>((i % kW / 3 + i / kW) % 200);
  const TerminalSize sizes[] = {{160, 50, 1280, 800},     // 8x16
                                {100, 60, 1000, 1320},    // 10x22
                                {80, 24, 720, 432},       // 9x18
                                {410, 141, 4100, 3102}};  // at the cap
  for (const TerminalSize& size : sizes) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    const ImagePlace place = PlaceImage(size);
    auto kitty = MakeEncoder(TerminalImage::kKitty, ColourDepth::kTrue);
    std::string out;
    kitty->Encode(picture.data(), palette, size, out);
    auto commands = KittyCommands(out);
    ASSERT_EQ(commands.size(), 1U);
    int columns = 0, rows = 0;
    ASSERT_EQ(std::sscanf(commands[0].keys.c_str(), "a=T,f=100,i=1,p=1,C=1,q=2,c=%d,r=%d", &columns,
                          &rows),
              2)
        << commands[0].keys;
    const std::string png = Base64Decode(commands[0].payload);
    const test::IndexedImage image = DecodePng(png);
    const std::vector<int> alpha = PngAlpha(png, image.palette.size());
    // The picture inside, pixel for pixel; see-through around it.
    const int left = (image.width - kW) / 2, top = (image.height - kH) / 2;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const uint8_t index = image.pixels[y * image.width + x];
        const bool inside = x >= left && x < left + kW && y >= top && y < top + kH;
        if (!inside) {
          ASSERT_EQ(alpha.at(index), 0) << x << "," << y;
          continue;
        }
        const auto& got = image.palette.at(index);
        ASSERT_EQ(alpha.at(index), 255);
        ASSERT_EQ(uint32_t{got[0]} << 16 | uint32_t{got[1]} << 8 | got[2],
                  palette[picture[(y - top) * kW + x - left]])
            << x << "," << y;
      }
    }
    const double width = 1.0 * kW * columns * place.cellWidth / image.width,
                 height = 1.0 * kH * rows * place.cellHeight / image.height;
    EXPECT_LT(std::abs(3 * width - 4 * height) / 3, 1.0) << width << "x" << height;
    EXPECT_LE(width, place.width + 0.5);
    EXPECT_GT(width, 0.98 * place.width);

    picture[100 * kW + 160] ^= 1;
    out.clear();
    kitty->Encode(picture.data(), palette, size, out);
    commands = KittyCommands(out);
    ASSERT_EQ(commands.size(), 1U);
    EXPECT_EQ(commands[0].keys, "a=f,r=1,i=1,X=1,q=2,f=100,x=" + std::to_string(left + 160) +
                                    ",y=" + std::to_string(top + 100));
    picture[100 * kW + 160] ^= 1;
  }
}

TEST(TerminalImages, ItermSendsTheWholePictureWhenItChanges) {
  const std::array<uint32_t, 256> palette = Ramp();
  std::vector<uint8_t> picture(kW * kH, 3);
  // In pixels where the terminal says its pixel size, else in cells.
  const struct {
    TerminalSize size;
    const char* extent;
  } cases[] = {{{160, 50, 1280, 800}, ";width=1045px;height=784px:"},
               {{160, 50, 0, 0}, ";width=131;height=49:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extent);
    auto iterm = MakeEncoder(TerminalImage::kIterm, ColourDepth::kTrue);
    std::string out;
    iterm->Encode(picture.data(), palette, c.size, out);
    const std::string head = "\x1b[1;15H\x1b]1337;File=inline=1;preserveAspectRatio=0;size=";
    ASSERT_EQ(out.substr(0, head.size()), head);
    EXPECT_NE(out.find(c.extent), std::string::npos);
    EXPECT_EQ(out.back(), '\x07');
    const std::string png = Base64Decode(out.substr(out.find(':') + 1));
    EXPECT_EQ(std::to_string(png.size()),
              out.substr(head.size(), out.find(';', head.size()) - head.size()));
    EXPECT_EQ(DecodePng(png).width, kW);
    out.clear();
    iterm->Encode(picture.data(), palette, c.size, out);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace qel
