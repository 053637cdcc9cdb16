#include "frontend/pacer.h"

#include <thread>

namespace qel {

Pacer::Pacer(int fps) {
  if (fps > 0) {
    period_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / fps));
  }
}

void Pacer::Wait() {
  if (period_.count() == 0) return;
  const auto now = std::chrono::steady_clock::now();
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
  std::this_thread::sleep_until(deadline_);
}

}  // namespace qel
