// The terminal display's pace against simulated terminals that take so many bytes a second:
// a slow terminal gets every n-th frame, evenly, and the full rate back when it speeds up.
#include "displays/terminal/terminal_pace.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel {
namespace {

using Clock = TerminalPace::Clock;

// Beats at 70 a second, frames of `frameBytes` to a terminal taking `bytesPerSecond`, as the
// display drives it: a frame is started only on a due beat once the last is taken, and its
// end is seen at the first beat after the terminal took it. The beats frames started on.
std::vector<uint32_t> Simulate(TerminalPace& pace, uint32_t firstBeat, uint32_t beats,
                               double frameBytes, double bytesPerSecond) {
  const auto beat = std::chrono::nanoseconds(1'000'000'000 / 70);
  const Clock::time_point origin{};
  std::vector<uint32_t> started;
  bool writing = false;
  Clock::time_point start{}, taken{};
  for (uint32_t n = firstBeat; n < firstBeat + beats; ++n) {
    const Clock::time_point now = origin + n * beat;
    const bool due = pace.Due(n, now);
    if (writing) {
      if (now < taken) continue;
      writing = false;
      pace.Taken(start, now);
    }
    if (!due) continue;
    started.push_back(n);
    start = now;
    taken = now + std::chrono::nanoseconds(static_cast<int64_t>(frameBytes / bytesPerSecond * 1e9));
    writing = true;
  }
  return started;
}

TEST(TerminalPace, ASlowTerminalGetsEveryNthFrameEvenly) {
  const struct { double frameBytes, bytesPerSecond; uint32_t every; } cases[] = {
      {10'000, 1e6, 1},   // 10 ms a frame: every beat
      {20'000, 1e6, 2},   // 20 ms: every second beat
      {60'000, 1e6, 5},   // 60 ms: every fifth, 14 frames a second
      {190'000, 1e6, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frameBytes);
    TerminalPace pace;
    Simulate(pace, 1, 700, c.frameBytes, c.bytesPerSecond);
    EXPECT_EQ(pace.Every(), c.every);
    const std::vector<uint32_t> later = Simulate(pace, 701, 700, c.frameBytes, c.bytesPerSecond);
    ASSERT_GT(later.size(), 2U);
    for (size_t i = 1; i < later.size(); ++i) {
      ASSERT_EQ(later[i] - later[i - 1], c.every) << "frames " << later[i - 1] << ", " << later[i];
    }
  }
}

TEST(TerminalPace, NeverFewerThanTwoFramesASecondAreTried) {
  TerminalPace pace;
  Simulate(pace, 1, 700, 5e6, 1e6);  // five seconds a frame
  EXPECT_EQ(pace.Every(), TerminalPace::kMaxEvery);
}

TEST(TerminalPace, TheFullRateComesBackWhenTheTerminalSpeedsUp) {
  TerminalPace pace;
  Simulate(pace, 1, 700, 60'000, 1e6);
  ASSERT_EQ(pace.Every(), 5U);
  Simulate(pace, 701, 700, 60'000, 20e6);
  EXPECT_EQ(pace.Every(), 1U);
}

}  // namespace
}  // namespace qel
