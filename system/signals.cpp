#include "system/signals.h"

#include <signal.h>

namespace qel {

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
  for (const int signal : EndingSignals()) {
    bool skipped = false;
    for (const int e : except) skipped = skipped || e == signal;
    if (skipped || signal >= SavedSignals::kSlots) continue;
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) != 0) continue;
    const bool handled = (before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL;
    if (before.sa_handler == SIG_IGN && (before.sa_flags & SA_SIGINFO) == 0) continue;
    if (takes == Takes::kDefaultOnly && handled) continue;
    saved.before[signal] = before;
    saved.ours[signal] = 1;
    ::sigaction(signal, &action, nullptr);
  }
}

void RestoreSignal(int signal, SavedSignals& saved) {
  if (signal <= 0 || signal >= SavedSignals::kSlots || saved.ours[signal] == 0) return;
  saved.ours[signal] = 0;
  ::sigaction(signal, &saved.before[signal], nullptr);
}

void RestoreEndingSignals(SavedSignals& saved) {
  for (int signal = 1; signal < SavedSignals::kSlots; ++signal) RestoreSignal(signal, saved);
}

bool IsFault(int signal, const siginfo_t* info) {
  const bool faultKind = signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
                         signal == SIGFPE || signal == SIGTRAP || signal == SIGSYS;
  return faultKind && info != nullptr && info->si_code > 0;
}

}  // namespace qel
