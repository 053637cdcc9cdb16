// Reading recordings back: GIFs with giflib as a viewer shows them (each image laid over
// what the ones before left, so every frame can be compared whole, by index and by colour),
// the frames a run captured, and the check that a GIF shows them.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support.h"

namespace qel::test {

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;  // the image's rectangle
  int delay = 0;                                 // centiseconds
  int transparent = -1;
  int codeBits = 0;  // the LZW minimum code size
  bool localTable = false;
  std::vector<uint8_t> indices;                  // 320x200 after this image
  std::vector<std::array<uint8_t, 3>> colours;   // the same, as colours
  std::vector<std::array<uint8_t, 3>> table;     // the colour table of this image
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

// A 256 KiB tmpfs mounted on a fresh folder: a disk that fills. Needs root (or the right to
// mount); skipped, saying why, where a tmpfs cannot be mounted.
class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "a tmpfs cannot be mounted here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
};

}  // namespace qel::test
