// How busy the terminal display keeps a terminal slower than its frames: a pseudo-terminal
// read 8 KB every 8 ms (1 MB a second) while a child draws a new picture every beat at 70 a
// second, each frame in 24-bit half blocks far larger than that. starved_share is the share
// of the reader's turns that found less than its 8 KB waiting (the terminal waited for the
// host); frames the frames that went out in the 3 s.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "displays/display.h"
#include "displays/terminal/terminal.h"
#include "frontend/frontend.h"
#include "machine/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// The child: 210 beats, 3 s at 70 a second, each a new picture of 5x4-pixel blocks.
[[noreturn]] void DrawOnTerminal() {
  int code = 1;
  try {
    qel::Machine& m = qel::ResetMachine();
    qel::HostFrontend frontend(qel::MakeTerminalDisplay({}, qel::TerminalImage::kCells), nullptr,
                               0);
    m.frontend = &frontend;
    m.SetMode(0x13);
    const auto start = Clock::now();
    for (uint32_t beat = 0; beat < 210; ++beat) {
      for (int i = 0; i < 64000; ++i) {
        const uint32_t block = (i / 320 / 4) * 64 + i % 320 / 5 + 4096 * beat;
        m.video[i] = static_cast<uint8_t>((block * 2654435761U) >> 24);
      }
      m.KeyboardTest();
      std::this_thread::sleep_until(start + beat * std::chrono::microseconds(14286));
    }
    m.SetMode(0x03);
    frontend.Release(m);
    m.frontend = nullptr;
    code = 0;
  } catch (...) {
  }
  ::_exit(code);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void BM_TerminalSlowReader(benchmark::State& state) {
  ::setenv("COLORTERM", "truecolor", 1);
  double starvedShare = 0, frames = 0;
  for (auto _ : state) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
      ::close(master);
      DrawOnTerminal();
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    const std::string kBegin = "\x1b[?2026h", kAlternateOff = "\x1b[?1049l";
    std::string output;
    auto readSome = [&](size_t limit) {
      size_t got = 0;
      char buffer[4096];
      while (got < limit) {
        const ssize_t n = ::read(master, buffer, std::min(sizeof buffer, limit - got));
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
        got += static_cast<size_t>(n);
      }
      return got;
    };
    while (output.find(kBegin) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
      readSome(65536);
    }
    constexpr size_t kSlotBytes = 8'000;
    size_t slots = 0, starved = 0;
    for (auto next = Clock::now(); output.find(kAlternateOff) == std::string::npos && slots < 1000;
         ++slots) {
      if (readSome(kSlotBytes) < kSlotBytes) ++starved;
      next += std::chrono::milliseconds(8);
      std::this_thread::sleep_until(next);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(master);
    ::close(slave);
    starvedShare += static_cast<double>(starved) / static_cast<double>(slots);
    frames += static_cast<double>(Count(output, kBegin));
  }
  state.counters["starved_share"] = starvedShare / static_cast<double>(state.iterations());
  state.counters["frames"] = frames / static_cast<double>(state.iterations());
}

BENCHMARK(BM_TerminalSlowReader)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
