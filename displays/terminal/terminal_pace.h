// How often the terminal display draws: every beat while the terminal keeps up, else every
// second, third... beat, evenly, so that a slow terminal (a remote one, a busy emulator)
// shows fewer whole frames instead of torn or late ones. The program's beat is unaffected.
#pragma once

#include <chrono>
#include <cstdint>

namespace qel {

class TerminalPace {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr uint32_t kMaxEvery = 35;  // at 70 beats a second, two frames a second

  // A beat came at `now`; whether its frame is drawn (when the terminal has taken the last).
  bool Due(uint32_t beat, Clock::time_point now);
  // A frame began at `start`, and the terminal had taken all of it by `done`.
  void Taken(Clock::time_point start, Clock::time_point done);
  // Draw every this many beats.
  uint32_t Every() const { return every_; }

 private:
  Clock::duration beat_{};  // the time between beats, smoothed
  Clock::time_point last_{};
  uint32_t every_ = 1;
  uint32_t easy_ = 0;  // frames in a row taken well within the time of one step less
};

}  // namespace qel
