// qel_data: draws qel's three data files from code and writes them in the palette image
// layout (32-byte header, 768 palette bytes of 8-bit levels, the pixels from offset 800):
//   goldbob.raw   a 32x32 gold ball over a deep blue background colour (entry 0)
//   qel-flat.TEX  a 128x128 plasma that tiles seamlessly, for the mirrored plane
//   qel-zoom.TEX  a 128x128 board of bevelled checks with jewels and a ring emblem
// Usage: qel_data [--preview] [--quiet] [FOLDER]   (FOLDER defaults to the current one;
// --preview also writes PNGs of each picture, the textures tiled 2x2 so that the seams show).
// A line a file written says what it is, unless --quiet (the build's own run).
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/palette_image_file.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "settings/settings.h"
#include "system/output_file.h"
#include "system/standard_streams.h"

namespace qel_data {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b;  // 0..255
};

struct Picture {
  int width = 0, height = 0;
  std::array<Colour, 256> palette{};
  std::vector<uint8_t> pixels;
};

double Clamp01(double x) { return std::clamp(x, 0.0, 1.0); }
double Mix(double a, double b, double t) { return a + (b - a) * t; }
Colour Mix(Colour a, Colour b, double t) {
  return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t)};
}
double Smooth(double t) { return t * t * (3 - 2 * t); }

// A colour along keys spaced evenly over 0..1, eased between neighbours.
Colour Ramp(const std::vector<Colour>& keys, double t) {
  t = Clamp01(t) * static_cast<double>(keys.size() - 1);
  const size_t i = std::min(static_cast<size_t>(t), keys.size() - 2);
  return Mix(keys[i], keys[i + 1], Smooth(t - static_cast<double>(i)));
}

// The same around a circle: the last key runs back into the first.
Colour CyclicRamp(const std::vector<Colour>& keys, double t) {
  t = (t - std::floor(t)) * static_cast<double>(keys.size());
  const size_t i = static_cast<size_t>(t) % keys.size();
  return Mix(keys[i], keys[(i + 1) % keys.size()], Smooth(t - std::floor(t)));
}

// Fills `count` entries from `first` with the ramp, dark to light.
void FillRamp(Picture& p, int first, int count, const std::vector<Colour>& keys) {
  for (int i = 0; i < count; ++i)
    p.palette[first + i] = Ramp(keys, i / static_cast<double>(count - 1));
}

// ---- goldbob.raw

constexpr int kGoldFirst = 1, kGoldCount = 127;

Picture GoldBob() {
  Picture p;
  p.width = p.height = 32;
  p.palette[0] = {14, 18, 58};  // deep midnight blue: gold stands out on it
  FillRamp(p, kGoldFirst, kGoldCount,
           {{30, 12, 2},
            {92, 46, 6},
            {158, 100, 18},
            {214, 158, 40},
            {246, 204, 86},
            {255, 238, 170},
            {255, 255, 240}});
  // A sphere lit from the upper left (and a little from the front), with a sharp highlight
  // and a faint bounce light on the lower right so that the rim does not sink into the blue.
  const double lx = -0.55, ly = -0.62, lz = 0.56;
  const double ln = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double hx = lx / ln, hy = ly / ln, hz = lz / ln + 1;
  const double hn = std::sqrt(hx * hx + hy * hy + hz * hz);
  p.pixels.assign(32 * 32, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const double dx = (x + 0.5 - 16) / 15.5, dy = (y + 0.5 - 16) / 15.5;
      const double d2 = dx * dx + dy * dy;
      if (d2 > 1) continue;
      const double nz = std::sqrt(1 - d2);
      const double diffuse = std::max(0.0, (dx * lx + dy * ly + nz * lz) / ln);
      const double spec = std::pow(std::max(0.0, (dx * hx + dy * hy + nz * hz) / hn), 60);
      const double bounce = std::max(0.0, 0.55 * dx + 0.65 * dy - 0.1 * nz);
      // The edge darkens, so that where bobs overlap the one in front stands apart.
      const double edge = 0.5 + 0.5 * Smooth(Clamp01((1 - std::sqrt(d2)) / 0.14));
      const double level =
          (0.05 + 0.68 * std::pow(diffuse, 1.3) + 0.55 * spec + 0.30 * bounce * bounce) * edge;
      p.pixels[y * 32 + x] =
          static_cast<uint8_t>(kGoldFirst + std::lround(Clamp01(level) * (kGoldCount - 1)));
    }
  }
  return p;
}

// ---- qel-flat.TEX

// A sum of waves with whole periods across the texture, so that it tiles both ways, mapped
// through a palette that runs round in a circle, so that the colour bands never break.
Picture FlatTexture() {
  Picture p;
  p.width = p.height = 128;
  p.palette[0] = {0, 0, 0};  // flat forces entry 0 black; no texel uses it
  const std::vector<Colour> keys = {{18, 8, 60},    {80, 16, 120},   {190, 40, 140}, {250, 110, 70},
                                    {255, 200, 60}, {250, 245, 200}, {70, 200, 190}, {20, 70, 140}};
  for (int i = 1; i <= 255; ++i) p.palette[i] = CyclicRamp(keys, (i - 1) / 255.0);
  p.pixels.resize(128 * 128);
  const double w = 2 * kPi / 128;
  for (int v = 0; v < 128; ++v) {
    for (int u = 0; u < 128; ++u) {
      const double s = std::sin(w * 2 * u + 0.3) + std::sin(w * 3 * v + 1.1) +
                       std::sin(w * (2 * u + 2 * v) + 2.0) +
                       0.7 * std::sin(w * (3 * u - 2 * v) + 0.5) +
                       0.5 * std::cos(w * (u + 4 * v) + std::sin(w * 3 * u) * 1.5);
      const double t = s * 0.18 + 0.5;
      const double frac = t - std::floor(t);
      p.pixels[v * 128 + u] =
          static_cast<uint8_t>(1 + std::min(254L, std::lround(frac * 255 - 0.5)));
    }
  }
  return p;
}

// ---- qel-zoom.TEX

// Palette families for the zoom board, 48 shades each, dark to light.
constexpr int kShades = 48;
enum Family { kBlue = 0, kIvory, kGold, kCrimson, kTeal };

uint8_t Shade(Family f, double level) {
  return static_cast<uint8_t>(1 + f * kShades + std::lround(Clamp01(level) * (kShades - 1)));
}

Picture ZoomTexture() {
  Picture p;
  p.width = p.height = 128;
  p.palette[0] = {0, 0, 0};
  FillRamp(p, 1 + kBlue * kShades, kShades,
           {{4, 8, 30}, {20, 40, 110}, {60, 110, 200}, {190, 220, 255}});
  FillRamp(p, 1 + kIvory * kShades, kShades,
           {{60, 44, 30}, {170, 150, 120}, {235, 225, 200}, {255, 255, 250}});
  FillRamp(p, 1 + kGold * kShades, kShades,
           {{40, 16, 2}, {150, 90, 14}, {235, 180, 50}, {255, 250, 200}});
  FillRamp(p, 1 + kCrimson * kShades, kShades,
           {{30, 2, 8}, {130, 10, 30}, {220, 50, 60}, {255, 200, 190}});
  FillRamp(p, 1 + kTeal * kShades, kShades,
           {{2, 30, 30}, {10, 110, 110}, {60, 210, 190}, {220, 255, 245}});
  p.pixels.resize(128 * 128);

  // The emblem: a gold ring round a crimson disc with an eight-pointed star, centred on a
  // check so that it sits in the middle of the tile at one texel a pixel.
  const double ex = 64, ey = 32, ringIn = 12.5, ringOut = 19.5;
  for (int v = 0; v < 128; ++v) {
    for (int u = 0; u < 128; ++u) {
      // Checks of 16, centred on texel (0, 0), so that the corner the zoom is anchored to
      // shows a jewel even when only 2x2 texels fill the tile.
      const int du = ((u + 8) & 15) - 8, dv = ((v + 8) & 15) - 8;
      const bool dark = ((((u + 8) >> 4) + ((v + 8) >> 4)) & 1) != 0;
      const Family face = dark ? kBlue : kIvory;
      // A pillow face lit from the upper left, with a two-texel bevel.
      double level = (dark ? 0.42 : 0.62) - 0.012 * (du + dv);
      if (du == -8 || dv == -8)
        level = dark ? 0.80 : 0.98;
      else if (du == -7 || dv == -7)
        level = dark ? 0.62 : 0.86;
      if (du == 7 || dv == 7)
        level = dark ? 0.10 : 0.30;
      else if ((du == 6 || dv == 6) && du > -7 && dv > -7)
        level = dark ? 0.24 : 0.44;
      uint8_t texel = Shade(face, level);
      // A diamond jewel at each check's centre: white point, coloured rings, dark outline.
      const int diamond = std::abs(du) + std::abs(dv);
      const Family jewel = dark ? kGold : kCrimson;
      const Family gem = dark ? kTeal : kBlue;
      if (diamond == 0)
        texel = Shade(kIvory, 1.0);
      else if (diamond == 1)
        texel = Shade(gem, du + dv < 0 ? 0.95 : 0.75);
      else if (diamond == 2)
        texel = Shade(gem, du + dv < 0 ? 0.7 : 0.45);
      else if (diamond == 3)
        texel = Shade(jewel, du + dv < 0 ? 0.9 : 0.55);
      else if (diamond == 4)
        texel = Shade(jewel, 0.18);

      // The emblem, with its shadow falling to the lower right.
      const double x = u + 0.5 - ex, y = v + 0.5 - ey, r = std::hypot(x, y);
      const double sr = std::hypot(x - 2.5, y - 2.5);
      if (r > ringOut && sr <= ringOut + 0.5) texel = Shade(face, level * 0.45);
      if (r <= ringOut) {
        if (r >= ringIn) {
          // The ring is a tube: its normal across the tube, lit from the upper left.
          const double across = (r - (ringIn + ringOut) / 2) / ((ringOut - ringIn) / 2);
          const double nx = x / r * across, ny = y / r * across;
          const double nz = std::sqrt(std::max(0.0, 1 - across * across));
          const double lit = 0.2 + 0.75 * std::max(0.0, -0.55 * nx - 0.6 * ny + 0.58 * nz) +
                             0.35 * std::pow(std::max(0.0, -0.35 * nx - 0.4 * ny + 0.85 * nz), 12);
          texel = Shade(kGold, lit);
        } else {
          const double angle = std::atan2(y, x);
          const double star = 4.0 + 7.0 * std::pow(std::abs(std::cos(4 * angle)), 3);
          if (r <= star) {
            // Each point has a lit and a shaded half, like a cut facet.
            const bool litHalf = std::sin(8 * angle) < 0;
            texel = Shade(kIvory, (litHalf ? 0.95 : 0.72) - 0.2 * r / star);
          } else {
            texel = Shade(kCrimson, 0.55 - 0.025 * (x + y) / 2 + 0.1 * (1 - r / ringIn));
          }
        }
      }
      p.pixels[v * 128 + u] = texel;
    }
  }
  return p;
}

// ---- output

std::vector<uint8_t> PaletteImageFile(const Picture& p) {
  auto level = [](double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
  };
  std::array<std::array<uint8_t, 3>, 256> levels{};
  for (size_t i = 0; i < levels.size(); ++i) {
    levels[i] = {level(p.palette[i].r), level(p.palette[i].g), level(p.palette[i].b)};
  }
  return qel::PaletteImageFile(levels, p.pixels);
}

// Each file goes through an OutputFile: written to a fresh temporary beside its name (never
// through a link or into a FIFO planted there) and renamed over it once complete, so a failed
// run leaves no half file. 0, or the errno of the failure.
int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return qel::WriteWholeFile(path, bytes.data(), bytes.size());
}

void WritePng(png_structp png, png_bytep bytes, png_size_t size) {
  static_cast<qel::OutputFile*>(png_get_io_ptr(png))->Write(bytes, size);  // errors kept in it
}
void FlushPng(png_structp /*png*/) {}

// libpng reports errors by a long jump: this step sets its own jump point and holds no object
// with a destructor, so the jump skips nothing that needs undoing.
bool EncodePreview(png_structp png, png_infop info, qel::OutputFile& out, const Picture& p,
                   int tiles, int scale, std::vector<uint8_t>& row) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const int width = p.width * tiles * scale, height = p.height * tiles * scale;
  png_set_write_fn(png, &out, WritePng, FlushPng);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    auto widen = [](double level) {
      const int v = static_cast<int>(std::lround(std::clamp(level, 0.0, 255.0))) >> 2;
      return static_cast<png_byte>((v << 2) | (v >> 4));
    };
    colours[i] = {widen(p.palette[i].r), widen(p.palette[i].g), widen(p.palette[i].b)};
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      row[x] = p.pixels[(y / scale % p.height) * p.width + x / scale % p.width];
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  return true;
}

// An indexed PNG of the picture repeated `tiles` x `tiles` times, each pixel `scale` wide,
// its palette as the VGA shows it (6-bit levels widened back to 8). 0, or the errno.
int WritePreview(const std::string& path, const Picture& p, int tiles, int scale) {
  std::optional<qel::OutputFile> out;
  try {
    out.emplace(path);
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> row(static_cast<size_t>(p.width * tiles * scale));
  const bool encoded = info != nullptr && EncodePreview(png, info, *out, p, tiles, scale, row);
  png_destroy_write_struct(&png, &info);
  if (encoded && out->Commit()) return 0;
  return out->error() != 0 ? out->error() : EIO;
}

}  // namespace
}  // namespace qel_data

int Main(int argc, char** argv);

int main(int argc, char** argv) {
  qel::HoldStandardDescriptors();
  const int code = Main(argc, argv);
  // The lines naming the files written must have reached standard output.
  if (const int error = qel::FlushStandardOutput()) {
    std::fprintf(stderr, "qel_data: cannot write to standard output: %s\n", std::strerror(error));
    return code != 0 ? code : qel::kWriteErrorCode;
  }
  return code;
}

int Main(int argc, char** argv) {
  using namespace qel_data;
  constexpr int kWriteError = qel::kWriteErrorCode;
  qel::IgnoreFileSizeSignal();  // a write past the file size limit fails as a write
  bool preview = false, quiet = false;
  std::string folder = ".";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--preview") {
      preview = true;
    } else if (arg == "--quiet" || arg == "-q") {
      quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      std::vector<std::string> names;
      for (const qel::Effect& e : qel::kEffects) {
        if (!e.dataFile.empty()) names.emplace_back(e.dataFile);
      }
      std::printf(
          "usage: qel_data [--preview] [--quiet] [FOLDER]\n"
          "writes %s into FOLDER (default: .)\n"
          "--preview also writes a PNG of each beside them; --quiet names none\n",
          qel::Listed(names, " and ").c_str());
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(
          stderr,
          "qel_data: unknown option '%s' (usage: qel_data [--preview] [--quiet] [FOLDER])\n",
          arg.c_str());
      return qel::kSettingErrorCode;
    } else {
      folder = arg;
    }
  }
  // Each effect's file, named as the effects' table names it.
  struct Output {
    std::string name;
    Picture picture;
    int tiles, scale;
    const char* what;
  };
  auto fileOf = [](std::string_view effect) {
    return std::string(qel::FindEffect(effect)->dataFile);
  };
  const Output outputs[] = {{fileOf("goldbob"), GoldBob(), 1, 8, "goldbob's gold ball"},
                            {fileOf("flat"), FlatTexture(), 2, 2, "flat's texture"},
                            {fileOf("zoom"), ZoomTexture(), 2, 2, "zoom's tile"}};
  // Every file is checked before any is written: a folder, FIFO or device under a name, or
  // a folder that takes no file, stops the run with nothing written.
  std::vector<std::string> paths;
  for (const Output& o : outputs) {
    paths.push_back(folder + "/" + o.name);
    if (preview) paths.push_back(folder + "/" + o.name + ".png");
  }
  try {
    for (const std::string& path : paths) qel::CheckOutputFile("qel_data", path);
  } catch (const qel::SettingError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return kWriteError;
  }
  for (const Output& o : outputs) {
    const std::string path = folder + "/" + o.name;
    if (const int error = WriteFile(path, PaletteImageFile(o.picture))) {
      std::fprintf(stderr, "qel_data: cannot write %s: %s\n", qel::Quoted(path).c_str(),
                   std::strerror(error));
      return kWriteError;
    }
    // The name as the user gave it, shown (not sent) when it holds control bytes.
    const std::string shown = qel::Printable(folder == "." ? o.name : path);
    if (!quiet) {
      std::printf("%s: %s, %dx%d\n", shown.c_str(), o.what, o.picture.width, o.picture.height);
    }
    if (!preview) continue;
    if (const int error = WritePreview(path + ".png", o.picture, o.tiles, o.scale)) {
      std::fprintf(stderr, "qel_data: cannot write %s: %s\n", qel::Quoted(path + ".png").c_str(),
                   std::strerror(error));
      return kWriteError;
    }
    if (!quiet) std::printf("%s.png: a preview of it\n", shown.c_str());
  }
  return 0;
}
