// Reading recordings back: GIFs with giflib as a viewer shows them (each image laid over
// what the ones before left, so every frame can be compared whole, by index and by colour),
// the frames a run captured, and the check that a GIF shows them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace qel::test {

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;  // the image's rectangle
  int delay = 0;                                 // centiseconds
  int transparent = -1;
  int codeBits = 0;  // the LZW minimum code size
  bool localTable = false;
  std::vector<uint8_t> indices;                 // 320x200 after this image
  std::vector<std::array<uint8_t, 3>> colours;  // the same, as colours
  std::vector<std::array<uint8_t, 3>> table;    // the colour table of this image
};

struct DecodedGif {
  bool ok = false;
  std::string error;
  int width = 0, height = 0;
  bool loopsForever = false;
  std::vector<GifFrame> frames;
  int Duration() const;  // the sum of the delays
};

DecodedGif DecodeGif(const std::vector<uint8_t>& bytes);
DecodedGif DecodeGifFile(const std::string& path);

// The frames of a capture folder, 000001.png on.
std::vector<IndexedImage> ReadCapture(const std::string& folder);
// A frame's pixels as colours.
std::vector<std::array<uint8_t, 3>> Rgb(const IndexedImage& frame);
// Every frame a GIF at `fps` keeps is shown at its time, index for index, with its palette,
// and the delays add up to the frames' time.
void ExpectGifIsFrames(const std::string& gifPath, const std::vector<IndexedImage>& frames,
                       int fps);
// CI=true: tests that need a tool fail without it rather than skip.
bool InCi();

// A 256 KiB disk that fills (TinyDisk), for each test; skipped where none can be mounted.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.Mounted()) GTEST_SKIP() << disk_.Why();
  }
  std::string operator/(const std::string& name) const { return disk_.Path() + "/" + name; }
  const std::string& path() const { return disk_.Path(); }

 private:
  TinyDisk disk_{"256k"};
};

}  // namespace qel::test
