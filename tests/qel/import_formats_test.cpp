// qel import of JPEG, WebP, GIF and BMP: pictures of the test's own, written with each format's
// own encoder (BMP by hand), made into palette images; and each format's header declaring a
// picture too large, refused from the header alone.
#include <gif_lib.h>
#include <webp/encode.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "qel/import.h"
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

void WriteJpeg(const std::string& path, const Picture& p) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = static_cast<JDIMENSION>(p.width);
  c.image_height = static_cast<JDIMENSION>(p.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Rgba& v = p.At(x, y);
      // No alpha in a JPEG: see-through is drawn white.
      const bool clear = v.a == 0;
      row[3 * x] = clear ? 255 : v.r;
      row[3 * x + 1] = clear ? 255 : v.g;
      row[3 * x + 2] = clear ? 255 : v.b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(file);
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
  const uint32_t at = 14 + 40 + static_cast<uint32_t>(extra.size());
  const int32_t height = kind == Bmp::kTopDown24 ? -p.height : p.height;
  return "BM" + Le(at + static_cast<uint32_t>(pixels.size()), 4) + Le(0, 4) + Le(at, 4) +
         Le(40, 4) + Le(static_cast<uint32_t>(p.width), 4) + Le(static_cast<uint32_t>(height), 4) +
         Le(1, 2) + Le(bits, 2) + Le(compression, 4) + Le(static_cast<uint32_t>(pixels.size()), 4) +
         Le(2835, 4) + Le(2835, 4) + Le(bits == 8 ? 256 : 0, 4) + Le(0, 4) + extra + pixels;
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
      {"GIF, 65535x65535", patched(gif, 6, "\xFF\xFF\xFF\xFF"), "is 65535x65535 pixels"},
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
