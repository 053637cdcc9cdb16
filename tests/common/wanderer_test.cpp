/*
 * Checks rounding and a point that swings along a sine in X and a cosine in Y. Start zeroes both
 * phases and draws a speed for each axis, Advance moves the point one step, and CheckPeaks, called
 * after it, draws a new speed for an axis at its positive amplitude. The tests copy the random
 * generator beforehand to replay or count those draws.
 */
#include "common/wanderer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/support.h"

namespace qel::test {
namespace {

TEST(Round, HalvesGoAwayFromZero) {
  const struct {
    double in;
    int out;
  } cases[] = {{0.5, 1},    {-0.5, -1},    {2.5, 3},     {-2.5, -3},
               {1.4999, 1}, {-1.4999, -1}, {79.992, 80}, {0, 0}};
  for (auto c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
}

using WandererTest = MachineTest;

TEST_F(WandererTest, StartDrawsSpeed1ThenSpeed2) {
  Randomize();
  auto copy = m->random;
  Wanderer w{.AmpX = 139, .AmpY = 80};
  w.Start(70);
  // Replay the generator's first two draws of 0..2.
  std::swap(m->random, copy);
  // A draw of 0..2 plus 1 gives 1/70, 2/70 or 3/70, so a speed is never zero.
  const double s1 = (Random(3) + 1) / 70.0;
  const double s2 = (Random(3) + 1) / 70.0;
  EXPECT_EQ(w.Speed1, s1);
  EXPECT_EQ(w.Speed2, s2);
  EXPECT_EQ(w.Phase1, 0);
  EXPECT_EQ(w.Phase2, 0);
  EXPECT_EQ(w.Divisor, 70);
}

TEST_F(WandererTest, FirstAdvanceAndPreRoll) {
  Randomize();
  Wanderer w{.AmpX = 139, .AmpY = 80};
  w.Start(70);
  w.Speed1 = 1 / 70.0;
  w.Speed2 = 1 / 70.0;
  w.Advance();
  EXPECT_EQ(w.X, 2);   // 139 sin(1/70) = 1.99
  EXPECT_EQ(w.Y, 80);  // 79.992, the peak, but the pre-roll checks no peaks
  for (int k = 1; k < 11; ++k) w.Advance();
  // Twelve steps in all: 80 cos(12/70) = 78.83 gives 79, and X is about 24, so neither axis is at
  // its peak.
  w.Advance();  // the first frame
  EXPECT_EQ(w.Y, 79);
  auto before = m->random;
  w.CheckPeaks();
  EXPECT_TRUE(m->random == before) << "outside both windows nothing is drawn";

  Wanderer g{.AmpX = 100, .AmpY = 50};
  g.Start(70);
  g.Speed2 = 1 / 70.0;
  for (int k = 0; k < 12; ++k) g.Advance();
  EXPECT_EQ(g.Y, 49);
}

TEST_F(WandererTest, RedrawsOnlyAtThePositivePeakOnEveryStepThere) {
  Randomize();
  for (int amp : {139, 100}) {
    Wanderer w{.AmpX = static_cast<int16_t>(amp),
               .AmpY = static_cast<int16_t>(amp == 139 ? 80 : 50)};
    w.Start(70);
    int peakSteps = 0, negativeSteps = 0;
    for (int step = 0; step < 20000; ++step) {
      w.Advance();
      auto before = m->random;
      const double s1 = w.Speed1, s2 = w.Speed2;
      w.CheckPeaks();
      const int expectedDraws = (w.X == w.AmpX) + (w.Y == w.AmpY);
      // Count the generator's outputs that CheckPeaks took.
      int draws = 0;
      // Stepping the old copy until it equals the current generator counts the draws; the limit of
      // 3, one above the expected maximum, ends the loop if they never meet.
      while (!(before == m->random) && draws < 3) {
        before();
        ++draws;
      }
      ASSERT_EQ(draws, expectedDraws) << "step " << step << " X " << w.X << " Y " << w.Y;
      if (w.X != w.AmpX) {
        EXPECT_EQ(w.Speed1, s1);
      }
      if (w.Y != w.AmpY) {
        EXPECT_EQ(w.Speed2, s2);
      }
      peakSteps += w.X == w.AmpX;
      negativeSteps += w.X == -w.AmpX;
      ASSERT_GT(w.Speed1, 0);
      ASSERT_GT(w.Speed2, 0);
      ASSERT_LE(std::abs(w.X), w.AmpX);
      ASSERT_LE(std::abs(w.Y), w.AmpY);
    }
    EXPECT_GT(peakSteps, 20);
    EXPECT_GT(negativeSteps, 20);
  }
}

TEST_F(WandererTest, StaysAtThePeakForAWindowOfSteps) {
  Randomize();
  Wanderer w{.AmpX = 139, .AmpY = 80};
  w.Start(70);
  w.Speed1 = 3 / 70.0;
  int longest = 0, run = 0;
  for (int step = 0; step < 2000; ++step) {
    w.Advance();  // no CheckPeaks: the speed stays 3/70
    run = w.X == 139 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // X rounds to 139 while the phase is within about 0.085 of the peak, a window of 0.170; steps of
  // 3/70 = 0.0429 fit 3.96 times, hence 3 or 4.
  EXPECT_GE(longest, 3);
  EXPECT_LE(longest, 4);
}

}  // namespace
}  // namespace qel::test
