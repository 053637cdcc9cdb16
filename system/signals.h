// Signals: the one place that installs their handlers and puts back what was there, and the
// lists of them. The signals that end a process are computed from each signal's default action
// (every catchable signal ends the process by default except the few that are ignored,
// continue or stop), so that a signal such as SIGPWR, SIGSTKFLT or a real-time one is never
// missed.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace qel {

// Whether `signal`'s default action ends the process (terminates it, with or without a core).
bool EndsByDefault(int signal);
// Every signal a handler can catch whose default ends the process, in number order: 1 to 31
// and SIGRTMIN to SIGRTMAX (the C library keeps the two below SIGRTMIN for itself).
const std::vector<int>& EndingSignals();

// What each ending signal did before it was handed to `InstallOnEndingSignals`, kept as plain
// data so that a handler can put one back (async-signal-safe).
struct SavedSignals {
  static constexpr int kSlots = 65;  // signal numbers 1..64
  struct sigaction before[kSlots] = {};
  volatile std::sig_atomic_t ours[kSlots] = {};
};

enum class Takes {
  kDefaultOnly,    // only signals still at their default action: another's handler stays
  kAllButIgnored,  // every one not ignored (a nohup, or SIGPIPE turned into failed writes)
  kAll,            // whatever it had
};

// Installs `handler` for `signal` alone, with `flags` and nothing else blocked while it runs,
// when `takes` allows; `saved` keeps what it had, for RestoreSignal. Whether it was installed.
bool HandleSignal(int signal, void (*handler)(int), int flags, Takes takes, SavedSignals& saved);

// Installs `action` for every ending signal that `takes` allows, except those in `except`;
// `saved` keeps what each had. The handler should restore its signal (RestoreSignal) before
// it raises it again, so that the signal then does what it would have done.
void InstallOnEndingSignals(const struct sigaction& action, Takes takes, SavedSignals& saved,
                            std::initializer_list<int> except = {});
// Puts back what `signal` had before; async-signal-safe.
void RestoreSignal(int signal, SavedSignals& saved);
// Puts back every one installed, by InstallOnEndingSignals or HandleSignal.
void RestoreEndingSignals(SavedSignals& saved);

// Sends `signal` again with its default action, and unblocks it, so that it does now what it
// would have done without us: ends the process, or stops it until it is continued.
void RaiseAsByDefault(int signal);

// From a handler of the stop signal `signal`: the signal does what it would have done by
// default (the process stops until it is continued), and then the handler is back.
// Async-signal-safe.
void StopAsByDefault(int signal);

// A stop asked of the run by a signal (SIGTERM, SIGHUP, SIGINT where no one watches) while
// it records: the run ends wherever it is within a moment (held, or waiting on an encoder),
// and its recordings are completed. AskStop is for the handler (async-signal-safe);
// AskStop(0) forgets it. StopAsked is the signal that asked, or 0.
void AskStop(int signal);
int StopAsked();
// "SIGTERM": a signal's name as a line shows it.
std::string SignalName(int signal);

// The signals a thread of our own leaves to the program's thread: all but the faults, which
// only the thread that faults can take.
sigset_t AllButFaults();

// An ending signal that the kernel sends for a fault of the process itself (a bad address,
// an illegal instruction), as opposed to one sent by a process: returning from its handler
// runs the faulting instruction again.
bool IsFault(int signal, const siginfo_t* info);

}  // namespace qel
