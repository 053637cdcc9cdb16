// qel import: PNG pictures of the test's own, written with libpng, made into palette images.
#include <png.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "qel/import.h"
#include "tests/support/pictures.h"
#include "tests/support/support.h"

namespace qel_cmd {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of Rgb;
// among the tests' own names a failed comparison would not use it. The int{} makes a channel print
// as a number, since a byte streams as a character.
void PrintTo(const Rgb& c, std::ostream* out) {
  *out << "{" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue} << "}";
}
}  // namespace qel_cmd

namespace qel::test {
namespace {

using qel_cmd::ImportError;
using qel_cmd::ImportPicture;
using qel_cmd::ImportRequest;
using qel_cmd::PaletteImage;
using qel_cmd::Rgb;

// How the fixture is stored: each takes another way through libpng's transformations.
enum class Stored { kRgb, kRgba, kPalette, kInterlaced, kGrey16 };

// Builds the rows in memory in the byte layout that `stored` needs, then hands them to libpng in
// one go. It returns void because the ASSERT_ macros leave a function with a plain return.
void WritePng(const std::string& path, const Picture& p, Stored stored) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  // The null handlers leave libpng its default error handling, which jumps to png_jmpbuf; that is
  // why the setjmp below must come before the first call that writes.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::vector<uint8_t>> rows(p.height);
  std::vector<png_color> palette;
  std::vector<uint8_t> alphas;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const Rgba& c = p.At(x, y);
      switch (stored) {
        case Stored::kRgb:
        case Stored::kInterlaced: rows[y].insert(rows[y].end(), {c.r, c.g, c.b}); break;
        case Stored::kRgba: rows[y].insert(rows[y].end(), {c.r, c.g, c.b, c.a}); break;
        // PNG puts the high byte of a 16-bit sample first, so the same byte twice gives 256 * v +
        // v: 63 becomes 0x3F3F = 16191, which reduces to 63 again. Only red is stored, so a
        // picture for this form must already be grey.
        case Stored::kGrey16: rows[y].insert(rows[y].end(), {c.r, c.r}); break;  // c.r * 257
        case Stored::kPalette: {
          size_t i = 0;
          // A linear search for an entry equal in colour and in alpha. Alpha is part of the match
          // because tRNS gives each entry one alpha: a colour used at alphas 0, 127, 128 and 255
          // takes four entries. `palette` and `alphas` grow together, so one index serves both.
          while (i < palette.size() && (palette[i].red != c.r || palette[i].green != c.g ||
                                        palette[i].blue != c.b || alphas[i] != c.a)) {
            ++i;
          }
          if (i == palette.size()) {
            palette.push_back({c.r, c.g, c.b});
            alphas.push_back(c.a);
          }
          rows[y].push_back(static_cast<uint8_t>(i));
          break;
        }
      }
    }
  }
  // A PNG palette has at most 256 entries, and an index past 255 would have wrapped in the cast to
  // a byte above. For the other forms the palette is empty and this holds at once.
  ASSERT_LE(palette.size(), 256U);
  // An error inside libpng comes back here with a non-zero value; the block is then skipped and
  // control goes on to the clean-up below.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    const int type = stored == Stored::kRgba      ? PNG_COLOR_TYPE_RGBA
                     : stored == Stored::kPalette ? PNG_COLOR_TYPE_PALETTE
                     : stored == Stored::kGrey16  ? PNG_COLOR_TYPE_GRAY
                                                  : PNG_COLOR_TYPE_RGB;
    // The header comes first: the palette calls and png_write_info build on it. The depth has to
    // agree with the rows built above, two bytes a sample for grey and one byte for everything
    // else.
    png_set_IHDR(png, info, p.width, p.height, stored == Stored::kGrey16 ? 16 : 8, type,
                 stored == Stored::kInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (stored == Stored::kPalette) {
      png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
      // In a palette picture tRNS is a list of alphas in the order of the palette's entries, so
      // the single transparent colour, the last argument, is not needed.
      png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    // Writes all that stands before the pixels, so the palette and its alphas must be set by now.
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    // The pointers reach into `rows`, which must not change size until the image is written.
    for (auto& row : rows) pointers.push_back(row.data());
    // png_write_image makes Adam7's passes itself from the full rows, so the interlaced form needs
    // no other row layout than plain RGB.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
  }
  // Destroying the struct does not close the FILE that png_init_io was given, so it is closed
  // separately.
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // The string is written by its length, so NUL bytes inside it are kept. The temporary stream
  // closes at the end of the statement, and the file is complete before anything reads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A picture of `count` different colours in blocks of `block` x `block` pixels, colours with
// low bits set among them (which the screen's 6-bit levels would drop).
Picture Blocks(int width, int height, int block, int count) {
  Picture p(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Numbers the blocks in reading order and starts again after `count`. With 256 pixels across
      // in blocks of 8 there are 32 to a row: pixel (9, 17) lies in block 2 * 32 + 1 = 65, which
      // is colour 1 of 16. The width should be a multiple of the block.
      const int n = ((y / block) * (width / block) + x / block) % count;
      // Red alone tells the colours apart as long as `count` is at most 256. Colour 10 is {10,
      // 245, 114}, as 370 & 0xFF is 114.
      p.At(x, y) = {static_cast<uint8_t>(n), static_cast<uint8_t>(255 - n),
                    static_cast<uint8_t>((n * 37) & 0xFF), 255};
    }
  }
  return p;
}

// Looks a pixel up as a display would, through its index into the palette. Pixels lie row after
// row, `side` to a row.
Rgb ColourOf(const PaletteImage& image, int x, int y) {
  return image.palette[image.pixels[static_cast<size_t>(y) * image.side + x]];
}

// Each case has at most 255 colours, as many as fit beside the reserved entry 0, and a size that
// scales without mixing two colours. The result can therefore be compared exactly, with no
// tolerance.
TEST(Import, FewColoursComeBackExactly) {
  const struct {
    const char* why;
    Stored stored;
    int width, height, block, count, side;
  } cases[] = {
      {"flat, 128x128 as it stands, 255 colours in a palette PNG", Stored::kPalette, 128, 128, 8,
       255, 128},
      {"zoom, 64x64 doubled", Stored::kRgb, 64, 64, 4, 200, 128},
      {"goldbob, 256x256 in 8x8 blocks averaged down", Stored::kRgb, 256, 256, 8, 16, 32},
      {"interlaced, read whole", Stored::kInterlaced, 128, 128, 4, 255, 128},
      {"with an alpha channel, all opaque", Stored::kRgba, 32, 32, 1, 255, 32},
      {"16-bit grey", Stored::kGrey16, 128, 128, 16, 64, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    Picture picture = Blocks(c.width, c.height, c.block, c.count);
    if (c.stored == Stored::kGrey16) {
      // WritePng stores only red for this form, so green and blue must match it or the comparison
      // would want colours the file never held. The first block becomes black, and it must still
      // get entry 1, not the black entry 0.
      for (Rgba& p : picture.pixels) p.g = p.b = p.r;
    }
    WritePng(dir / "in.png", picture, c.stored);
    ImportRequest request;
    request.side = c.side;
    const PaletteImage image = ImportPicture(dir / "in.png", request);
    ASSERT_EQ(image.side, c.side);
    ASSERT_EQ(image.pixels.size(), static_cast<size_t>(c.side) * c.side);
    std::set<int> used;
    for (int y = 0; y < c.side; ++y) {
      for (int x = 0; x < c.side; ++x) {
        // The source pixel at the start of the area an output pixel covers. Doubling 64 to 128,
        // output 5 comes from 2; from 256 down to 32 it comes from 40, the corner of an even 8x8
        // block whose average is that same colour.
        const Rgba& want = picture.At(x * c.width / c.side, y * c.height / c.side);
        ASSERT_EQ(ColourOf(image, x, y), (Rgb{want.r, want.g, want.b})) << "at " << x << "," << y;
        // Entries in the order their colours first appear, from 1: not a quantiser's order.
        const int entry = image.pixels[static_cast<size_t>(y) * c.side + x];
        if (!used.contains(entry)) {
          // With three entries seen, a new one must be 4. The entry is inserted only after this
          // check, so the size still counts the earlier ones.
          ASSERT_EQ(entry, static_cast<int>(used.size()) + 1) << "first at " << x << "," << y;
        }
        used.insert(entry);
      }
    }
    EXPECT_FALSE(used.contains(0)) << "entry 0 is forced black in flat and zoom";
    EXPECT_EQ(image.palette[0], (Rgb{0, 0, 0}));
    EXPECT_EQ(image.colours, static_cast<int>(used.size()));
  }
}

// The file is 32 bytes, then 256 palette entries of three bytes, which ends at 800, then one index
// a pixel. Entry e starts at 32 + 3 * e, and pixel (5, 7) is byte 800 + 7 * 32 + 5 = 1029.
TEST(Import, TheFileHoldsEightBitLevelsInTheLoadersLayout) {
  TempDir dir;
  Picture picture(32, 32);
  // Levels that are not multiples of 4, so a loss of the two low bits would show: 3 would come
  // back as 0.
  for (Rgba& p : picture.pixels) p = {3, 130, 253, 255};
  picture.At(5, 7) = {255, 4, 1, 255};
  WritePng(dir / "in.png", picture, Stored::kRgb);
  ImportRequest request;
  request.side = 32;
  qel_cmd::WritePaletteImage(dir / "bob.raw", ImportPicture(dir / "in.png", request));
  const std::string file = ReadFile(dir / "bob.raw");
  ASSERT_EQ(file.size(), 800U + 32 * 32);
  // A plain char may be signed, and 253 would then compare as a negative number.
  auto byte = [&](size_t at) { return static_cast<uint8_t>(file[at]); };
  const uint8_t first = byte(800), other = byte(800 + 7 * 32 + 5);
  EXPECT_EQ((std::array{byte(32 + 3 * first), byte(33 + 3 * first), byte(34 + 3 * first)}),
            (std::array<uint8_t, 3>{3, 130, 253}))
      << "the levels as they are, not divided by 4";
  EXPECT_EQ((std::array{byte(32 + 3 * other), byte(33 + 3 * other), byte(34 + 3 * other)}),
            (std::array<uint8_t, 3>{255, 4, 1}));
  EXPECT_EQ(file.substr(32, 3), std::string(3, '\0')) << "entry 0 black";

  // Written again over the old file, with nothing left beside it.
  qel_cmd::WritePaletteImage(dir / "bob.raw", ImportPicture(dir / "in.png", request));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    entries += e.is_regular_file();
  // The picture and bob.raw; a temporary file left by the second write would make three.
  EXPECT_EQ(entries, 2);
  // The same import has just succeeded, so the exception comes from the write into a folder that
  // does not exist.
  EXPECT_THROW(
      qel_cmd::WritePaletteImage(dir / "no/such/folder/x", ImportPicture(dir / "in.png", request)),
      ImportError);
}

// Every output pixel averages the area it covers; wider or taller pictures lose their edges.
TEST(Import, CentreCropThenAreaAverage) {
  TempDir dir;
  ImportRequest request;  // flat's 128

  // Single pixels of black and white average to one grey, where sampling would keep either.
  Picture checks(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // Every output pixel covers 2x2 of these, two black and two white: 510 / 4 = 127.5, which
      // rounds up to 128.
      const uint8_t v = (x + y) % 2 ? 255 : 0;
      checks.At(x, y) = {v, v, v, 255};
    }
  }
  WritePng(dir / "checks.png", checks, Stored::kRgb);
  PaletteImage image = ImportPicture(dir / "checks.png", request);
  EXPECT_EQ(image.colours, 1);
  EXPECT_EQ(ColourOf(image, 0, 0), (Rgb{128, 128, 128}));

  // Three squares side by side, or one above the other: only the middle one remains.
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "tall");
    Picture three(wide ? 384 : 128, wide ? 128 : 384);
    for (int y = 0; y < three.height; ++y) {
      for (int x = 0; x < three.width; ++x) {
        const int along = wide ? x : y;
        // The outer squares are plain red and green, so a crop off by a pixel shows at once. The
        // mask gives the place within the middle square: x = 200 becomes 72, step 4, level 120,
        // just what output x = 72 must hold.
        three.At(x, y) = along < 128   ? Rgba{255, 0, 0, 255}
                         : along < 256 ? Rgba{static_cast<uint8_t>((x & 127) / 16 * 30),
                                              static_cast<uint8_t>((y & 127) / 16 * 30), 200, 255}
                                       : Rgba{0, 255, 0, 255};
      }
    }
    WritePng(dir / "three.png", three, Stored::kRgb);
    image = ImportPicture(dir / "three.png", request);
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        ASSERT_EQ(ColourOf(image, x, y),
                  (Rgb{static_cast<uint8_t>(x / 16 * 30), static_cast<uint8_t>(y / 16 * 30), 200}))
            << x << "," << y;
      }
    }
  }

  // 3 pixels to 2: the middle one is shared half and half.
  Picture thirds(3, 3);
  for (int y = 0; y < 3; ++y) {
    thirds.At(0, y) = {0, 0, 0, 255};
    thirds.At(1, y) = {90, 90, 90, 255};
    thirds.At(2, y) = {240, 240, 240, 255};
  }
  WritePng(dir / "thirds.png", thirds, Stored::kRgb);
  request.side = 2;
  image = ImportPicture(dir / "thirds.png", request);
  EXPECT_EQ(ColourOf(image, 0, 1), (Rgb{30, 30, 30})) << "(0 + 90 / 2) / 1.5";
  EXPECT_EQ(ColourOf(image, 1, 0), (Rgb{190, 190, 190})) << "(90 / 2 + 240) / 1.5";
}

// A picture of many colours, smooth and noisy as a photograph is: how far what the file holds
// lies from the picture, as the mean distance in 8-bit RGB and the PSNR.
TEST(Import, ManyColoursLandNearTheirOwn) {
  TempDir dir;
  Picture photo(128, 128);
  // A fixed seed gives the same picture, and so the same figures, on every run.
  uint32_t seed = 12345;
  auto noise = [&] {
    seed = seed * 1103515245U + 12345U;
    // Takes the higher bits of the generator and maps them to -6..6; the unsigned product above
    // wraps by definition.
    return static_cast<int>((seed >> 16) % 13) - 6;
  };
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const double sky = y / 127.0;
      const double sun = std::hypot(x - 90, y - 40) < 18 ? 1.0 : 0.0;
      const double hills = y > 80 + 12 * std::sin(x / 11.0) ? 1.0 : 0.0;
      double r = 40 + 150 * sky + 200 * sun, g = 80 + 120 * sky + 170 * sun, b = 220 - 90 * sky;
      if (hills > 0) {
        r = 30 + 40 * std::sin(x / 5.0) + y * 0.4;
        g = 110 + 50 * std::cos(y / 7.0);
        b = 40 + x * 0.2;
      }
      auto level = [&](double v) {
        // The clamp is needed before the cast: in the sun at y = 40 red is about 287, and the
        // noise can add 6 more.
        return static_cast<uint8_t>(std::clamp(v + noise(), 0.0, 255.0));
      };
      // A braced list is evaluated from left to right, so the three channels draw their noise in a
      // fixed order.
      photo.At(x, y) = {level(r), level(g), level(b), 255};
    }
  }
  std::set<uint32_t> distinct;
  for (const Rgba& p : photo.pixels) distinct.insert(p.r << 16 | p.g << 8 | p.b);
  ASSERT_GT(distinct.size(), 2000U) << "a fixture of many colours";
  WritePng(dir / "photo.png", photo, Stored::kRgb);
  const PaletteImage image = ImportPicture(dir / "photo.png", ImportRequest{});
  EXPECT_LE(image.colours, 255);
  double distance = 0, squares = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      ASSERT_NE(image.pixels[y * 128 + x], 0) << "entry 0 unused";
      const Rgb got = ColourOf(image, x, y);
      const Rgba& want = photo.At(x, y);
      const double dr = got.red - want.r, dg = got.green - want.g, db = got.blue - want.b;
      distance += std::sqrt(dr * dr + dg * dg + db * db);
      squares += dr * dr + dg * dg + db * db;
    }
  }
  const double mean = distance / (128 * 128);
  // The mean square is taken over each channel of each pixel. The bound of 36 dB below allows
  // about 16.3, an error of roughly 4 levels a channel.
  const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (3 * 128 * 128)));
  std::printf("photo-like fixture: %zu colours to %d, mean distance %.2f, PSNR %.1f dB\n",
              distinct.size(), image.colours, mean, psnr);
  EXPECT_LT(mean, 6.0);
  EXPECT_GT(psnr, 36.0);
}

TEST(Import, GoldbobSeeThroughIsZeroAndEntryZeroTheBackground) {
  TempDir dir;
  Picture sprite(32, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Columns 0..7 see-through, 8 just below half, 9 just at half, 10..31 opaque; row 0 of
      // the opaque part has the background's own colour, which must still be drawn.
      const uint8_t alpha = x < 8 ? 0 : x == 8 ? 127 : x == 9 ? 128 : 255;
      sprite.At(x, y) = y == 0 ? Rgba{16, 32, 48, alpha} : Rgba{250, 200, 0, alpha};
    }
  }
  // The same pixels with alpha in each pixel and with alpha in the palette, which must come out
  // alike.
  for (Stored stored : {Stored::kRgba, Stored::kPalette}) {
    SCOPED_TRACE(stored == Stored::kRgba ? "RGBA" : "palette with tRNS");
    WritePng(dir / "sprite.png", sprite, stored);
    ImportRequest request{32, true, Rgb{16, 32, 48}};
    const PaletteImage image = ImportPicture(dir / "sprite.png", request);
    EXPECT_EQ(image.palette[0], (Rgb{16, 32, 48})) << "--background sets entry 0";
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const uint8_t pixel = image.pixels[y * 32 + x];
        // Alpha 127 falls below half and becomes index 0; 128 in column 9 counts as shown.
        if (x <= 8) {
          ASSERT_EQ(pixel, 0) << x << "," << y;
        } else {
          ASSERT_NE(pixel, 0) << x << "," << y;
        }
      }
    }
    // The colour equals entry 0's, yet the loop above wants another index here, so the picture's
    // own colour must not be merged with the background's entry.
    EXPECT_EQ(ColourOf(image, 20, 0), (Rgb{16, 32, 48}));
    EXPECT_EQ(ColourOf(image, 20, 5), (Rgb{250, 200, 0}));
    // Half see-through over the background.
    EXPECT_EQ(ColourOf(image, 9, 5), (Rgb{133, 116, 24}));
  }

  // Averaged down to exactly one half (a clear and an opaque pixel side by side): shown.
  Picture halves(64, 64);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x)
      halves.At(x, y) = {250, 200, 0, static_cast<uint8_t>(x % 2 ? 0 : 255)};
  }
  WritePng(dir / "halves.png", halves, Stored::kRgba);
  const PaletteImage image = ImportPicture(dir / "halves.png", {32, true, Rgb{16, 32, 48}});
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    // Half of {250, 200, 0} over {16, 32, 48}: 266 / 2 = 133, 232 / 2 = 116 and 48 / 2 = 24. The
    // mean alpha is 127.5, so the limit for being shown is a true half, not 128.
    ASSERT_EQ(image.palette[image.pixels[i]], (Rgb{133, 116, 24})) << "pixel " << i;
  }
}

TEST(Import, BadFilesAreRefusedClearly) {
  TempDir dir;
  const std::string signature = "\x89PNG\r\n\x1a\n";
  // A header chunk alone, of the size given; its CRC is not checked before the size is.
  auto header = [&](uint32_t width, uint32_t height) {
    // The length is given because the text starts with NUL bytes, which would otherwise end it at
    // once. The chunk's 13 bytes are width and height at four each and the five single bytes added
    // below.
    std::string ihdr = std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {width, height}) {
      // PNG numbers have the high byte first: 20000 is 00 00 4E 20.
      for (int shift = 24; shift >= 0; shift -= 8) ihdr += static_cast<char>((v >> shift) & 0xFF);
    }
    ihdr += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
    return signature + ihdr;
  };
  WritePng(dir / "good.png", Blocks(64, 64, 4, 50), Stored::kRgb);
  const std::string good = ReadFile(dir / "good.png");
  // `said` is only a part of the message expected. The pair at 16385 and 16384 fixes the limit as
  // inclusive, and the last case cuts a valid file so that its header still reads well.
  const struct {
    const char* why;
    std::string bytes;
    const char* said;
  } cases[] = {
      {"empty", "", "is empty"},
      {"text", "hello, world\n", "is not a picture qel import reads"},
      {"a palette image file", std::string(1824, '\x01'), "is not a picture qel import reads"},
      {"the signature alone", signature, "has no header"},
      {"20000x20000", header(20000, 20000),
       "is 20000x20000 pixels; qel import takes at most 16384"},
      {"one past the limit", header(16385, 1), "is 16385x1 pixels"},
      {"at the limit, then nothing: damaged, not too large", header(16384, 1), "is a damaged PNG"},
      {"no pixels", header(0, 5), "is a damaged PNG picture: its size is 0x5"},
      {"cut short in its pixels", good.substr(0, good.size() / 2), "is a damaged PNG"},
  };
  ImportRequest request;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteBytes(dir / "in.png", c.bytes);
    // Caught by hand rather than with EXPECT_THROW because the message is checked too; it must
    // name the file as well as the reason.
    try {
      ImportPicture(dir / "in.png", request);
      ADD_FAILURE() << "expected an error";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(dir / "in.png"), std::string::npos) << "names the file";
    }
  }
  EXPECT_THROW(ImportPicture(dir / "missing.png", request), ImportError);
  EXPECT_THROW(ImportPicture(dir.path(), request), ImportError) << "a folder";
}

// The # may be left out and the digits may be of either case, but there must be exactly six:
// three, seven, a letter past f or an empty text give no colour.
TEST(Import, BackgroundColours) {
  const struct {
    const char* text;
    std::optional<Rgb> colour;
  } cases[] = {
      {"#102030", Rgb{0x10, 0x20, 0x30}}, {"a0B0c0", Rgb{0xA0, 0xB0, 0xC0}}, {"#fff", std::nullopt},
      {"1020300", std::nullopt},          {"10203g", std::nullopt},          {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qel_cmd::ParseColour(c.text), c.colour) << c.text;
}

}  // namespace
}  // namespace qel::test
