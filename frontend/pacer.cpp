/*
 * Turns a frame rate into absolute deadlines on a steady clock, so the time a frame spends working
 * comes out of its sleep. SetSpeed rescales the period from the base fixed at construction, and
 * later Waits add it to the previous deadline. The first Wait only marks the start.
 */
#include "frontend/pacer.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace qel {

void SleepInSlices(PaceClock::TimePoint until, std::chrono::milliseconds slice,
                   const std::function<bool()>& cut, const PaceClock& clock) {
  for (auto now = clock.now(); now < until && !cut(); now = clock.now()) {
    const auto end = std::min(until, now + slice);
    if (clock.sleepUntil) {
      clock.sleepUntil(end);
    } else {
      std::this_thread::sleep_until(end);
    }
  }
}

Pacer::Pacer(int fps, PaceClock clock) : clock_(std::move(clock)) {
  if (fps > 0) {
    base_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
  }
  period_ = base_;
}

void Pacer::SetSpeed(int speed) {
  // At 50 fps, speed 1 turns 20 ms into 10 and speed -2 into 80.
  period_ = speed >= 0 ? base_ / (1 << speed) : base_ * (1 << -speed);
}

void Pacer::Wait() {
  if (period_.count() == 0) return;
  const auto now = clock_.now();
  if (!started_) {
    started_ = true;
    deadline_ = now;
    return;
  }
  deadline_ += period_;
  if (deadline_ <= now) {
    deadline_ = now;  // late: begin counting again from here
    return;
  }
  if (clock_.sleepUntil) {
    clock_.sleepUntil(deadline_);
  } else {
    std::this_thread::sleep_until(deadline_);
  }
}

}  // namespace qel
