// The frame beat's pace: sleeping to each frame's deadline.
#pragma once

#include <chrono>

namespace qel {

// Sleeps to each frame's deadline; a late frame starts the count afresh instead of making
// later frames rush. fps 0 never sleeps.
class Pacer {
 public:
  explicit Pacer(int fps);
  void Wait();

 private:
  std::chrono::steady_clock::duration period_{};
  std::chrono::steady_clock::time_point deadline_{};
  bool started_ = false;
};

}  // namespace qel
