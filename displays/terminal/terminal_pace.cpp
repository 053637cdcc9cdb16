#include "displays/terminal/terminal_pace.h"

#include <algorithm>

namespace qel {

bool TerminalPace::Due(uint32_t beat, Clock::time_point now) {
  if (last_ != Clock::time_point{}) {
    const Clock::duration gap = now - last_;
    beat_ = beat_ == Clock::duration{} ? gap : (beat_ * 7 + gap) / 8;
  }
  last_ = now;
  return beat % every_ == 0;
}

void TerminalPace::Taken(Clock::time_point start, Clock::time_point done) {
  if (beat_ <= Clock::duration{}) return;  // no beat measured yet
  // The display sees the terminal take the rest of a frame only at a beat, so the time is a
  // whole number of beats, give or take the beat's own jitter.
  const auto beats = static_cast<uint32_t>((done - start + beat_ / 2) / beat_);
  const uint32_t needed = std::clamp<uint32_t>(beats, 1, kMaxEvery);
  if (needed > every_) {
    every_ = needed;
    easy_ = 0;
  } else if (every_ > 1 && needed < every_) {
    // Faster again only after a run of frames that would have fitted.
    if (++easy_ >= 8) {
      --every_;
      easy_ = 0;
    }
  } else {
    easy_ = 0;
  }
}

}  // namespace qel
