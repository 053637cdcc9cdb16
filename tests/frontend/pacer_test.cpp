// The pace of the beat, on a clock the test moves: each frame sleeps to its own deadline, a
// step apart, whatever the frame's own work took, and a late frame does not make the next
// ones rush.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "frontend/pacer.h"

namespace qel {
namespace {

using std::chrono::microseconds;
using TimePoint = PaceClock::TimePoint;

// A clock that stands still but for the work a frame is said to take and the sleeps.
struct TestClock {
  TimePoint now{};
  std::vector<microseconds> sleeps;  // each sleep's end, from the start
  PaceClock Clock() {
    return {[this] { return now; },
            [this](TimePoint until) {
              sleeps.push_back(std::chrono::duration_cast<microseconds>(until - TimePoint{}));
              now = until;
            }};
  }
};

TEST(Pacer, EachFrameSleepsToItsDeadlineAndALateOneStartsAfresh) {
  struct Case {
    const char* why;
    int speed;
    std::vector<int> workUs;           // the work before each Wait
    std::vector<int64_t> wantSleepUs;  // where the sleeps end
  };
  // 50 frames a second: 20 ms a frame.
  const Case cases[] = {
      {"the first frame at once, then one a period on, work or none",
       0,
       {0, 0, 5000, 19000},
       {20000, 40000, 60000}},
      {"late by 5 ms: no sleep, and the count starts there", 0, {0, 25000, 0, 0}, {45000, 65000}},
      {"half the speed: 40 ms a frame", -1, {0, 0, 0}, {40000, 80000}},
      {"a quarter of the speed", -2, {0, 0}, {80000}},
      {"four times the speed: 5 ms a frame", 2, {0, 0, 0}, {5000, 10000}},
  };
  for (const Case& c : cases) {
    TestClock clock;
    Pacer pacer(50, clock.Clock());
    pacer.SetSpeed(c.speed);
    for (const int work : c.workUs) {
      clock.now += microseconds(work);
      pacer.Wait();
    }
    std::vector<int64_t> sleeps;
    for (const microseconds s : clock.sleeps) sleeps.push_back(s.count());
    EXPECT_EQ(sleeps, c.wantSleepUs) << c.why;
  }
}

TEST(Pacer, ASpeedChangeActsFromTheNextFrameAndARestartShowsAtOnce) {
  TestClock clock;
  Pacer pacer(50, clock.Clock());
  pacer.Wait();  // at 0
  pacer.Wait();  // 20 ms
  pacer.SetSpeed(-1);
  pacer.Wait();  // 40 ms later
  pacer.Restart();
  clock.now += std::chrono::seconds(3);  // held for three seconds
  pacer.Wait();                          // at once
  pacer.Wait();                          // 40 ms on
  std::vector<int64_t> sleeps;
  for (const microseconds s : clock.sleeps) sleeps.push_back(s.count());
  EXPECT_EQ(sleeps, (std::vector<int64_t>{20000, 60000, 3100000}));
}

TEST(Pacer, UnpacedNeverSleeps) {
  TestClock clock;
  Pacer pacer(0, clock.Clock());
  for (int i = 0; i < 5; ++i) pacer.Wait();
  pacer.SetSpeed(-4);
  pacer.Wait();
  EXPECT_TRUE(clock.sleeps.empty());
}

// The pace's sleep goes in slices, looking between them at whether it is cut short: a run
// slowed to 16 s a frame ends at the first look after Ctrl-C or a stop, and one never cut
// sleeps to its end exactly.
TEST(SleepInSlices, SleepsInSlicesAndEndsAtTheFirstLookAfterACut) {
  using std::chrono::milliseconds;
  const struct {
    const char* why;
    int cutAfter;  // slices slept before the cut, or -1 for none
    std::vector<int64_t> wantUs;
  } cases[] = {
      {"never cut: slices to the end, the last one short", -1, {50000, 100000, 120000}},
      {"cut after two slices: no third", 2, {50000, 100000}},
      {"cut before it starts: no sleep at all", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TestClock clock;
    int looks = 0;
    SleepInSlices(
        TimePoint{} + milliseconds(120), milliseconds(50),
        [&] { return c.cutAfter >= 0 && looks++ >= c.cutAfter; }, clock.Clock());
    std::vector<int64_t> slept;
    for (const microseconds end : clock.sleeps) slept.push_back(end.count());
    EXPECT_EQ(slept, c.wantUs);
  }
}

}  // namespace
}  // namespace qel
