// The frame beat's pace: sleeping to each frame's deadline, at the normal speed or a power of
// two of it.
#pragma once

#include <chrono>
#include <functional>

namespace qel {

// What a pacer reads the time from and sleeps on: the steady clock, or a test's own.
struct PaceClock {
  using TimePoint = std::chrono::steady_clock::time_point;
  std::function<TimePoint()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(TimePoint)> sleepUntil;  // empty: this thread sleeps
};

// Sleeps until `until` in slices of at most `slice`, returning as soon as `cut()` says so
// after one: a run slowed to seconds a frame still ends at once at Ctrl-C or a stop.
void SleepInSlices(PaceClock::TimePoint until, std::chrono::milliseconds slice,
                   const std::function<bool()>& cut, const PaceClock& clock = {});

// Sleeps to each frame's deadline; a late frame starts the count afresh instead of making
// later frames rush. fps 0 never sleeps.
class Pacer {
 public:
  explicit Pacer(int fps, PaceClock clock = {});
  void Wait();
  // Frames 2^speed times as fast as `fps` (speed -1 is half the pace); from the next frame on.
  void SetSpeed(int speed);
  // After a hold: the next frame is shown at once and counted from there.
  void Restart() { started_ = false; }

 private:
  PaceClock clock_;
  std::chrono::steady_clock::duration base_{};
  std::chrono::steady_clock::duration period_{};
  std::chrono::steady_clock::time_point deadline_{};
  bool started_ = false;
};

}  // namespace qel
