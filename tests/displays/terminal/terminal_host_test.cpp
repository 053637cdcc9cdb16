// The terminal host on a pseudo-terminal: a child process runs the machine on it, the test
// types at the other end and reads what the host drew.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "displays/terminal/terminal_cells.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "tests/support/screen_model.h"
#include "tests/support/support.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// Child exit codes.
constexpr int kPassed = 0, kNoPress = 10, kNoRelease = 11, kReleasedTooSoon = 12, kNoKeystroke = 13,
              kNoBreak = 14, kHostFailed = 15;

// Runs the terminal host in mode 13h in a child, on a pseudo-terminal of 160x50 or the size
// given.
class PtyRun {
 public:
  explicit PtyRun(const std::function<int(Machine&)>& body, uint16_t columns = 160,
                  uint16_t rows = 50, std::string_view program = {},
                  TerminalImage image = TerminalImage::kAuto) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::close(master_);
      int code = kHostFailed;
      try {
        Machine& m = ResetMachine();
        HostFrontend frontend(MakeTerminalDisplay(program, image), nullptr, 0);
        m.frontend = &frontend;
        m.SetMode(0x13);
        code = body(m);
        m.SetMode(0x03);
        frontend.Release(m);
        m.frontend = nullptr;
      } catch (...) {
      }
      ::_exit(code);
    }
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyRun() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }

  bool Started() const { return pid_ > 0; }
  // Reads what the host writes until `done` holds or the time runs out.
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int ms = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done(output) && Clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) output.append(buffer, static_cast<size_t>(n));
      }
    }
    return done(output);
  }
  // Reads at most `limit` bytes of what is there now; how many.
  size_t ReadSome(size_t limit) {
    size_t got = 0;
    char buffer[4096];
    while (got < limit) {
      const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, limit - got));
      if (n <= 0) break;
      output.append(buffer, static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    return got;
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // The terminal takes a new size; the program hears of it as a terminal's would.
  void Resize(uint16_t columns, uint16_t rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ::ioctl(master_, TIOCSWINSZ, &size);
  }
  // The child's wait status, reading its output meanwhile.
  int Wait() {
    int status = -1;
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < end) {
      ReadUntil([](const std::string&) { return false; }, 20);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        ReadUntil([](const std::string&) { return false; }, 50);
        return status;
      }
    }
    return -1;
  }
  termios Settings() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
  }

  std::string output;

 private:
  int master_ = -1, slave_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
const std::string kAlternateOn = "\x1b[?1049h", kAlternateOff = "\x1b[?1049l";

void ExpectGivenBack(PtyRun& run) {
  EXPECT_TRUE(Contains(run.output, kAlternateOff)) << "the alternate screen is left";
  EXPECT_GT(run.output.rfind(kAlternateOff), run.output.rfind(kAlternateOn));
  EXPECT_TRUE(Contains(run.output.substr(run.output.rfind(kAlternateOff) - 20), "\x1b[?25h"))
      << "the cursor shows again";
  const termios t = run.Settings();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
}

// The frame brackets, and the status line's place on a terminal of `rows` rows.
const std::string kFrameOpen = "\x1b[?2026h", kFrameClose = "\x1b[?2026l";

// A body that beats until the test types a key, so that the test can read all it wants of
// what was drawn first: kPassed, or kNoKeystroke after a minute.
int BeatUntilTyped(Machine& m) {
  const auto end = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < end) {
    m.KeyboardTest();
    if (!m.keyBuffer.empty()) return kPassed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return kNoKeystroke;
}

// Whether `out` holds `n` whole frames.
bool Frames(const std::string& out, size_t n) {
  size_t at = 0;
  for (size_t i = 0; i < n; ++i) {
    at = out.find(kFrameClose, at);
    if (at == std::string::npos) return false;
    at += kFrameClose.size();
  }
  return true;
}

TEST(TerminalHost, EscIsAPressOnPort60ThenARelease) {
  PtyRun run([](Machine& m) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    uint32_t pressed = 0;
    while (Clock::now() < end) {
      m.KeyboardTest();
      if (pressed == 0 && m.port60 == kEscMake) pressed = m.keyboardTests;
      if (pressed != 0 && m.port60 == BreakCode(PcKey::kEsc)) {
        if (m.keyboardTests == pressed) return kReleasedTooSoon;
        return m.keyBuffer.size() == 1 && m.keyBuffer.front() == kEscKeystroke ? kPassed
                                                                               : kNoKeystroke;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pressed == 0 ? kNoPress : kNoRelease;
  });
  ASSERT_TRUE(run.Started());
  // The picture appears (half blocks in 24-bit or 256 colours) before the key is typed.
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Contains(out, "\x1b[?1049h"); }));
  run.Type("\x1b");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
  ExpectGivenBack(run);
}

TEST(TerminalHost, CtrlCIsCtrlBreak) {
  PtyRun run([](Machine& m) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end && !m.breakPending) {
      m.KeyboardTest();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m.breakPending ? kPassed : kNoBreak;
  });
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Contains(out, "\x1b[?1049h"); }));
  run.Type("\x03");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
  ExpectGivenBack(run);
}

// The title names the effect and its key while it runs, and goes back after; in flat and
// zoom, where a Ctrl-C waits for a line end that only Esc brings, it says so.
TEST(TerminalHost, TheTitleNamesTheEffectAndSaysWhatCtrlCDoes) {
  PtyRun run(
      [](Machine& m) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end && !m.breakPending) {
          m.KeyboardTest();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int beat = 0; beat < 10; ++beat) {  // the notice goes out with a frame
          m.KeyboardTest();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m.breakPending ? kPassed : kNoBreak;
      },
      160, 50, "flat");
  ASSERT_TRUE(run.Started());
  const std::string title = "\x1b]2;qel \u00b7 flat (Esc ends)\x07";
  ASSERT_TRUE(run.ReadUntil([&](const std::string& out) { return Contains(out, title); }));
  EXPECT_LT(run.output.find("\x1b[22;2t"), run.output.find(title)) << "the title before is kept";
  run.Type("\x03");
  const std::string notice =
      "\x1b]2;Ctrl-C acts at the next line end: Esc ends flat - qel \u00b7 flat (Esc ends)\x07";
  EXPECT_TRUE(run.ReadUntil([&](const std::string& out) { return Contains(out, notice); }));
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
  EXPECT_GT(run.output.rfind("\x1b[23;2t"), run.output.rfind(notice)) << "and given back";
  ExpectGivenBack(run);
}

TEST(TerminalHost, EndingSignalsGiveTheTerminalBack) {
  // Some of them are not in any hand-made list: the power failure, the stack fault, the
  // real-time signals.
  for (int signal : {SIGTERM, SIGHUP, SIGSEGV, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    PtyRun run([](Machine& m) {
      for (int i = 0; i < 64000; ++i) m.video[i] = static_cast<uint8_t>(i / 320);  // a ramp
      for (;;) {
        m.KeyboardTest();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return kPassed;
    });
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Contains(out, "\xE2\x96"); }))
        << "a frame is drawn";
    run.Signal(signal);
    const int status = run.Wait();
    if (signal == SIGSEGV && WIFEXITED(status)) {
      EXPECT_NE(WEXITSTATUS(status), 0) << "a sanitizer's report of the crash";
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the signal still ends the process: " << status;
      EXPECT_EQ(WTERMSIG(status), signal);
    }
    ExpectGivenBack(run);
  }
}

// A notice stands in the title for two seconds; a signal meanwhile still puts the title
// before it back.
struct OneNotice : FrameSink {
  bool said = false;
  std::string Take(const Frame& /*frame*/) override {
    return std::exchange(said, true) ? "" : "a notice";
  }
};

TEST(TerminalHost, ASignalDuringANoticeGivesTheTitleBack) {
  PtyRun run([](Machine& m) {
    static_cast<HostFrontend*>(m.frontend)->AddSink(std::make_unique<OneNotice>());
    for (;;) {
      m.KeyboardTest();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return kPassed;
  });
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(
      run.ReadUntil([](const std::string& out) { return Contains(out, "\x1b]2;a notice - "); }));
  run.Signal(SIGTERM);
  run.Wait();
  const size_t notice = run.output.rfind("\x1b]2;a notice");
  EXPECT_NE(run.output.find("\x1b[23;2t", notice), std::string::npos)
      << "the title before is popped";
  ExpectGivenBack(run);
}

// kitty's images live apart from the cells: a signal that ends the run takes them away too.
TEST(TerminalHost, ASignalTakesKittysImageAway) {
  PtyRun run(
      [](Machine& m) {
        for (int i = 0; i < 64000; ++i) m.video[i] = static_cast<uint8_t>(i / 320);
        for (;;) {
          m.KeyboardTest();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return kPassed;
      },
      160, 50, "goldbob", TerminalImage::kKitty);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Contains(out, "\x1b_Ga=T,"); }))
      << "the image is placed";
  run.Signal(SIGTERM);
  const int status = run.Wait();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  const size_t removed = run.output.rfind("\x1b_Ga=d,d=A,q=2\x1b\\");
  ASSERT_NE(removed, std::string::npos) << "no image left behind";
  EXPECT_LT(removed, run.output.rfind(kAlternateOff));
  EXPECT_GT(removed, run.output.rfind("\x1b_Ga=T,"));
  ExpectGivenBack(run);
}

// A new size places kitty's image again at the new size, the old one gone first.
TEST(TerminalHost, AResizedTerminalGetsTheImagePlacedAgain) {
  PtyRun run(
      [](Machine& m) {
        for (int i = 0; i < 64000; ++i) m.video[i] = static_cast<uint8_t>(i / 320);
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < end) {
          m.KeyboardTest();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return kPassed;
      },
      160, 50, "goldbob", TerminalImage::kKitty);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Contains(out, "c=131,r=49"); }));
  run.Resize(100, 40);
  // 100x40 cells of 8x16 pixels, a row kept free: 800x600 pixels over 100x38 cells.
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Contains(out, "c=100,r=38"); }));
  const std::string& out = run.output;
  const size_t placed = out.find("c=100,r=38"), removed = out.find("\x1b_Ga=d,d=I,i=1,q=2\x1b\\");
  ASSERT_NE(removed, std::string::npos) << "the old image is deleted";
  EXPECT_LT(removed, placed);
  const size_t cleared = out.find("\x1b[2J", out.find("c=131,r=49"));
  EXPECT_LT(cleared, placed) << "and the screen cleared";
  run.Signal(SIGTERM);
  run.Wait();
  ExpectGivenBack(run);
}

// The largest size a terminal can report: drawn at the capped grid, in the middle.
TEST(TerminalHost, AHugeTerminalIsDrawnAtTheCap) {
  PtyRun run(
      [](Machine& m) {
        for (int i = 0; i < 64000; ++i) m.video[i] = static_cast<uint8_t>(i / 320);
        return BeatUntilTyped(m);
      },
      65535, 65535);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Frames(out, 1); }, 60'000));
  run.Type("q");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
  // The capped 1000x1000 grid stands in the middle: its first cell 32267 rows and columns in.
  EXPECT_TRUE(Contains(run.output, "\x1b[32268;32268H")) << "the grid's first cell";
  EXPECT_FALSE(Contains(run.output, ";33268H")) << "nothing right of the grid";
  ExpectGivenBack(run);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A terminal that takes 1 MB a second, slower than every frame at 70 a second needs: it is
// kept busy (the frames go out as fast as it takes them, across beats), and each frame is
// written whole.
TEST(TerminalHost, ASlowTerminalIsKeptBusyWithWholeFrames) {
  // In 24-bit colour: the most bytes for the least work, so that even a build under the
  // sanitizers makes frames faster than this terminal takes them.
  const char* colorterm = std::getenv("COLORTERM");
  const std::string kept = colorterm != nullptr ? colorterm : "";
  ::setenv("COLORTERM", "truecolor", 1);
  PtyRun run(
      [](Machine& m) {
        const auto start = Clock::now();
        for (int beat = 0; beat < 210; ++beat) {  // 3 s at 70 beats a second
          // Every half cell new each beat: blocks of 5x4 pixels, each its own colour.
          for (int i = 0; i < 64000; ++i) {
            const uint32_t block = (i / 320 / 4) * 64 + i % 320 / 5 + 4096 * beat;
            m.video[i] = static_cast<uint8_t>((block * 2654435761U) >> 24);
          }
          m.KeyboardTest();
          std::this_thread::sleep_until(start + beat * std::chrono::microseconds(14286));
        }
        return kPassed;
      },
      80, 25);
  if (colorterm != nullptr) {
    ::setenv("COLORTERM", kept.c_str(), 1);
  } else {
    ::unsetenv("COLORTERM");
  }
  ASSERT_TRUE(run.Started());
  const std::string kBegin = "\x1b[?2026h", kEnd = "\x1b[?2026l";
  // 8 KB every 8 ms, from the first frame until the terminal is given back. A slot that
  // finds less waiting is one the terminal waited for the host; a reader that comes late
  // (a busy machine) finds the buffer full, and that is no fault of the host's.
  constexpr size_t kSlotBytes = 8'000;
  const auto slot = std::chrono::milliseconds(8);
  ASSERT_TRUE(run.ReadUntil([&](const std::string& out) { return Contains(out, kBegin); }));
  size_t slots = 0, starved = 0;
  for (auto next = Clock::now(); !Contains(run.output, kAlternateOff) && slots < 1000; ++slots) {
    if (run.ReadSome(kSlotBytes) < kSlotBytes) ++starved;
    next += slot;
    std::this_thread::sleep_until(next);
  }
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
  const size_t frames = Count(run.output, kBegin);
  // The last slots see the last frame out and the terminal given back.
  EXPECT_LT(static_cast<double>(starved), 0.1 * static_cast<double>(slots) + 3)
      << starved << " of " << slots << " slots found the terminal waiting; " << frames << " frames";
  EXPECT_GT(frames, 20U) << "frames are shown, not just begun";
  EXPECT_LT(frames, 150U) << "the terminal is too slow for every frame";
  // Whole: each frame's end comes before the next frame begins.
  const std::string drawn = run.output.substr(0, run.output.rfind(kAlternateOff));
  size_t at = drawn.find(kBegin);
  while (at != std::string::npos) {
    const size_t end = drawn.find(kEnd, at), next = drawn.find(kBegin, at + 1);
    if (next == std::string::npos) break;
    ASSERT_LT(end, next) << "a frame cut off at byte " << at;
    at = next;
  }
  ExpectGivenBack(run);
}

// A terminal wider than the cap: the grid stops short of the right edge, so the cursor moves
// on past a row's last cell. The cells a second frame changes there, row under row, must land
// where the picture has them on a model of the terminal, and nothing right of the grid.
TEST(TerminalHost, CellsLandInPlaceOnATerminalWiderThanTheCap) {
  // A 1000x375 grid fills it at 4:3, over every row but the status line's.
  constexpr int kColumns = 1010, kRows = 376, kLeft = 5;
  std::vector<uint8_t> before(64000, 1), after(64000, 1);
  for (int y = 0; y < 8; ++y) after[y * 320 + 319] = 2;  // the grid's last columns, 15 rows
  const char* colorterm = std::getenv("COLORTERM");
  const std::string kept = colorterm != nullptr ? colorterm : "";
  ::setenv("COLORTERM", "truecolor", 1);
  PtyRun run(
      [&](Machine& m) {
        m.dac[1] = {10, 20, 30};
        m.dac[2] = {63, 40, 0};
        for (const auto* picture : {&before, &after}) {  // each until the test has read it
          std::copy(picture->begin(), picture->end(), m.video.begin());
          m.keyBuffer.clear();
          if (const int code = BeatUntilTyped(m); code != kPassed) return code;
        }
        return kPassed;
      },
      kColumns, kRows);
  if (colorterm != nullptr) {
    ::setenv("COLORTERM", kept.c_str(), 1);
  } else {
    ::unsetenv("COLORTERM");
  }
  ASSERT_TRUE(run.Started());
  for (size_t frame : {1, 2}) {
    ASSERT_TRUE(run.ReadUntil([&](const std::string& out) { return Frames(out, frame); }, 60'000));
    run.Type("q");
  }
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), kPassed);

  // The frames as they were written, each between its markers, without the title's and the
  // status line's codes.
  test::ScreenModel screen(kColumns, kRows);
  const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
  const std::regex title(
      "\x1b\\]2;[^\x07]*\x07|\x1b\\[2[23];2t|\x1b\\[376H\x1b\\[0m[^\x1b]*\x1b\\[K");
  int frames = 0;
  for (size_t at = run.output.find(begin); at != std::string::npos;
       at = run.output.find(begin, at)) {
    at += begin.size();
    const size_t stop = run.output.find(end, at);
    ASSERT_NE(stop, std::string::npos) << "a frame cut off";
    ASSERT_TRUE(screen.Apply(std::regex_replace(run.output.substr(at, stop - at), title, "")))
        << "frame " << frames + 1;
    ++frames;
  }
  ASSERT_GE(frames, 2);
  std::array<uint32_t, 256> palette{};
  palette[1] = 0x285179;  // the DAC's 6-bit levels in 8 bits
  palette[2] = 0xFFA200;
  CellScaler scaler;
  CellFrame want;
  scaler.Render(after.data(), palette, ColourDepth::kTrue, 1000, kRows - 1, want);
  EXPECT_TRUE(screen.ShowsAt(want, kLeft, 0)) << "the second frame's cells where they belong";
  const CellFrame untouched = test::Filled(kLeft, kRows, {0xBAD, 0xBAD});
  EXPECT_TRUE(screen.ShowsAt(untouched, kColumns - kLeft, 0)) << "nothing right of the grid";
  EXPECT_TRUE(screen.ShowsAt(untouched, 0, 0)) << "nothing left of it";
}

TEST(TerminalHost, NoTerminalIsSaidClearly) {
  test::ProgramRun run = test::RunProgramBinary("shadebob", {{"QEL_HOST", "terminal"}});
  EXPECT_EQ(run.code, 69);
  EXPECT_TRUE(Contains(run.err, "not a terminal")) << run.err;
}

}  // namespace
}  // namespace qel
