// The GIF writer on frames made up here: what a viewer composes from the images must be each
// frame exactly, by index and by colour, at the frame's time; rectangles, transparency and
// colour tables are the writer's to choose, within the rules tested here.
#include "sinks/recording/gif_writer.h"

#include <gtest/gtest.h>

#include <random>

#include "machine/palette.h"
#include "tests/support/record_support.h"

namespace qel::test {
namespace {

constexpr int kWidth = 320, kHeight = 200;

struct Shown {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);
  std::array<Rgb6, 256> dac = DefaultPalette();
  uint32_t start = 0;
  void Fill(int x, int y, int w, int h, uint8_t index) {
    for (int r = y; r < y + h; ++r) {
      for (int c = x; c < x + w; ++c) pixels[r * kWidth + c] = index;
    }
  }
};

std::vector<uint8_t> Encode(const std::vector<Shown>& frames, uint32_t end) {
  std::vector<uint8_t> bytes;
  GifWriter writer([&](const uint8_t* b, size_t n) {
    bytes.insert(bytes.end(), b, b + n);
    return true;
  });
  for (const Shown& f : frames) writer.Add(f.pixels.data(), f.dac, f.start);
  writer.Finish(end);
  return bytes;
}

::testing::AssertionResult Shows(const GifFrame& image, const Shown& frame) {
  if (image.indices != frame.pixels) {
    for (size_t i = 0; i < frame.pixels.size(); ++i) {
      if (image.indices[i] != frame.pixels[i]) {
        return ::testing::AssertionFailure()
               << "pixel " << i % kWidth << "," << i / kWidth << ": expected index "
               << int{frame.pixels[i]} << ", got " << int{image.indices[i]};
      }
    }
  }
  for (size_t i = 0; i < frame.pixels.size(); ++i) {
    const Rgb6 c = frame.dac[frame.pixels[i]];
    const std::array<uint8_t, 3> want{Level8(c.red), Level8(c.green), Level8(c.blue)};
    if (image.colours[i] != want) {
      return ::testing::AssertionFailure()
             << "pixel " << i % kWidth << "," << i / kWidth << ": index right, colour wrong";
    }
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::array<uint8_t, 3>> Table8(const std::array<Rgb6, 256>& dac) {
  std::vector<std::array<uint8_t, 3>> table;
  for (const Rgb6& c : dac) table.push_back({Level8(c.red), Level8(c.green), Level8(c.blue)});
  return table;
}

TEST(GifClock, KeepsFramesOfTwoCentisecondsOrMoreAndNeverDrifts) {
  struct Case {
    int fps;
    uint32_t stride;  // every n-th frame kept
  };
  const Case cases[] = {{70, 2}, {60, 2}, {50, 1}, {35, 1}, {100, 2}, {101, 3}, {1000, 20}, {1, 1}};
  for (const Case& c : cases) {
    const GifClock clock(c.fps);
    for (uint32_t n = 0; n < 3 * c.stride; ++n) {
      EXPECT_EQ(clock.Keeps(n), n % c.stride == 0) << c.fps << " fps, frame " << n;
    }
    for (uint32_t n = 0; n < 20000; ++n) {
      const double exact = n * 100.0 / c.fps;
      ASSERT_LE(std::abs(clock.Centiseconds(n) - exact), 0.5) << c.fps << " fps, frame " << n;
      if (clock.Keeps(n) && n >= c.stride) {
        ASSERT_GE(clock.Centiseconds(n) - clock.Centiseconds(n - c.stride), 2U) << c.fps;
      }
    }
  }
  // At 70 fps: every second frame, 2 or 3 cs each.
  const GifClock vga(70);
  for (uint32_t n = 2; n < 1000; n += 2) {
    const uint32_t delay = vga.Centiseconds(n) - vga.Centiseconds(n - 2);
    ASSERT_TRUE(delay == 2 || delay == 3) << n;
  }
}

TEST(GifWriter, StoresWhatChangedAndUnchangedFramesLengthenTheOneBefore) {
  Shown a;
  a.Fill(0, 0, 320, 100, 3);
  Shown b = a;
  b.Fill(10, 20, 3, 2, 7);
  b.start = 3;
  Shown same = b;
  same.start = 6;
  Shown d = b;
  d.Fill(319, 199, 1, 1, 9);
  d.start = 9;
  Shown e = d;
  e.Fill(5, 5, 1, 1, 1);
  e.Fill(300, 150, 1, 1, 2);
  e.start = 12;
  const DecodedGif gif = DecodeGif(Encode({a, b, same, d, e}, 15));
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.width, 320);
  EXPECT_EQ(gif.height, 200);
  EXPECT_TRUE(gif.loopsForever);
  ASSERT_EQ(gif.frames.size(), 4U);
  struct Want {
    int left, top, width, height, delay;
    const Shown* frame;
  };
  const Want wants[] = {{0, 0, 320, 200, 3, &a},
                        {10, 20, 3, 2, 6, &b},
                        {319, 199, 1, 1, 3, &d},
                        {5, 5, 296, 146, 3, &e}};
  for (size_t i = 0; i < 4; ++i) {
    const GifFrame& f = gif.frames[i];
    const Want& w = wants[i];
    EXPECT_EQ(std::vector<int>({f.left, f.top, f.width, f.height, f.delay}),
              std::vector<int>({w.left, w.top, w.width, w.height, w.delay}))
        << "image " << i;
    EXPECT_TRUE(Shows(f, *w.frame)) << "image " << i;
    EXPECT_FALSE(f.localTable) << "image " << i;
  }
  // Two pixels far apart: everything between them is left as it was, as transparency.
  EXPECT_GE(gif.frames[3].transparent, 0);
  EXPECT_EQ(gif.Duration(), 15);
}

TEST(GifWriter, ALocalColourTableOnlyWhereTheFirstDacWouldShowAPixelWrong) {
  Shown a;
  a.Fill(0, 0, 160, 200, 5);
  a.Fill(160, 0, 160, 200, 6);
  Shown b = a;  // entry 5 changes colour: its pixels change, not their indices
  b.dac[5] = {63, 0, 0};
  b.start = 2;
  Shown c = a;  // and back
  c.start = 4;
  Shown d = c;  // an entry no pixel shows
  d.dac[200] = {1, 2, 3};
  d.start = 6;
  Shown e = d;  // which then shows
  e.Fill(100, 100, 4, 4, 200);
  e.start = 8;
  Shown f = e;  // the DAC is still not the first, but the pixels drawn show the same
  f.Fill(0, 0, 2, 2, 6);
  f.start = 10;
  const DecodedGif gif = DecodeGif(Encode({a, b, c, d, e, f}, 12));
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_EQ(gif.frames.size(), 6U);
  const Shown* frames[] = {&a, &b, &c, &d, &e, &f};
  // Image 3 draws nothing, so its table does not matter.
  const int local[] = {0, 1, 0, -1, 1, 0};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(Shows(gif.frames[i], *frames[i])) << "image " << i;
    if (local[i] >= 0) {
      EXPECT_EQ(gif.frames[i].localTable, local[i] == 1) << "image " << i;
    }
    if (local[i] == 1) {
      EXPECT_EQ(gif.frames[i].table, Table8(frames[i]->dac)) << "image " << i;
    }
  }
  EXPECT_EQ(gif.frames[0].table, Table8(a.dac));
  // Only the pixels of entry 5 show differently.
  EXPECT_EQ(std::vector<int>({gif.frames[1].left, gif.frames[1].width}),
            std::vector<int>({0, 160}));
  EXPECT_EQ(gif.Duration(), 12);
}

TEST(GifWriter, ALastFrameUnderTwoCentisecondsGivesItsTimeToTheOneBefore) {
  Shown a, b, c;
  b.Fill(0, 0, 1, 1, 1);
  b.start = 3;
  c.Fill(0, 0, 1, 1, 2);
  c.start = 5;
  const DecodedGif gif = DecodeGif(Encode({a, b, c}, 6));
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_EQ(gif.frames.size(), 2U);
  EXPECT_EQ(gif.frames[1].delay, 3);
  EXPECT_TRUE(Shows(gif.frames[1], b));
  // With nothing before it, a short frame is all there is.
  const DecodedGif one = DecodeGif(Encode({a}, 1));
  ASSERT_EQ(one.frames.size(), 1U);
  EXPECT_EQ(one.frames[0].delay, 1);
}

TEST(GifWriter, AStillFrameLongerThanADelayHoldsIsCarriedOn) {
  Shown a;
  a.Fill(50, 50, 10, 10, 4);
  const DecodedGif gif = DecodeGif(Encode({a}, 70000));  // 700 s; a delay holds 655.35 s
  ASSERT_TRUE(gif.ok) << gif.error;
  ASSERT_GE(gif.frames.size(), 2U);
  EXPECT_EQ(gif.Duration(), 70000);
  for (const GifFrame& f : gif.frames) {
    EXPECT_LE(f.delay, 65535);
    EXPECT_TRUE(Shows(f, a));
  }
}

// Sprites moving over a background, some frames unchanged, a DAC fading now and then: at the
// start of each frame's time the GIF shows that frame.
TEST(GifWriter, EveryFrameShowsAtItsTime) {
  std::mt19937 random(7);
  auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  std::vector<Shown> frames;
  Shown f;
  for (int i = 0; i < 320 * 200; ++i) f.pixels[i] = static_cast<uint8_t>(i % 7 == 0 ? 3 : 0);
  for (uint32_t n = 0; n < 80; ++n) {
    f.start = n * 3;
    const int kind = below(10);
    if (kind < 6) {
      for (int s = below(4); s >= 0; --s) {
        const int w = 1 + below(40), h = 1 + below(40);
        f.Fill(below(320 - w), below(200 - h), w, h,
               static_cast<uint8_t>(below(kind < 3 ? 128 : 256)));
      }
    } else if (kind < 8) {
      for (int i = below(256); i < 256; i += 1 + below(30)) {
        f.dac[i] = {static_cast<uint8_t>(below(64)), static_cast<uint8_t>(below(64)),
                    static_cast<uint8_t>(below(64))};
      }
    }  // else unchanged
    frames.push_back(f);
  }
  const uint32_t end = 80 * 3;
  const DecodedGif gif = DecodeGif(Encode(frames, end));
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(static_cast<uint32_t>(gif.Duration()), end);
  // The image shown at each frame's start.
  size_t image = 0;
  int imageStart = 0;
  for (const Shown& frame : frames) {
    while (image + 1 < gif.frames.size() &&
           imageStart + gif.frames[image].delay <= static_cast<int>(frame.start)) {
      imageStart += gif.frames[image].delay;
      ++image;
    }
    ASSERT_TRUE(Shows(gif.frames[image], frame)) << "frame at " << frame.start << " cs";
    EXPECT_GE(gif.frames[image].delay, 2);
    EXPECT_LE(gif.frames[image].codeBits, 8);
  }
}

TEST(GifWriter, AFailedWriteThrows) {
  GifWriter writer([](const uint8_t*, size_t) { return false; });
  const Shown a;
  EXPECT_THROW(
      {
        writer.Add(a.pixels.data(), a.dac, 0);
        writer.Finish(2);
      },
      GifError);
}

}  // namespace
}  // namespace qel::test
