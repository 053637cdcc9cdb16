#include "sinks/recording/workers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "system/signals.h"

namespace qel {
namespace {

// Encoding is work that can wait: below the program, the display and the X server, which
// then take a processor whenever they want one, the encoder having the rest.
constexpr int kNice = 10;

}  // namespace

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void LowerThreadPriority() {
  // On Linux a niceness is each thread's own; raising it needs no privilege.
  const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (now < kNice) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
}

std::thread StartHelperThread(std::function<void()> body) {
  // Started with the signals blocked, so that they still reach the program's thread (and a
  // write to a pipe the reader has closed fails with EPIPE); faults stay the thread's own.
  const sigset_t blocked = AllButFaults();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  std::thread thread([body = std::move(body)] {
    LowerThreadPriority();
    body();
  });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

Workers::Workers(int threads) {
  for (int i = 0; i < std::max(1, threads); ++i)
    threads_.push_back(StartHelperThread([this] { Loop(); }));
}

Workers::~Workers() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::Run(std::function<void()> job) {
  std::packaged_task<void()> task(std::move(job));
  results_.push_back(task.get_future());
  {
    const std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(task));
  }
  changed_.notify_one();
}

void Workers::WaitOldest() {
  std::future<void> oldest = std::move(results_.front());
  results_.pop_front();
  oldest.get();
}

void Workers::Loop() {
  while (true) {
    std::packaged_task<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace qel
