// The recording's helper threads: an encoder packs several frames at once, one a thread,
// and writes them in the order they came. The threads run below the program's priority, so
// that the picture and the keys always come first, and leave the program's signals to it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace qel {

// The processors this process may run on (its affinity, as taskset sets it), at least 1.
int UsableCores();

// Gives the calling thread the recording's lower priority.
void LowerThreadPriority();

// Starts `body` on a new thread with every signal but the faults blocked, at the recording's
// priority.
std::thread StartHelperThread(std::function<void()> body);

class Workers {
 public:
  explicit Workers(int threads = UsableCores());
  ~Workers();  // the jobs not yet started are dropped; the running ones are waited for
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }
  // Hands `job` to the next free thread.
  void Run(std::function<void()> job);
  // Jobs given and not yet waited for.
  size_t given() const { return results_.size(); }
  // Waits for the oldest job given and not yet waited for; rethrows what it threw.
  void WaitOldest();

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<void()>> jobs_;
  std::deque<std::future<void>> results_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qel
