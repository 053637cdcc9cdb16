/*
 * Turns recordings back into whole indexed pictures and compares them. DecodeGif has giflib parse
 * bytes held in memory, takes the LZW code sizes from a second walk over the same bytes, then lays
 * each image on a running canvas and copies that canvas into the frame. ExpectGifIsFrames steps
 * through the source frames and the GIF's images side by side in time, with GifClock choosing
 * which source frames count.
 */
#include "tests/support/record_support.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "sinks/recording/gif_writer.h"

namespace qel::test {
namespace {

struct Input {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

// giflib's input callback. A count below `size` tells giflib that the data has ended; `at` never
// passes the end, so the subtraction cannot wrap.
int Read(GifFileType* gif, GifByteType* to, int size) {
  auto* in = static_cast<Input*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(size), in->bytes->size() - in->at);
  std::memcpy(to, in->bytes->data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

std::vector<std::array<uint8_t, 3>> Table(const ColorMapObject* map) {
  std::vector<std::array<uint8_t, 3>> table;
  if (map == nullptr) return table;
  for (int i = 0; i < map->ColorCount; ++i) {
    table.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return table;
}

// The LZW minimum code size of each image, read from the file itself: giflib keeps none.
std::vector<int> CodeBits(const std::vector<uint8_t>& d) {
  std::vector<int> bits;
  // The 6-byte signature and 7-byte screen descriptor come first, with the descriptor's flags in
  // byte 10. If a global table follows, its low three flag bits give the size: 7 means 3 << 8, or
  // 768 bytes.
  size_t i = 13;
  if (d.size() < 13) return bits;
  if ((d[10] & 0x80) != 0) i += 3u << ((d[10] & 7) + 1);
  // Data comes as sub-blocks, each a length byte and that many bytes. A zero length ends them, and
  // the last increment steps over it.
  auto skipBlocks = [&] {
    while (i < d.size() && d[i] != 0) i += d[i] + 1u;
    ++i;
  };
  while (i < d.size() && d[i] != 0x3B) {
    if (d[i] == 0x21) {
      i += 2;
      skipBlocks();
    } else if (d[i] == 0x2C && i + 10 < d.size()) {
      // The flags are the last of the descriptor's ten bytes. A local colour table, if present,
      // lies between them and the code size byte.
      const uint8_t flags = d[i + 9];
      i += 10;
      if ((flags & 0x80) != 0) i += 3u << ((flags & 7) + 1);
      if (i < d.size()) bits.push_back(d[i]);
      ++i;
      skipBlocks();
    } else {
      // An unknown byte ends the walk but keeps the sizes found so far; DecodeGif gives 0 to
      // images beyond them.
      break;
    }
  }
  return bits;
}

}  // namespace

int DecodedGif::Duration() const {
  int sum = 0;
  for (const GifFrame& f : frames) sum += f.delay;
  return sum;
}

DecodedGif DecodeGif(const std::vector<uint8_t>& bytes) {
  DecodedGif out;
  Input in{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, Read, &error);
  if (gif == nullptr) {
    out.error = GifErrorString(error);
    return out;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The error is copied before the close, which frees `gif`.
    out.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return out;
  }
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  const std::vector<int> bits = CodeBits(bytes);
  const auto global = Table(gif->SColorMap);
  // The canvas outlives each image, so pixels an image leaves out keep their earlier value.
  // Colours are kept beside indices because a local table can give the same index another colour.
  std::vector<uint8_t> indices(static_cast<size_t>(out.width) * out.height, 0);
  std::vector<std::array<uint8_t, 3>> colours(indices.size(), {0, 0, 0});
  for (int n = 0; n < gif->ImageCount; ++n) {
    const SavedImage& image = gif->SavedImages[n];
    // The name and its data arrive as two neighbouring extension blocks, hence the pairs. Data 1,
    // 0, 0 is a loop count of zero, which means forever.
    for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      const ExtensionBlock& next = image.ExtensionBlocks[e + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
          next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0) {
        out.loopsForever = true;
      }
    }
    GifFrame frame;
    const GifImageDesc& desc = image.ImageDesc;
    frame.left = desc.Left;
    frame.top = desc.Top;
    frame.width = desc.Width;
    frame.height = desc.Height;
    frame.localTable = desc.ColorMap != nullptr;
    frame.table = frame.localTable ? Table(desc.ColorMap) : global;
    frame.codeBits = n < static_cast<int>(bits.size()) ? bits[n] : 0;
    // Without a control block the delay stays 0 and `transparent` stays -1, which no 8-bit index
    // equals.
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif, n, &control) == GIF_OK) {
      frame.delay = control.DelayTime;
      frame.transparent = control.TransparentColor;
    }
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const uint8_t index = image.RasterBits[y * desc.Width + x];
        if (index == frame.transparent) continue;
        // On a canvas 320 wide, pixel (3, 1) of an image at left 10, top 2 lands at 3 * 320 + 13 =
        // 973.
        const size_t at = static_cast<size_t>(desc.Top + y) * out.width + desc.Left + x;
        if (at >= indices.size()) continue;
        indices[at] = index;
        // Magenta marks an index that the image's table does not hold.
        colours[at] =
            index < frame.table.size() ? frame.table[index] : std::array<uint8_t, 3>{255, 0, 255};
      }
    }
    frame.indices = indices;
    frame.colours = colours;
    out.frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &error);
  out.ok = true;
  return out;
}

DecodedGif DecodeGifFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
  DecodedGif out = DecodeGif(bytes);
  // A file that cannot be opened reads as no bytes, so the path replaces giflib's message.
  if (!out.ok && bytes.empty()) out.error = "no file " + path;
  return out;
}

std::vector<IndexedImage> ReadCapture(const std::string& folder) {
  std::vector<IndexedImage> frames;
  // Numbering starts at 1 and the first gap ends the capture.
  for (int n = 1;; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "/%06d.png", n);
    if (!std::filesystem::exists(folder + name)) return frames;
    frames.push_back(ReadIndexedPng(folder + name));
  }
}

std::vector<std::array<uint8_t, 3>> Rgb(const IndexedImage& frame) {
  std::vector<std::array<uint8_t, 3>> rgb;
  for (uint8_t index : frame.pixels) rgb.push_back(frame.palette[index]);
  return rgb;
}

// Every frame the GIF keeps at `fps` is shown at its time, index for index, with the
// frames palette; the delays add up to the run's time.
void ExpectGifIsFrames(const std::string& gifPath, const std::vector<IndexedImage>& frames,
                       int fps) {
  const DecodedGif gif = DecodeGifFile(gifPath);
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(gif.loopsForever);
  // 35 frames at 70 fps last 0.5 s, so the delays must come to 50, give or take 1.
  const double seconds = static_cast<double>(frames.size()) / fps;
  EXPECT_NEAR(gif.Duration(), seconds * 100, 1.0) << frames.size() << " frames at " << fps;
  const GifClock clock(fps);
  size_t image = 0;
  int imageStart = 0;
  for (uint32_t n = 0; n < frames.size(); ++n) {
    if (!clock.Keeps(n)) continue;
    const int start = static_cast<int>(clock.Centiseconds(n));
    // An image's time excludes its end: with delays 3 and 3, a frame starting at 3 is compared
    // with the second image. The last image is never passed.
    while (image + 1 < gif.frames.size() && imageStart + gif.frames[image].delay <= start) {
      imageStart += gif.frames[image].delay;
      ++image;
    }
    // The one exception: a last kept frame lasting under 2 cs gives its time to the one before.
    const uint32_t end = clock.Centiseconds(static_cast<uint32_t>(frames.size()));
    // True when the clock keeps no frame after `n`. A first frame has none before it to take its
    // time, so it is compared however short it is.
    bool lastKept = true;
    for (uint32_t k = n + 1; k < frames.size(); ++k) lastKept = lastKept && !clock.Keeps(k);
    if (n > 0 && lastKept && end - clock.Centiseconds(n) < 2) break;
    const GifFrame& shown = gif.frames[image];
    ASSERT_EQ(shown.indices, frames[n].pixels) << "frame " << n + 1;
    ASSERT_EQ(shown.table, frames[n].palette) << "frame " << n + 1;
    ASSERT_EQ(shown.colours, Rgb(frames[n])) << "frame " << n + 1;
  }
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace qel::test
