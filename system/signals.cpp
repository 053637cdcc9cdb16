#include "system/signals.h"

#include <signal.h>

#include <atomic>
#include <cstring>

namespace qel {

namespace {

// The signals of a fault, which the kernel sends to the thread that faulted (SIGABRT too, which
// abort() sends to its own thread).
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Whether what `before` does with a signal lets `takes` take it.
bool Allows(Takes takes, const struct sigaction& before) {
  const bool handled = (before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL;
  const bool ignored = before.sa_handler == SIG_IGN && (before.sa_flags & SA_SIGINFO) == 0;
  switch (takes) {
    case Takes::kDefaultOnly: return !handled;
    case Takes::kAllButIgnored: return !ignored;
    case Takes::kAll: return true;
  }
  return false;
}

bool Install(int signal, const struct sigaction& action, Takes takes, SavedSignals& saved) {
  if (signal <= 0 || signal >= SavedSignals::kSlots) return false;
  struct sigaction before {};
  if (::sigaction(signal, nullptr, &before) != 0 || !Allows(takes, before)) return false;
  saved.before[signal] = before;
  saved.ours[signal] = 1;
  ::sigaction(signal, &action, nullptr);
  return true;
}

}  // namespace

bool EndsByDefault(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH:  // ignored
    case SIGCONT:   // continues
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:  // stop
      return false;
    default: return signal > 0 && signal < SavedSignals::kSlots;
  }
}

const std::vector<int>& EndingSignals() {
  static const std::vector<int> list = [] {
    std::vector<int> signals;
    auto add = [&](int s) {
      if (s != SIGKILL && EndsByDefault(s)) signals.push_back(s);
    };
    for (int s = 1; s < 32; ++s) add(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) add(s);
    return signals;
  }();
  return list;
}

void InstallOnEndingSignals(const struct sigaction& action, Takes takes, SavedSignals& saved,
                            std::initializer_list<int> except) {
  // An ignored one stays so whatever `takes` says: a nohup, or a write that fails instead.
  const Takes notIgnored = takes == Takes::kAll ? Takes::kAllButIgnored : takes;
  for (const int signal : EndingSignals()) {
    bool skipped = false;
    for (const int e : except) skipped = skipped || e == signal;
    if (!skipped) Install(signal, action, notIgnored, saved);
  }
}

bool HandleSignal(int signal, void (*handler)(int), int flags, Takes takes, SavedSignals& saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  return Install(signal, action, takes, saved);
}

void RestoreSignal(int signal, SavedSignals& saved) {
  if (signal <= 0 || signal >= SavedSignals::kSlots || saved.ours[signal] == 0) return;
  saved.ours[signal] = 0;
  ::sigaction(signal, &saved.before[signal], nullptr);
}

void RestoreEndingSignals(SavedSignals& saved) {
  for (int signal = 1; signal < SavedSignals::kSlots; ++signal) RestoreSignal(signal, saved);
}

void RaiseAsByDefault(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void StopAsByDefault(int signal) {
  struct sigaction ours {};
  ::sigaction(signal, nullptr, &ours);
  RaiseAsByDefault(signal);  // stopped here until continued
  ::sigaction(signal, &ours, nullptr);
}

namespace {
std::atomic<int> stopAsked{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void AskStop(int signal) { stopAsked.store(signal); }

int StopAsked() { return stopAsked.load(); }

std::string SignalName(int signal) {
#if defined(__GLIBC__)
  if (const char* name = ::sigabbrev_np(signal)) return std::string("SIG") + name;
#endif
  return "signal " + std::to_string(signal);
}

sigset_t AllButFaults() {
  sigset_t set;
  sigfillset(&set);
  for (const int fault : kFaults) sigdelset(&set, fault);
  return set;
}

bool IsFault(int signal, const siginfo_t* info) {
  bool faultKind = false;
  for (const int fault : kFaults) faultKind = faultKind || fault == signal;
  // abort() sends its SIGABRT as a process would (si_code below 1): not a fault to wait out.
  return faultKind && info != nullptr && info->si_code > 0;
}

}  // namespace qel
