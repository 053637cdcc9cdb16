// qel import of JPEG, WebP, GIF and BMP: pictures of the test's own, written with each format's
// own encoder (BMP by hand), made into palette images; every pixel of small pictures read back
// in its place; and each format's header declaring a picture too large, refused from the
// header alone.
#include <gif_lib.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qel/import.h"
#include "qel/pictures.h"
#include "tests/support/pictures.h"
#include "tests/support/support.h"

namespace qel::test {
namespace {

using qel_cmd::ImportError;
using qel_cmd::ImportPicture;
using qel_cmd::ImportRequest;
using qel_cmd::PaletteImage;
using qel_cmd::Rgb;

// 96x64: black edges that the centre crop drops, and four quarters of the square between
// them, the lower right one see-through.
constexpr Rgba kQuarters[4] = {
    {200, 30, 30, 255}, {30, 200, 30, 255}, {30, 30, 200, 255}, {0, 0, 0, 0}};

Picture Quarters() {
  Picture p(96, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 16; x < 80; ++x) p.At(x, y) = kQuarters[(y >= 32) * 2 + (x >= 48)];
  }
  return p;
}

std::vector<Rgba> Colours(const Picture& p) {
  std::vector<Rgba> colours;
  for (const Rgba& c : p.pixels) {
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  return colours;
}

int IndexOf(const std::vector<Rgba>& colours, const Rgba& c) {
  return static_cast<int>(std::find(colours.begin(), colours.end(), c) - colours.begin());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The picture as a JPEG, in colour or grey (its red levels), set up further by `setup`
// before it is written (a progression, a scan script).
std::string JpegBytes(const Picture& p,
                      const std::function<void(jpeg_compress_struct&)>& setup = {},
                      bool grey = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &bytes, &size);
  c.image_width = static_cast<JDIMENSION>(p.width);
  c.image_height = static_cast<JDIMENSION>(p.height);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (setup) setup(c);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Rgba& v = p.At(x, y);
      // No alpha in a JPEG: see-through is drawn white.
      const bool clear = v.a == 0;
      if (grey) {
        row[x] = clear ? 255 : v.r;
        continue;
      }
      row[3 * x] = clear ? 255 : v.r;
      row[3 * x + 1] = clear ? 255 : v.g;
      row[3 * x + 2] = clear ? 255 : v.b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string file(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return file;
}

void WriteJpeg(const std::string& path, const Picture& p) { WriteBytes(path, JpegBytes(p)); }

void Progressive(jpeg_compress_struct& c) { jpeg_simple_progression(&c); }

// Each component in a scan of its own, whole: several scans, none of them progressive.
void ComponentAScan(jpeg_compress_struct& c) {
  static jpeg_scan_info scans[3];
  for (int i = 0; i < 3; ++i) scans[i] = {1, {i}, 0, 63, 0, 0};
  c.scan_info = scans;
  c.num_scans = 3;
}

void WriteWebp(const std::string& path, const Picture& p) {
  std::vector<uint8_t> rgba;
  for (const Rgba& c : p.pixels) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(rgba.data(), p.width, p.height, p.width * 4, &out);
  ASSERT_GT(size, 0U);
  WriteBytes(path, std::string(reinterpret_cast<const char*>(out), size));
  WebPFree(out);
}

// Colour 0 of the map see-through when the picture has any, the rows in interlace order when
// asked.
void WriteGif(const std::string& path, const Picture& p, bool interlaced) {
  const std::vector<Rgba> colours = Colours(p);
  ASSERT_LE(colours.size(), 256U);
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (size_t i = 0; i < colours.size(); ++i)
    map->Colors[i] = {colours[i].r, colours[i].g, colours[i].b};
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map);
  const int clear = IndexOf(colours, kQuarters[3]);
  if (clear < static_cast<int>(colours.size())) {
    const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(clear)};
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
  }
  EGifPutImageDesc(gif, 0, 0, p.width, p.height, interlaced, nullptr);
  std::vector<int> order;
  if (interlaced) {
    for (auto [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
      for (int y = first; y < p.height; y += step) order.push_back(y);
    }
  } else {
    for (int y = 0; y < p.height; ++y) order.push_back(y);
  }
  std::vector<GifPixelType> line(static_cast<size_t>(p.width));
  for (int y : order) {
    for (int x = 0; x < p.width; ++x)
      line[x] = static_cast<GifPixelType>(IndexOf(colours, p.At(x, y)));
    EGifPutLine(gif, line.data(), p.width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A Windows bitmap with a 40-byte header, `extra` (bit fields or colours) after it, then the
// pixels as given; a negative height stores the rows top down.
std::string Bitmap(int width, int height, uint32_t bits, uint32_t compression,
                   const std::string& extra, const std::string& pixels, uint32_t colours = 0) {
  const uint32_t at = 14 + 40 + static_cast<uint32_t>(extra.size());
  return "BM" + Le(at + static_cast<uint32_t>(pixels.size()), 4) + Le(0, 4) + Le(at, 4) +
         Le(40, 4) + Le(static_cast<uint32_t>(width), 4) + Le(static_cast<uint32_t>(height), 4) +
         Le(1, 2) + Le(bits, 2) + Le(compression, 4) + Le(static_cast<uint32_t>(pixels.size()), 4) +
         Le(2835, 4) + Le(2835, 4) + Le(colours, 4) + Le(0, 4) + extra + pixels;
}

enum class Bmp { k24, k8, k32Fields, kRle8, kTopDown24 };

// A Windows bitmap as common tools write it: a 40-byte header (bit fields after it), rows
// bottom up and padded to four bytes, or run-length pairs.
std::string BmpBytes(const Picture& p, Bmp kind) {
  const std::vector<Rgba> colours = Colours(p);
  const uint32_t bits = kind == Bmp::k24 || kind == Bmp::kTopDown24 ? 24
                        : kind == Bmp::k32Fields                    ? 32
                                                                    : 8;
  const uint32_t compression = kind == Bmp::k32Fields ? 3 : kind == Bmp::kRle8 ? 1 : 0;
  std::string extra;
  if (bits == 8) {
    for (size_t i = 0; i < 256; ++i) {
      const Rgba c = i < colours.size() ? colours[i] : Rgba{};
      extra +=
          std::string{static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r), '\0'};
    }
  }
  if (kind == Bmp::k32Fields) extra = Le(0x00FF0000, 4) + Le(0x0000FF00, 4) + Le(0x000000FF, 4);
  std::string pixels;
  const uint32_t stride = ((p.width * bits + 31) / 32) * 4;
  for (int i = 0; i < p.height; ++i) {
    const int y = kind == Bmp::kTopDown24 ? i : p.height - 1 - i;
    std::string row;
    if (kind == Bmp::kRle8) {
      for (int x = 0; x < p.width;) {
        int run = 1;
        while (x + run < p.width && run < 255 && p.At(x + run, y) == p.At(x, y)) ++run;
        row += static_cast<char>(run);
        row += static_cast<char>(IndexOf(colours, p.At(x, y)));
        x += run;
      }
      pixels += row + std::string("\0\0", 2);
      continue;
    }
    for (int x = 0; x < p.width; ++x) {
      const Rgba& c = p.At(x, y);
      if (bits == 8) {
        row += static_cast<char>(IndexOf(colours, c));
      } else {
        row += std::string{static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r)};
        if (bits == 32) row += '\0';
      }
    }
    row.resize(stride, '\0');
    pixels += row;
  }
  if (kind == Bmp::kRle8) pixels += std::string("\0\1", 2);
  return Bitmap(p.width, kind == Bmp::kTopDown24 ? -p.height : p.height, bits, compression, extra,
                pixels, bits == 8 ? 256 : 0);
}

// The picture's quarters, as goldbob's 32x32 shows them, within `tolerance` on each level;
// the see-through quarter as entry 0 where the format keeps alpha, else its colour stored.
void ExpectQuarters(const PaletteImage& image, int tolerance, const Rgba& clearAs) {
  ASSERT_EQ(image.side, 32);
  for (int q = 0; q < 4; ++q) {
    SCOPED_TRACE("quarter " + std::to_string(q));
    const int x = q % 2 == 0 ? 8 : 24, y = q < 2 ? 8 : 24;
    const uint8_t entry = image.pixels[static_cast<size_t>(y) * 32 + x];
    const Rgba want = kQuarters[q].a == 0 ? clearAs : kQuarters[q];
    if (want.a == 0) {
      EXPECT_EQ(entry, 0) << "see-through";
      continue;
    }
    ASSERT_NE(entry, 0);
    const Rgb got = image.palette[entry];
    EXPECT_NEAR(got.red, want.r, tolerance);
    EXPECT_NEAR(got.green, want.g, tolerance);
    EXPECT_NEAR(got.blue, want.b, tolerance);
  }
}

struct Format {
  const char* name;
  std::function<void(const std::string&, const Picture&)> write;
  int tolerance;
  Rgba clearAs;  // how the format stores the see-through quarter
};

const Rgba kClear{0, 0, 0, 0};
const Rgba kWhite{255, 255, 255, 255};
const Rgba kBlack{0, 0, 0, 255};

std::vector<Format> Formats() {
  auto bmp = [](Bmp kind) {
    return
        [kind](const std::string& path, const Picture& p) { WriteBytes(path, BmpBytes(p, kind)); };
  };
  return {
      {"JPEG", WriteJpeg, 12, kWhite},
      {"JPEG, progressive",
       [](const std::string& path, const Picture& p) {
         WriteBytes(path, JpegBytes(p, Progressive));
       },
       12, kWhite},
      {"JPEG, a component a scan",
       [](const std::string& path, const Picture& p) {
         WriteBytes(path, JpegBytes(p, ComponentAScan));
       },
       12, kWhite},
      {"WebP", WriteWebp, 0, kClear},
      {"GIF", [](const std::string& path, const Picture& p) { WriteGif(path, p, false); }, 0,
       kClear},
      {"GIF, interlaced",
       [](const std::string& path, const Picture& p) { WriteGif(path, p, true); }, 0, kClear},
      {"BMP, 24 bits", bmp(Bmp::k24), 0, kBlack},
      {"BMP, 24 bits top down", bmp(Bmp::kTopDown24), 0, kBlack},
      {"BMP, 8 bits", bmp(Bmp::k8), 0, kBlack},
      {"BMP, 32 bits in bit fields", bmp(Bmp::k32Fields), 0, kBlack},
      {"BMP, run-length 8 bits", bmp(Bmp::kRle8), 0, kBlack},
  };
}

TEST(ImportFormats, EachFormatGivesTheSamePicture) {
  ImportRequest goldbob;
  goldbob.side = 32;
  goldbob.transparentZero = true;
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    f.write(dir / "in", Quarters());
    ExpectQuarters(ImportPicture(dir / "in", goldbob), f.tolerance, f.clearAs);
  }
}

// ---- every pixel in its place: small pictures read back as the decoder gives them, so that
// a row, a pass or a pixel out of order shows

// What a decoder gives: each row at most once; a row never given stays see-through.
struct Decoded : qel_cmd::PictureRows {
  Picture picture{0, 0};
  std::vector<int> given;
  void Size(uint32_t width, uint32_t height) override {
    picture = Picture(static_cast<int>(width), static_cast<int>(height));
    std::fill(picture.pixels.begin(), picture.pixels.end(), Rgba{0, 0, 0, 0});
    given.assign(height, 0);
  }
  void Row(uint32_t y, const uint8_t* rgba) override {
    ++given.at(y);
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = rgba + 4 * static_cast<size_t>(x);
      picture.At(x, static_cast<int>(y)) = {p[0], p[1], p[2], p[3]};
    }
  }
};

Picture Decode(const std::string& path) {
  Decoded decoded;
  qel_cmd::ReadPicture(path, decoded);
  for (size_t y = 0; y < decoded.given.size(); ++y) {
    EXPECT_LE(decoded.given[y], 1) << "row " << y << " given more than once";
  }
  return decoded.picture;
}

std::string Shown(const Rgba& c) {
  return "{" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
         ", " + std::to_string(c.a) + "}";
}

// The first pixel that differs, and how many do.
::testing::AssertionResult SamePixels(const Picture& got, const Picture& want) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure() << "expected " << want.width << "x" << want.height
                                         << ", got " << got.width << "x" << got.height;
  }
  int wrong = 0;
  std::string first;
  for (int y = 0; y < want.height; ++y) {
    for (int x = 0; x < want.width; ++x) {
      if (got.At(x, y) == want.At(x, y)) continue;
      if (wrong++ == 0) {
        first = "at " + std::to_string(x) + "," + std::to_string(y) + " expected " +
                Shown(want.At(x, y)) + ", got " + Shown(got.At(x, y));
      }
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " pixels differ, the first " << first;
}

// 13x19, every pixel a colour of its own: odd sizes, so that rows need padding, and tall
// enough for all four of an interlaced GIF's passes; 247 colours, so a GIF or an 8-bit BMP
// holds them all.
Picture Distinct() {
  Picture p(13, 19);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      p.At(x, y) = {static_cast<uint8_t>(10 + 18 * x), static_cast<uint8_t>(5 + 13 * y),
                    static_cast<uint8_t>((7 * x + 11 * y) & 0xFF), 255};
    }
  }
  return p;
}

// Frames of one size as an animated, lossless WebP, a tenth of a second each.
void WriteAnimatedWebp(const std::string& path, const std::vector<Picture>& frames) {
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
  ASSERT_NE(encoder, nullptr);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  config.exact = 1;
  int timestamp = 0;
  for (const Picture& frame : frames) {
    std::vector<uint8_t> rgba;
    for (const Rgba& c : frame.pixels) rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = frame.width;
    picture.height = frame.height;
    ASSERT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), frame.width * 4));
    EXPECT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  WriteBytes(path, std::string(reinterpret_cast<const char*>(data.bytes), data.size));
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
}

// Entry i of the small BMPs' colour tables, and the table as a BMP stores it (blue first).
Rgba Entry(int i) {
  return {static_cast<uint8_t>(20 + 14 * i), static_cast<uint8_t>(250 - 13 * i),
          static_cast<uint8_t>((29 * i) & 0xFF), 255};
}

std::string ColourTable(int count) {
  std::string table;
  for (int i = 0; i < count; ++i) {
    const Rgba c = Entry(i);
    table +=
        std::string{static_cast<char>(c.b), static_cast<char>(c.g), static_cast<char>(c.r), '\0'};
  }
  return table;
}

// The picture of `rows` (top to bottom) of colour table entries.
Picture OfEntries(const std::vector<std::vector<int>>& rows) {
  Picture p(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) p.At(x, y) = Entry(rows[y][x]);
  }
  return p;
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// A level of `bits` bits as 8: the nearest of 0..255 to its share of the full level.
uint8_t Widened(uint32_t level, int bits) {
  return static_cast<uint8_t>(std::lround(level * 255.0 / ((1U << bits) - 1)));
}

// 16-bit pixels (little-endian) as rows of a BMP, bottom row first, each padded to 4 bytes;
// the picture they show when read with `red`, `green` and `blue` bits, top bits first.
struct Words {
  std::string bytes;
  Picture picture{0, 0};
};
Words SixteenBits(const std::vector<std::vector<uint32_t>>& rows, int red, int green, int blue) {
  Words w;
  w.picture = Picture(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = w.picture.height - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < w.picture.width; ++x) {
      const uint32_t v = rows[y][x];
      row += Le(v, 2);
      w.picture.At(x, y) = {Widened((v >> (green + blue)) & ((1U << red) - 1), red),
                            Widened((v >> blue) & ((1U << green) - 1), green),
                            Widened(v & ((1U << blue) - 1), blue), 255};
    }
    row.resize((row.size() + 3) / 4 * 4, '\0');
    w.bytes += row;
  }
  return w;
}

// Each format's way of storing rows and pixels, read back pixel for pixel.
TEST(ImportFormats, EveryPixelInItsPlace) {
  const Picture distinct = Distinct();
  Picture black(distinct.width, distinct.height);
  std::fill(black.pixels.begin(), black.pixels.end(), Rgba{0, 0, 0, 255});
  // Run-length, 8 bits, bottom row first: runs, stretches stored as they are (one of an odd
  // length, padded to 16 bits, and one of an even length, not), line ends, a jump right and
  // up over a whole row, and the end of the picture: what nothing reached is entry 0.
  const std::string rle8 = Bytes({4, 1, 0, 3, 2, 3, 4, 0,  0, 0,          // 1 1 1 1 2 3 4
                                  0, 4, 5, 6, 7, 8, 0, 3,  9, 10, 11, 0,  // 5 ... 11
                                  0, 0, 0, 2, 3, 1, 1, 12, 0, 1});        // jump, then 12
  const Picture rle8Shows = OfEntries({{0, 0, 0, 12, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0, 0},
                                       {5, 6, 7, 8, 9, 10, 11},
                                       {1, 1, 1, 1, 2, 3, 4}});
  // Run-length, 4 bits: a run alternates the two entries of its byte, the high one first; a
  // stretch of five entries (three bytes) is padded to 16 bits, one of four (two) is not.
  const std::string rle4 = Bytes({0, 5, 0x12, 0x34, 0x50, 0, 2, 0x67, 0, 0,  // 1 ... 7
                                  0, 4, 0x56, 0x78, 3, 0x9A, 0, 1});         // 5 ... 10 9
  const Picture rle4Shows = OfEntries({{5, 6, 7, 8, 9, 10, 9}, {1, 2, 3, 4, 5, 6, 7}});
  // 16 bits a pixel without bit fields: five bits each, the top bit unused.
  const Words rgb555 = SixteenBits(
      {{0x7FFF, 0x0421, 0x3DEF, 0x0200, 0x0010}, {0x7C00, 0x03E0, 0x001F, 0x8000 | 0x4210, 0x0000}},
      5, 5, 5);
  // Bit fields of 5, 6 and 5 bits: every level of each, which must widen to the nearest
  // 8-bit level.
  std::vector<uint32_t> everyLevel;
  for (uint32_t x = 0; x < 64; ++x)
    everyLevel.push_back(((x & 31) << 11) | (x << 5) | (31 - (x & 31)));
  const Words rgb565 = SixteenBits({everyLevel}, 5, 6, 5);
  const std::string masks565 = Le(0xF800, 4) + Le(0x07E0, 4) + Le(0x001F, 4);
  // Bit fields of 10 bits each in 32.
  Picture tenBits(4, 1);
  std::string tenBitPixels;
  for (int x = 0; x < 4; ++x) {
    const uint32_t level = std::array<uint32_t, 4>{0, 1, 512, 1023}[x];
    tenBitPixels += Le((level << 20) | ((1023 - level) << 10) | (level / 2), 4);
    tenBits.At(x, 0) = {Widened(level, 10), Widened(1023 - level, 10), Widened(level / 2, 10), 255};
  }
  const std::string masks101010 = Le(0x3FF00000, 4) + Le(0x000FFC00, 4) + Le(0x000003FF, 4);
  const struct {
    const char* why;
    std::function<void(const std::string&)> write;
    Picture shows;
  } cases[] = {
      {"WebP", [&](const std::string& path) { WriteWebp(path, distinct); }, distinct},
      {"WebP, animated: its first frame",
       [&](const std::string& path) {
         WriteAnimatedWebp(path, {distinct, black});
       },
       distinct},
      {"GIF", [&](const std::string& path) { WriteGif(path, distinct, false); }, distinct},
      {"GIF, interlaced: its four passes",
       [&](const std::string& path) { WriteGif(path, distinct, true); }, distinct},
      {"BMP, 24 bits",
       [&](const std::string& path) { WriteBytes(path, BmpBytes(distinct, Bmp::k24)); }, distinct},
      {"BMP, 24 bits top down",
       [&](const std::string& path) { WriteBytes(path, BmpBytes(distinct, Bmp::kTopDown24)); },
       distinct},
      {"BMP, 8 bits",
       [&](const std::string& path) { WriteBytes(path, BmpBytes(distinct, Bmp::k8)); }, distinct},
      {"BMP, 32 bits in bit fields",
       [&](const std::string& path) { WriteBytes(path, BmpBytes(distinct, Bmp::k32Fields)); },
       distinct},
      {"BMP, run-length 8 bits in runs",
       [&](const std::string& path) { WriteBytes(path, BmpBytes(distinct, Bmp::kRle8)); },
       distinct},
      {"BMP, run-length 8 bits",
       [&](const std::string& path) {
         WriteBytes(path, Bitmap(7, 4, 8, 1, ColourTable(13), rle8, 13));
       },
       rle8Shows},
      {"BMP, run-length 4 bits",
       [&](const std::string& path) {
         WriteBytes(path, Bitmap(7, 2, 4, 2, ColourTable(12), rle4, 12));
       },
       rle4Shows},
      {"BMP, 4 bits, the high half of a byte first",
       [&](const std::string& path) {
         WriteBytes(path, Bitmap(5, 1, 4, 0, ColourTable(16), Bytes({0x12, 0x34, 0x50, 0})));
       },
       OfEntries({{1, 2, 3, 4, 5}})},
      {"BMP, 1 bit, the top bit first",
       [&](const std::string& path) {
         WriteBytes(path, Bitmap(10, 1, 1, 0, ColourTable(2), Bytes({0xB2, 0x40, 0, 0})));
       },
       OfEntries({{1, 0, 1, 1, 0, 0, 1, 0, 0, 1}})},
      {"BMP, 16 bits: five for each level",
       [&](const std::string& path) { WriteBytes(path, Bitmap(5, 2, 16, 0, "", rgb555.bytes)); },
       rgb555.picture},
      {"BMP, 16 bits in bit fields of 5, 6 and 5",
       [&](const std::string& path) {
         WriteBytes(path, Bitmap(64, 1, 16, 3, masks565, rgb565.bytes));
       },
       rgb565.picture},
      {"BMP, 32 bits in bit fields of 10",
       [&](const std::string& path) {
         WriteBytes(path, Bitmap(4, 1, 32, 3, masks101010, tenBitPixels));
       },
       tenBits},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    c.write(dir / "in");
    try {
      EXPECT_TRUE(SamePixels(Decode(dir / "in"), c.shows));
    } catch (const ImportError& e) {
      ADD_FAILURE() << e.what();
    }
  }
}

// CMYK JPEGs hold inks, which qel reads as light: Adobe's (and YCCK, which only Adobe's
// writes) store each ink inverted, others as it is. Stripes 16 pixels wide, so that the
// subsampled colour of YCCK stays within its stripe.
TEST(ImportFormats, CmykJpegInksBecomeTheirColours) {
  const struct {
    std::array<int, 4> inks;  // cyan, magenta, yellow, black
    Rgba shows;
  } stripes[] = {
      {{0, 255, 255, 0}, {255, 0, 0, 255}},      {{255, 0, 255, 0}, {0, 255, 0, 255}},
      {{255, 255, 0, 0}, {0, 0, 255, 255}},      {{0, 0, 0, 128}, {127, 127, 127, 255}},
      {{64, 128, 192, 32}, {167, 111, 55, 255}}, {{0, 0, 0, 0}, {255, 255, 255, 255}},
  };
  const int width = 16 * static_cast<int>(std::size(stripes)), height = 16;
  const struct {
    const char* why;
    J_COLOR_SPACE stored;
    bool adobe;
  } kinds[] = {
      {"Adobe's CMYK", JCS_CMYK, true}, {"plain CMYK", JCS_CMYK, false}, {"YCCK", JCS_YCCK, true}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.why);
    TempDir dir;
    FILE* file = std::fopen((dir / "in.jpg").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct c{};
    jpeg_error_mgr error{};
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, file);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, kind.stored);
    c.write_Adobe_marker = kind.adobe ? TRUE : FALSE;
    jpeg_set_quality(&c, 100, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
      for (int i = 0; i < 4; ++i) {
        const int ink = stripes[x / 16].inks[i];
        row[4 * x + i] = static_cast<uint8_t>(kind.adobe ? 255 - ink : ink);
      }
    }
    for (int y = 0; y < height; ++y) {
      JSAMPROW rows[1] = {row.data()};
      jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(file);
    const Picture got = Decode(dir / "in.jpg");
    ASSERT_EQ(got.width, width);
    for (size_t i = 0; i < std::size(stripes); ++i) {
      const Rgba p = got.At(16 * static_cast<int>(i) + 8, 8), want = stripes[i].shows;
      SCOPED_TRACE("stripe " + std::to_string(i) + ": got " + Shown(p));
      EXPECT_NEAR(p.r, want.r, 4);
      EXPECT_NEAR(p.g, want.g, 4);
      EXPECT_NEAR(p.b, want.b, 4);
      EXPECT_EQ(p.a, 255);
    }
  }
}

// A file cut short fails as damaged, whatever its format, and names the file.
TEST(ImportFormats, CutShortIsDamaged) {
  for (const Format& f : Formats()) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    f.write(dir / "whole", Quarters());
    const std::string whole = ReadFile(dir / "whole");
    WriteBytes(dir / "cut", whole.substr(0, whole.size() / 2));
    try {
      ImportPicture(dir / "cut", ImportRequest{});
      ADD_FAILURE() << "expected an error";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(dir / "cut"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(" is a damaged "), std::string::npos) << e.what();
    }
  }
}

// A JPEG's parts in order: each marker segment, a start of scan with the scan's data after it.
std::vector<std::string> JpegParts(const std::string& jpeg) {
  std::vector<std::string> parts{jpeg.substr(0, 2)};
  auto byte = [&](size_t i) { return static_cast<uint8_t>(jpeg[i]); };
  size_t at = 2;
  while (at + 4 <= jpeg.size() && byte(at + 1) != 0xD9) {
    size_t end = at + 2 + (size_t{byte(at + 2)} << 8 | byte(at + 3));
    if (byte(at + 1) == 0xDA) {
      // Up to the next marker: not a stuffed 0xFF, not a restart.
      while (end + 1 < jpeg.size() &&
             (byte(end) != 0xFF || byte(end + 1) == 0 || (byte(end + 1) & 0xF8) == 0xD0)) {
        ++end;
      }
    }
    parts.push_back(jpeg.substr(at, end - at));
    at = end;
  }
  parts.push_back(jpeg.substr(at));
  return parts;
}

std::vector<size_t> Scans(const std::vector<std::string>& parts) {
  std::vector<size_t> scans;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].starts_with("\xFF\xDA")) scans.push_back(i);
  }
  return scans;
}

std::string Joined(const std::vector<std::string>& parts, size_t from, size_t to) {
  std::string joined;
  for (size_t i = from; i < to; ++i) joined += parts[i];
  return joined;
}

const std::string kEndMarker = "\xFF\xD9";

// The file up to the end of its scan `n` (from 1), then its end marker.
std::string CutAfterScan(const std::string& jpeg, size_t n) {
  const std::vector<std::string> parts = JpegParts(jpeg);
  return Joined(parts, 0, Scans(parts).at(n - 1) + 1) + kEndMarker;
}

// The file up to the middle of its first scan's data.
std::string CutInScan(const std::string& jpeg) {
  const std::vector<std::string> parts = JpegParts(jpeg);
  const size_t scan = Scans(parts).at(0);
  return Joined(parts, 0, scan) + parts[scan].substr(0, parts[scan].size() / 2);
}

// The file with its second scan, and the tables between it and the first, again `times` times
// before its end marker.
std::string SecondScanAgain(const std::string& jpeg, int times) {
  const std::vector<std::string> parts = JpegParts(jpeg);
  const std::vector<size_t> scans = Scans(parts);
  std::string again;
  for (int i = 0; i < times; ++i) again += Joined(parts, scans.at(0) + 1, scans.at(1) + 1);
  return Joined(parts, 0, parts.size() - 1) + again + kEndMarker;
}

// A grey picture's progression coefficient by coefficient: its DC, then each AC coefficient
// alone, whole or (`halves`) in two passes of successive approximation.
std::function<void(jpeg_compress_struct&)> CoefficientByCoefficient(bool halves) {
  return [halves](jpeg_compress_struct& c) {
    static std::vector<jpeg_scan_info> scans;
    scans = {{1, {0}, 0, 0, 0, 0}};
    for (int pass = 0; pass < (halves ? 2 : 1); ++pass) {
      for (int k = 1; k < 64; ++k) {
        scans.push_back({1, {0}, k, k, halves ? pass : 0, halves ? 1 - pass : 0});
      }
    }
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  };
}

// A JPEG is read whole or refused: libjpeg's warnings (it goes on over damage, making up what
// is missing) refuse it, a file that ends before its last scan is refused whatever its last
// bytes, and a progression is limited in scans, each a pass over the whole picture.
TEST(ImportFormats, AJpegIsReadWholeOrRefused) {
  const Picture picture = Quarters();
  const std::string baseline = JpegBytes(picture), progressive = JpegBytes(picture, Progressive),
                    componentAScan = JpegBytes(picture, ComponentAScan);
  const std::string longest = JpegBytes(picture, CoefficientByCoefficient(false), true),
                    tooLong = JpegBytes(picture, CoefficientByCoefficient(true), true);
  ASSERT_EQ(Scans(JpegParts(longest)).size(), 64U);
  ASSERT_EQ(Scans(JpegParts(tooLong)).size(), 127U);
  std::string junk = baseline;
  junk.insert(JpegParts(baseline)[0].size() + JpegParts(baseline)[1].size(), "xx");
  const struct {
    const char* why;
    std::string bytes;
    const char* said;  // nothing: read
  } cases[] = {
      {"cut in its scan, then an end marker", CutInScan(baseline) + kEndMarker,
       "is a damaged JPEG picture (Corrupt JPEG data: premature end of data segment)"},
      {"progressive, cut after its third scan, then an end marker", CutAfterScan(progressive, 3),
       "is a damaged JPEG picture: it ends before its last scan"},
      {"a component a scan, cut after the first, then an end marker",
       CutAfterScan(componentAScan, 1), "is a damaged JPEG picture: it ends before its last scan"},
      {"progressive, its second scan again and again", SecondScanAgain(progressive, 3),
       "is a damaged JPEG picture (Inconsistent progression sequence"},
      {"bytes before a marker", junk, "is a damaged JPEG picture (Corrupt JPEG data: 2 extraneous"},
      {"a progression of 127 scans", tooLong,
       "is a damaged JPEG picture (it has more than 100 scans)"},
      {"a progression of 64 scans", longest, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    WriteBytes(dir / "in.jpg", c.bytes);
    try {
      ImportPicture(dir / "in.jpg", ImportRequest{});
      EXPECT_EQ(c.said, nullptr) << "expected an error";
    } catch (const ImportError& e) {
      if (c.said == nullptr) {
        ADD_FAILURE() << e.what();
        continue;
      }
      EXPECT_NE(std::string(e.what()).find(dir / "in.jpg"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
}

// A header that declares a huge picture is refused from the header alone: each of these
// files is a few hundred bytes, and what it declares would take gigabytes.
TEST(ImportFormats, ADeclaredHugePictureIsRefusedBeforeItsPixels) {
  TempDir dir;
  const Picture small = Quarters();
  WriteJpeg(dir / "small.jpg", small);
  WriteWebp(dir / "small.webp", small);
  WriteGif(dir / "small.gif", small, false);
  const std::string jpeg = ReadFile(dir / "small.jpg"), webp = ReadFile(dir / "small.webp"),
                    gif = ReadFile(dir / "small.gif"), bmp = BmpBytes(small, Bmp::k24);
  auto patched = [](std::string bytes, size_t at, const std::string& with) {
    return bytes.replace(at, with.size(), with);
  };
  // The frame's size in a JPEG's start-of-frame segment, big-endian.
  const size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  const std::string progressive = JpegBytes(small, Progressive);
  const size_t progressiveFrame = progressive.find("\xFF\xC2");
  ASSERT_NE(progressiveFrame, std::string::npos);
  // A GIF's first frame: its descriptor at the canvas's corner, its width and height after.
  const size_t gifFrame = gif.find(std::string("\x2C\0\0\0\0", 5));
  ASSERT_NE(gifFrame, std::string::npos);
  // A lossless WebP's size: 14 bits each, less one, after its signature byte.
  const uint32_t bits = (16384 - 1) | ((16384 - 1) << 14) | (1U << 28);
  ASSERT_EQ(webp.substr(12, 4), "VP8L");
  const struct {
    const char* why;
    std::string bytes;
    const char* said;
  } cases[] = {
      {"JPEG, 60000x50000", patched(jpeg, frame + 5, "\xC3\x50\xEA\x60"), "is 60000x50000 pixels"},
      {"WebP, 16384x16384, held whole", patched(webp, 21, Le(bits, 4)),
       "is a WebP of 16384x16384 pixels; qel import takes at most 67108864"},
      {"JPEG, progressive, 16384x16384, held whole",
       patched(progressive, progressiveFrame + 5, std::string("\x40\0\x40\0", 4)),
       "is a progressive JPEG of 16384x16384 pixels; qel import takes at most 67108864"},
      {"GIF, 65535x65535", patched(gif, 6, "\xFF\xFF\xFF\xFF"), "is 65535x65535 pixels"},
      {"GIF, a frame of 16385x64 on a canvas of 96x64", patched(gif, gifFrame + 5, Le(16385, 2)),
       "'s first frame is 16385x64 pixels; qel import takes at most 16384"},
      {"BMP, 1000000x1000000", patched(bmp, 18, Le(1000000, 4) + Le(1000000, 4)),
       "is 1000000x1000000 pixels"},
      {"BMP, 1000000 rows top down", patched(bmp, 22, Le(static_cast<uint32_t>(-1000000), 4)),
       "is 96x1000000 pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_LT(c.bytes.size(), 20000U);
    WriteBytes(dir / "huge", c.bytes);
    try {
      ImportPicture(dir / "huge", ImportRequest{});
      ADD_FAILURE() << "expected an error";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
}

TEST(ImportFormats, OtherFilesAreNamedAsSuch) {
  TempDir dir;
  const struct {
    const char* why;
    std::string bytes;
    const char* said;
  } cases[] = {
      {"text", "hello, world\n", "is not a picture qel import reads (PNG, JPEG, WebP, BMP or GIF)"},
      {"a RIFF that is not WebP", std::string("RIFF\x10\0\0\0WAVEfmt ", 16),
       "is not a picture qel import reads"},
      {"a BMP compressed as JPEG", BmpBytes(Quarters(), Bmp::k24).replace(30, 4, Le(4, 4)),
       "of a compression qel import does not read"},
      {"a GIF with no frame", "GIF89a" + Le(4, 2) + Le(4, 2) + std::string("\0\0\0;", 4),
       "is a GIF with no picture in it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteBytes(dir / "in", c.bytes);
    try {
      ImportPicture(dir / "in", ImportRequest{});
      ADD_FAILURE() << "expected an error";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace qel::test
