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

#include "displays/terminal/terminal.h"
#include "displays/terminal/terminal_cells.h"
#include "frontend/frontend.h"
#include "machine/machine.h"
#include "tests/support/pty.h"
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
  // Reads what the host writes until `done` holds or the time runs out (a minute by default:
  // room for a busy machine, and still an end should the host hang).
  bool ReadUntil(const std::function<bool(const std::string&)>& done, int ms = 60'000) {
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
    const auto end = Clock::now() + std::chrono::seconds(60);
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

TEST(TerminalHost, EscIsAPressOnPort60ThenARelease) {
  PtyRun run([](Machine& m) {
    const auto end = Clock::now() + std::chrono::seconds(60);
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
    const auto end = Clock::now() + std::chrono::seconds(60);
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
        const auto end = Clock::now() + std::chrono::seconds(60);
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
        const auto end = Clock::now() + std::chrono::seconds(60);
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
        for (int beat = 0; beat < 20; ++beat) m.KeyboardTest();
        return kPassed;
      },
      65535, 65535);
  ASSERT_TRUE(run.Started());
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

// A cue between the test and the program in the child: one byte down a pipe.
class Cue {
 public:
  Cue() {
    if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Cue() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Cue(const Cue&) = delete;
  Cue& operator=(const Cue&) = delete;
  void Give() const { ASSERT_EQ(::write(fds_[1], "!", 1), 1); }
  // Whether the cue came within `ms` (0: only if it is there now).
  bool Came(int ms = 0) const {
    pollfd p{fds_[0], POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char byte = 0;
    return ::read(fds_[0], &byte, 1) == 1;
  }

 private:
  int fds_[2];
};

// Every half cell new each beat (blocks of 5x4 pixels, each its own colour): in 24-bit colour
// a frame far larger than a pseudo-terminal holds.
void DrawBusyFrame(Machine& m, uint32_t beat) {
  for (int i = 0; i < 64000; ++i) {
    const uint32_t block = (i / 320 / 4) * 64 + i % 320 / 5 + 4096 * beat;
    m.video[i] = static_cast<uint8_t>((block * 2654435761U) >> 24);
  }
}

// A terminal that stops reading while the program goes on: the host does not queue the
// frames it could not write. When the terminal reads again it gets the rest of the frame it
// was writing, at most one more made before, and then the newest; every frame whole, and
// the ending after the last.
TEST(TerminalHost, AStalledTerminalGetsTheNewestFrameWholeWhenItReadsAgain) {
  const char* colorterm = std::getenv("COLORTERM");
  const std::string kept = colorterm != nullptr ? colorterm : "";
  ::setenv("COLORTERM", "truecolor", 1);
  Cue stalled, drawn, ended;
  constexpr int kBeatsWhileStalled = 40;
  constexpr int kGaveUp = 20;  // the child's code when a cue never came
  // The newest frame is one colour that no other frame has: DAC 1,2,3 is 4;8;12 in 8 bits.
  const std::string kNewest = "2;4;8;12m";
  PtyRun run([&](Machine& m) {
    const auto pace = std::chrono::milliseconds(14);
    uint32_t beat = 0;
    // Until the test stops reading, then some more: each beat a new picture.
    while (!stalled.Came()) {
      DrawBusyFrame(m, ++beat);
      m.KeyboardTest();
      std::this_thread::sleep_for(pace);
      if (beat > 100000) return kGaveUp;
    }
    for (int i = 0; i < kBeatsWhileStalled; ++i) {
      DrawBusyFrame(m, ++beat);
      m.KeyboardTest();
      std::this_thread::sleep_for(pace);
    }
    m.dac[0] = {1, 2, 3};
    std::fill(m.video.begin(), m.video.end(), 0);
    m.KeyboardTest();
    drawn.Give();
    // The newest frame, held until the test has seen it.
    while (!ended.Came(static_cast<int>(pace.count()))) {
      m.KeyboardTest();
      if (++beat > 100000) return kGaveUp;
    }
    return kPassed;
  });
  if (colorterm != nullptr) {
    ::setenv("COLORTERM", kept.c_str(), 1);
  } else {
    ::unsetenv("COLORTERM");
  }
  ASSERT_TRUE(run.Started());
  const std::string kBegin = "\x1b[?2026h", kEnd = "\x1b[?2026l";
  // A first frame whole, then the terminal stops reading until the program has drawn its
  // newest frame.
  ASSERT_TRUE(run.ReadUntil(
      [&](const std::string& out) {
        const size_t begin = out.find(kBegin);
        return begin != std::string::npos && out.find(kEnd, begin) != std::string::npos;
      },
      60'000))
      << "no whole first frame";
  stalled.Give();
  ASSERT_TRUE(drawn.Came(120'000)) << "the program never drew its newest frame";
  const size_t resumed = run.output.size();
  EXPECT_TRUE(run.ReadUntil(
      [&](const std::string& out) {
        const size_t at = out.rfind(kNewest);
        return at != std::string::npos && at >= resumed && Contains(out.substr(at), kEnd);
      },
      60'000))
      << "the newest frame never came whole";
  const size_t begun = Count(run.output.substr(resumed), kBegin);
  ended.Give();
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
  // The one being written may have begun before the stall or after it, in what the terminal
  // had not yet read; one more may have been made ready as it neared its end; the newest.
  EXPECT_LE(begun, 3U) << "frames begun after the terminal read again, of " << kBeatsWhileStalled
                       << " beats made while it did not";
  // Whole: each frame's end comes before the next frame begins.
  const std::string drawnBytes = run.output.substr(0, run.output.rfind(kAlternateOff));
  for (size_t at = drawnBytes.find(kBegin); at != std::string::npos;) {
    const size_t end = drawnBytes.find(kEnd, at), next = drawnBytes.find(kBegin, at + 1);
    ASSERT_NE(end, std::string::npos) << "the frame begun at byte " << at << " never ended";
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
  constexpr int kColumns = 1010, kRows = 375, kLeft = 5;  // a 1000x375 grid fills it at 4:3
  std::vector<uint8_t> before(64000, 1), after(64000, 1);
  for (int y = 0; y < 8; ++y) after[y * 320 + 319] = 2;  // the grid's last columns, 15 rows
  const char* colorterm = std::getenv("COLORTERM");
  const std::string kept = colorterm != nullptr ? colorterm : "";
  ::setenv("COLORTERM", "truecolor", 1);
  // Each picture until the test has seen it drawn.
  Cue firstSeen, secondSeen;
  PtyRun run(
      [&](Machine& m) {
        m.dac[1] = {10, 20, 30};
        m.dac[2] = {63, 40, 0};
        for (const Cue* seen : {&firstSeen, &secondSeen}) {
          std::copy((seen == &firstSeen ? before : after).begin(),
                    (seen == &firstSeen ? before : after).end(), m.video.begin());
          while (!seen->Came(5)) m.KeyboardTest();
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
  const std::string begin = "\x1b[?2026h", end = "\x1b[?2026l";
  // Drawn: a frame's end after the first frame's begin, then after colour 2 (255;162;0).
  auto endAfter = [&](const std::string& out, size_t at) {
    return at != std::string::npos && out.find(end, at) != std::string::npos;
  };
  ASSERT_TRUE(run.ReadUntil([&](const std::string& out) { return endAfter(out, out.find(begin)); }))
      << "no first frame";
  firstSeen.Give();
  ASSERT_TRUE(run.ReadUntil([&](const std::string& out) {
    return endAfter(out, out.find("2;255;162;0m"));
  })) << "no second frame";
  secondSeen.Give();
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), kPassed);

  // The frames as they were written, each between its markers, without the title's codes.
  test::ScreenModel screen(kColumns, kRows);
  const std::regex title("\x1b\\]2;[^\x07]*\x07|\x1b\\[2[23];2t");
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
  scaler.Render(after.data(), palette, ColourDepth::kTrue, 1000, kRows, want);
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

// TERM=dumb (an editor's shell buffer): a picture takes escape sequences, which such a terminal
// would show as text. The run is refused with a line saying so, and the terminal gets nothing.
TEST(TerminalHost, ADumbTerminalIsRefusedAndSentNothing) {
  test::RawPty pty;
  ASSERT_TRUE(pty.Opened());
  const std::string slave = ::ttyname(pty.slave);
  test::ProgramRun run = test::RunProgramBinary(
      "shadebob", {{"QEL_HOST", "terminal"}, {"TERM", "dumb"}, {"QEL_KEYS", "key@5"}}, "", {}, [&] {
        const int fd = ::open(slave.c_str(), O_RDWR);  // a session leader's own terminal
        ::ioctl(fd, TIOCSCTTY, 0);
        ::dup2(fd, STDIN_FILENO);
        ::dup2(fd, STDOUT_FILENO);
      });
  EXPECT_EQ(run.code, 69);
  EXPECT_EQ(run.err,
            "qel: the terminal cannot draw a picture: TERM is dumb, and a picture takes escape "
            "sequences\n");
  EXPECT_EQ(pty.Written(), "");
}

}  // namespace
}  // namespace qel
