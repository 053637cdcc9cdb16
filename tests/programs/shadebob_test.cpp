/*
 * Checks the square stamp alone on plain buffers, then the palette, the frame loop and the whole
 * program on the emulated machine m. StampSquare adds one to each pixel of a square in a
 * 64001-byte buffer, and RunShadebob stamps one square a frame along a seeded path. The replay
 * test builds its expected screens with StampSquare itself, so it proves only the positions and
 * their order; the shape of the square rests on the first two tests. Tests that call the frame
 * loop directly set mode 13h first, while Main sets it for itself.
 */
#include "shadebob/shadebob.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/wanderer.h"
#include "tests/support/support.h"
#include "vga/vga.h"

namespace qel::test {
namespace {

TEST(StampSquare, StepsEachPixelOnceAndWraps) {
  // The step wraps after 252, not 255, so stamped pixels stay within 0..252.
  const struct { uint8_t before, after; } cases[] = {{251, 252}, {252, 0}, {0, 1}, {100, 101}};
  for (auto c : cases) {
    std::vector<uint8_t> buf(64001, c.before);
    // The square covers columns 11..41 and rows 10..40: the two changed pixels below are opposite
    // corners, and the four unchanged ones each touch one side.
    shadebob::StampSquare(buf.data(), 11, 10);
    EXPECT_EQ(buf[10 * 320 + 11], c.after) << int{c.before};
    EXPECT_EQ(buf[40 * 320 + 41], c.after) << int{c.before};
    EXPECT_EQ(buf[10 * 320 + 10], c.before) << "left of the square";
    EXPECT_EQ(buf[10 * 320 + 42], c.before) << "right of the square";
    EXPECT_EQ(buf[9 * 320 + 11], c.before) << "above the square";
    EXPECT_EQ(buf[41 * 320 + 11], c.before) << "below the square";
  }
}

TEST(StampSquare, BottomRowStaysInsideTheBuffer) {
  // Y = 80, X = 139: rows 170..200, columns 289..319. Only ScreenBuf's 64001 bytes exist,
  // so the sanitizer catches any touch of row 200.
  std::vector<uint8_t> buf(64001, 5);
  shadebob::StampSquare(buf.data(), 289, 170);
  EXPECT_EQ(buf[199 * 320 + 319], 6);
  EXPECT_EQ(buf[170 * 320 + 289], 6);
  EXPECT_EQ(buf[64000], 5) << "the extra byte";
  int raised = 0;
  for (uint8_t b : buf) raised += b == 6;
  // Row 200 is cut off, so 30 of the 31 rows are raised: 30 * 31 = 930 pixels, each by exactly
  // one.
  EXPECT_EQ(raised, 30 * 31);
}

using Shadebob = MachineTest;

TEST_F(Shadebob, RampPalette) {
  SetMode(0x13);
  shadebob::SetRampPalette();
  // The cases are the ends of four legs of 63 entries: all three levels rise to white, then green,
  // red and blue fall to 0 in turn. Entry 64 has green 126 - 64 = 62.
  const struct {
    int entry;
    Rgb6 colour;
  } cases[] = {{1, {1, 1, 1}},     {63, {63, 63, 63}}, {64, {63, 62, 63}}, {126, {63, 0, 63}},
               {127, {62, 0, 63}}, {189, {0, 0, 63}},  {190, {0, 0, 62}},  {252, {0, 0, 0}}};
  for (auto c : cases) EXPECT_EQ(m->dac[c.entry], c.colour) << "entry " << c.entry;
  // The ramp covers 1..252 only; the entries around it must keep the colours of the mode switch.
  for (int entry : {0, 253, 254, 255}) EXPECT_EQ(m->dac[entry], DefaultPalette()[entry]) << entry;
}

TEST_F(Shadebob, FramesCountsFramesAndZeroMeans65536) {
  SetMode(0x13);
  for (uint16_t frames : {1, 2, 500}) {
    // The counter runs on from call to call, so it is cleared before each run.
    m->keyboardTests = 0;
    shadebob::RunShadebob(frames, 70);
    EXPECT_EQ(m->keyboardTests, frames);
    EXPECT_TRUE(m->blocks.empty()) << "ScreenBuf released";
  }
  m->keyboardTests = 0;
  shadebob::RunShadebob(0, 70);
  EXPECT_EQ(m->keyboardTests, 65536U);
}

TEST_F(Shadebob, WaitingKeyEndsTheFirstFrameUndrawn) {
  SetMode(0x13);
  m->KeyDown(PcKey::kSpace, kSpaceKeystroke);
  // With a count of 0 the run would last 65536 frames, so a single keyboard test shows that the
  // key ended it.
  shadebob::RunShadebob(0, 70);
  EXPECT_EQ(m->keyboardTests, 1U);
  EXPECT_TRUE(std::all_of(m->video.begin(), m->video.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(m->blocks.size(), 1U) << "returns without releasing ScreenBuf";
  EXPECT_EQ(m->keyBuffer.size(), 1U) << "the key is left unread";
}

TEST_F(Shadebob, TrailIsUnbrokenAndPixelsStayInRange) {
  display->keepFrames = true;
  SetMode(0x13);
  shadebob::RunShadebob(300, 70);
  ASSERT_EQ(display->frames.size(), 300U);
  // Frame 1 shows the cleared screen; every later frame adds one 31x31 square.
  EXPECT_TRUE(std::all_of(display->frames[0].begin(), display->frames[0].end(),
                          [](uint8_t b) { return b == 0; }));
  for (size_t f = 1; f < display->frames.size(); ++f) {
    int changed = 0;
    for (size_t i = 0; i < 64000; ++i) {
      // A stamp changes the value of every pixel it touches, so the pixels that differ between two
      // frames are the visible part of one square.
      changed += display->frames[f][i] != display->frames[f - 1][i];
      ASSERT_LE(display->frames[f][i], 252);
    }
    // The lower bound is for a square at row 170, whose last row falls off the screen.
    ASSERT_GE(changed, 30 * 31) << "frame " << f + 1;
    ASSERT_LE(changed, 31 * 31) << "frame " << f + 1;
  }
}

TEST_F(Shadebob, EachFrameAddsTheSquareAtThePathPosition) {
  display->keepFrames = true;
  SetMode(0x13);
  shadebob::RunShadebob(500, 70);
  ASSERT_EQ(display->frames.size(), 500U);

  // Replay the path from the same seed: 11 steps before the first frame, peaks checked from
  // the 12th on; frame f shows the squares of steps 12 .. 11 + f.
  Randomize();
  // Adding 150 and 90 to a path within these amplitudes gives columns 11..289 and rows 10..170,
  // the extremes the StampSquare tests use.
  Wanderer path{.AmpX = 139, .AmpY = 80};
  path.Start(70);
  for (int step = 1; step <= 11; ++step) path.Advance();
  std::vector<uint8_t> expected(64001, 0);
  auto stamp = [&] {
    path.Advance();
    path.CheckPeaks();
    shadebob::StampSquare(expected.data(), static_cast<int16_t>(path.X + 150),
                          static_cast<int16_t>(path.Y + 90));
  };
  for (size_t f = 1; f < display->frames.size(); ++f) {
    stamp();
    ASSERT_TRUE(std::equal(display->frames[f].begin(), display->frames[f].end(), expected.begin()))
        << "frame " << f << " (shown at test " << f + 1 << ")";
  }
  // The loop stamped 499 squares; this one makes 500, one for each frame of the run.
  stamp();  // the last frame's square, drawn after its test
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 64000, m->video.begin()));
}

TEST_F(Shadebob, FixedSeedRepeatsARun) {
  SetMode(0x13);
  shadebob::RunShadebob(2000, 70);
  const auto first = m->video;
  SetMode(0x13);
  // Only the mode is set again, so a match shows that a run starts its path afresh and does not go
  // on from the random state the first run left.
  shadebob::RunShadebob(2000, 70);
  EXPECT_TRUE(first == m->video);
  // Another seed must change the picture, or a path that ignored the seed would pass the check
  // above.
  m->seed = 999;
  SetMode(0x13);
  shadebob::RunShadebob(2000, 70);
  EXPECT_FALSE(first == m->video);
}

TEST_F(Shadebob, MainSequenceEndsInTextModeWithCodeZero) {
  Script({ScriptedKey::Kind::kKey, 100});
  EXPECT_EQ(RunMain(shadebob::Main), 0);
  EXPECT_EQ(display->modes, (std::vector<int>{0x13, 0x03}));
  EXPECT_EQ(m->keyboardTests, 100U);
}

TEST_F(Shadebob, OutOfHeapIsErrorStop203) {
  // ScreenBuf takes 64001 bytes, so this limit is one byte short.
  m->heapLimit = 64000;
  EXPECT_EQ(RunMain(shadebob::Main), 203);
  EXPECT_EQ(m->mode, 0x13) << "the stop comes in mode 13h";
  EXPECT_EQ(report.substr(0, 18), "Runtime error 203 ");
}

}  // namespace
}  // namespace qel::test
