// The list of signals that end a process, checked against what each signal's default
// action does to a real process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "system/signals.h"

namespace qel::test {
namespace {

// What the default action of `signal` does to a fresh process: whether it ends it.
bool EndsAProcess(int signal) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(signal, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_UNBLOCK, &all, nullptr);
    ::raise(signal);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, WUNTRACED);
  if (WIFSTOPPED(status)) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return false;
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

TEST(Signals, TheEndingListIsWhatEachDefaultDoes) {
  const std::vector<int>& list = EndingSignals();
  for (int s = 1; s <= SIGRTMAX; ++s) {
    if (s == SIGKILL || s == SIGSTOP || (s >= 32 && s < SIGRTMIN)) continue;  // not catchable
    SCOPED_TRACE(std::to_string(s) + " " + strsignal(s));
    const bool listed = std::find(list.begin(), list.end(), s) != list.end();
    EXPECT_EQ(listed, EndsAProcess(s));
  }
  for (int s : {SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGUSR1, SIGXCPU}) {
    EXPECT_NE(std::find(list.begin(), list.end(), s), list.end()) << strsignal(s);
  }
  for (int s : {SIGKILL, SIGSTOP, SIGCHLD, SIGWINCH, SIGTSTP}) {
    EXPECT_EQ(std::find(list.begin(), list.end(), s), list.end()) << strsignal(s);
  }
}

SavedSignals saved;
volatile sig_atomic_t caught = 0;
extern "C" void Catch(int signal) { caught = signal; }

TEST(Signals, InstalledOnlyWhereAllowedAndPutBack) {
  struct sigaction mine {};
  mine.sa_handler = Catch;
  sigemptyset(&mine.sa_mask);
  struct sigaction oldUsr1 {
  }, oldUsr2{}, oldPwr{};
  ::sigaction(SIGUSR1, nullptr, &oldUsr1);
  ::sigaction(SIGUSR2, nullptr, &oldUsr2);
  ::sigaction(SIGPWR, nullptr, &oldPwr);
  ::signal(SIGUSR1, SIG_IGN);  // ignored: stays so
  ::signal(SIGUSR2, SIG_DFL);
  ::signal(SIGPWR, SIG_DFL);
  InstallOnEndingSignals(mine, Takes::kDefaultOnly, saved, {SIGPWR});
  struct sigaction now {};
  ::sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  ::sigaction(SIGPWR, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "an exception is left alone";
  ::raise(SIGUSR2);
  EXPECT_EQ(caught, SIGUSR2);
  RestoreEndingSignals(saved);
  ::sigaction(SIGUSR2, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL) << "put back";
  ::sigaction(SIGUSR1, &oldUsr1, nullptr);
  ::sigaction(SIGUSR2, &oldUsr2, nullptr);
  ::sigaction(SIGPWR, &oldPwr, nullptr);
}

// A fault is a signal the kernel raised for the process's own instruction; the same signal
// sent by a process (kill, sigqueue, raise) is not, so a handler can tell that returning
// would not run a faulting instruction again.
TEST(Signals, AFaultIsOnlyWhatTheKernelRaisedForAnInstruction) {
  struct Case {
    const char* why;
    int signal;
    void (*send)(int signal);
    bool fault;
  };
  const Case cases[] = {
      {"SIGSEGV sent by kill", SIGSEGV, [](int s) { ::kill(::getpid(), s); }, false},
      {"SIGBUS sent by sigqueue", SIGBUS, [](int s) { ::sigqueue(::getpid(), s, sigval{}); },
       false},
      {"SIGFPE sent by raise", SIGFPE, [](int s) { ::raise(s); }, false},
      {"SIGILL sent by kill", SIGILL, [](int s) { ::kill(::getpid(), s); }, false},
      {"SIGSEGV for a page that may not be written", SIGSEGV,
       [](int /*s*/) {
         void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile char*>(page) = 1;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // In a child: a real fault's handler cannot return, so it says what it judged by its exit.
    const pid_t child = ::fork();
    if (child == 0) {
      struct sigaction judge {};
      judge.sa_sigaction = [](int signal, siginfo_t* info, void* /*context*/) {
        ::_exit(IsFault(signal, info) ? 1 : 0);
      };
      judge.sa_flags = SA_SIGINFO;
      sigemptyset(&judge.sa_mask);
      ::sigaction(c.signal, &judge, nullptr);
      c.send(c.signal);
      ::_exit(2);  // the signal never came
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.fault ? 1 : 0);
  }
  // No information: nothing says the kernel raised it.
  EXPECT_FALSE(IsFault(SIGSEGV, nullptr));
  siginfo_t kernel{};
  kernel.si_code = SEGV_MAPERR;
  EXPECT_FALSE(IsFault(SIGTERM, &kernel)) << "not a kind of fault";
}

}  // namespace
}  // namespace qel::test
