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
#include <optional>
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
#include "machine/palette.h"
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
                  TerminalImage image = TerminalImage::kAuto, int fps = 0) {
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
        HostFrontend frontend(MakeTerminalDisplay(program, image), nullptr, fps);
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
  // Whether the child has ended (its wait status in `status`), without reading its output.
  bool Exited(int& status) {
    if (exited_) return true;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = true;
    return true;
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

// ---- Giving back, waking, holding: the faults a terminal writer can have.

constexpr int kKeyDelivered = 16;

// The environment for the runs started meanwhile: each name set, or unset where empty.
using EnvValues = std::vector<std::pair<std::string, std::string>>;
class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvValues& values) {
    for (const auto& [name, value] : values) {
      const char* was = std::getenv(name.c_str());
      kept_.push_back({name, was != nullptr ? std::optional<std::string>(was) : std::nullopt});
      if (value.empty()) {
        ::unsetenv(name.c_str());
      } else {
        ::setenv(name.c_str(), value.c_str(), 1);
      }
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : kept_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

// The standard error of the runs started meanwhile, into a file of a temporary folder.
class StderrToFile {
 public:
  explicit StderrToFile(const std::string& path)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), saved_(::dup(2)) {
    ::dup2(fd_, 2);
  }
  ~StderrToFile() {
    ::dup2(saved_, 2);
    ::close(saved_);
    ::close(fd_);
  }
  StderrToFile(const StderrToFile&) = delete;
  StderrToFile& operator=(const StderrToFile&) = delete;

 private:
  int fd_, saved_;
};

// The bytes that give the terminal back after a run that drew in cells.
const std::string kEnding = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l\x1b[23;2t";

// A new picture every beat, each cell different from the last, until the Esc press a
// terminal's flat would end on.
int NoiseUntilEsc(Machine& m) {
  uint32_t seed = 1;
  const auto end = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < end) {
    for (int i = 0; i < 64000; ++i) {
      seed = seed * 1103515245 + 12345;
      m.video[i] = static_cast<uint8_t>(seed >> 24);
    }
    m.KeyboardTest();
    if (m.port60 == kEscMake) return kPassed;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return kNoPress;
}

// A terminal that reads 1 KB a second, and one that never reads, each get the whole ending
// after the frame it cut off, at once; the one that never read is said to have read none.
// How long the program took to end after Esc is printed, never judged here; once it has
// ended, the test reads what is left at once.
TEST(TerminalHost, TheEndingGoesPastWhatASlowTerminalHasNotRead) {
  test::TempDir dir;
  const ScopedEnv env(EnvValues{{"COLORTERM", "truecolor"}});
  for (const bool reads : {true, false}) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      SCOPED_TRACE(std::string(reads ? "reading 1 KB a second" : "never reading") + ", try " +
                   std::to_string(attempt));
      const std::string errors = dir / "stderr";
      std::optional<PtyRun> run;
      {
        const StderrToFile to(errors);
        run.emplace(NoiseUntilEsc, 160, 50, "flat", TerminalImage::kCells);
      }
      ASSERT_TRUE(run->Started());
      auto take = [&] {
        if (reads) run->ReadSome(100);  // a tenth of a second's worth
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      };
      // Long enough for a reading terminal to have made room again after its buffer filled
      // (it frees a few KB at a time).
      for (int i = 0; i < (reads ? 30 : 8); ++i) take();
      run->Type("\x1b");
      const auto esc = Clock::now();
      int status = -1;
      std::optional<Clock::duration> ended;
      for (const auto end = esc + std::chrono::minutes(1); Clock::now() < end;) {
        if (!ended && run->Exited(status)) ended = Clock::now() - esc;
        if (ended) break;
        take();
      }
      ASSERT_TRUE(ended) << "the program did not end";
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), kPassed);
      run->ReadUntil([](const std::string& out) { return Contains(out, "\x1b[23;2t"); }, 10'000);
      std::printf("[ measured ] %s: the program ended %.0f ms after Esc\n",
                  reads ? "1 KB/s" : "never read",
                  std::chrono::duration<double, std::milli>(*ended).count());
      // The ending whole, once, after the frame it cut off, and only the text screen's
      // bytes after it.
      const size_t ending = run->output.find(kEnding);
      ASSERT_NE(ending, std::string::npos);
      EXPECT_EQ(run->output.substr(ending + kEnding.size()), "\r\x1b[J") << "mode 3's clear";
      ExpectGivenBack(*run);
      const std::string said = test::ReadFile(errors);
      EXPECT_EQ(said.find("read none of the picture") != std::string::npos, !reads) << said;
    }
  }
}

// Half blocks as a terminal model shows them, from `bytes`, without titles and status lines.
::testing::AssertionResult Shows(const std::string& bytes, int columns, int rows,
                                 const CellFrame& want, int left, int top) {
  test::ScreenModel screen(columns, rows);
  const std::regex other(
      "\x1b\\]2;[^\x07]*\x07|\x1b\\[2[23];2t|\x1b\\[\\d+H\x1b\\[0m[^\x1b]*\x1b\\[K");
  for (size_t at = bytes.find(kFrameOpen); at != std::string::npos;
       at = bytes.find(kFrameOpen, at)) {
    at += kFrameOpen.size();
    const size_t stop = bytes.find(kFrameClose, at);
    if (stop == std::string::npos) return ::testing::AssertionFailure() << "a frame cut off";
    if (auto applied = screen.Apply(std::regex_replace(bytes.substr(at, stop - at), other, ""));
        !applied) {
      return applied;
    }
  }
  if (!screen.ShowsAt(want, left, top)) return ::testing::AssertionFailure() << "cells differ";
  return ::testing::AssertionSuccess();
}

// A resize while the program waits between beats (a slow pace, a held run, a recording
// that holds the beat) is drawn at once, at the new size.
TEST(TerminalHost, AResizeIsDrawnWithoutWaitingForABeat) {
  const ScopedEnv env(EnvValues{{"COLORTERM", "truecolor"}});
  int cue[2];
  ASSERT_EQ(::pipe(cue), 0);
  PtyRun run(
      [&](Machine& m) {
        for (int i = 0; i < 64000; ++i) m.video[i] = static_cast<uint8_t>(i / 320);
        m.KeyboardTest();
        pollfd p{cue[0], POLLIN, 0};
        int ready = -1;  // no beat until then
        for (const auto end = Clock::now() + std::chrono::minutes(1);
             ready <= 0 && Clock::now() < end;) {
          ready = ::poll(&p, 1, 1000);  // a resize's signal ends a wait
        }
        return ready == 1 ? kPassed : kNoKeystroke;
      },
      160, 50, "zoom", TerminalImage::kCells);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Frames(out, 1); }, 30'000));
  const size_t before = run.output.size();
  run.Resize(100, 40);
  const bool redrawn = run.ReadUntil(
      [&](const std::string& out) {
        return out.find("\x1b[40H\x1b[0mqel", before) != std::string::npos;
      },
      20'000);
  ASSERT_EQ(::write(cue[1], "x", 1), 1);
  run.Wait();
  ::close(cue[0]);
  ::close(cue[1]);
  EXPECT_TRUE(redrawn) << "the status line at the new size's last row";
  std::vector<uint8_t> picture(64000);
  for (int i = 0; i < 64000; ++i) picture[i] = static_cast<uint8_t>(i / 320);
  Machine& m = ResetMachine();
  m.SetMode(0x13);  // its DAC, as the run had it
  CellScaler scaler;
  CellFrame want;
  scaler.Render(picture.data(), Rgb8Palette(m.dac), ColourDepth::kTrue, 100, 39, want);
  EXPECT_TRUE(Shows(run.output.substr(before), 100, 40, want, 0, 0))
      << "every cell at the new size";
}

// Suspended (Ctrl-Z) and continued (fg): the terminal is given back meanwhile and the shell
// may have drawn over the screen, so the picture is drawn whole again, though it never
// changed.
TEST(TerminalHost, ASuspendedRunIsDrawnWholeWhenItGoesOn) {
  const ScopedEnv env(EnvValues{{"COLORTERM", "truecolor"}});
  PtyRun run(
      [](Machine& m) {
        for (int i = 0; i < 64000; ++i) m.video[i] = static_cast<uint8_t>(i % 320 / 4 + i / 3200);
        return BeatUntilTyped(m);
      },
      80, 25, "zoom", TerminalImage::kCells);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Frames(out, 1); }, 30'000));
  run.ReadUntil([](const std::string&) { return false; }, 200);  // all of the picture
  run.Signal(SIGTSTP);
  ASSERT_TRUE(
      run.ReadUntil([](const std::string& out) { return Count(out, kAlternateOn) >= 2; }, 30'000))
      << "given back and taken again";
  run.Signal(SIGCONT);
  const size_t again = run.output.rfind(kAlternateOn);
  run.ReadUntil(
      [&](const std::string& out) { return out.find(kFrameClose, again) != std::string::npos; },
      30'000);
  run.ReadUntil([](const std::string&) { return false; }, 200);
  run.Type("q");
  run.Wait();
  std::vector<uint8_t> picture(64000);
  for (int i = 0; i < 64000; ++i) picture[i] = static_cast<uint8_t>(i % 320 / 4 + i / 3200);
  Machine& m = ResetMachine();
  m.SetMode(0x13);  // its DAC, as the run had it
  const std::array<uint32_t, 256> palette = Rgb8Palette(m.dac);
  CellScaler scaler;
  CellFrame want;
  scaler.Render(picture.data(), palette, ColourDepth::kTrue, 80, 24, want);
  EXPECT_TRUE(Shows(run.output.substr(again), 80, 25, want, 0, 0)) << "every cell drawn again";
}

// A sink that holds the first beat until a key comes, then takes long over its frame: the
// Esc that came meanwhile is taken twice in that one keyboard test, with time enough
// between for its release; it must wait for the next test.
struct SlowFirstFrame : FrameSink {
  bool first = true;
  bool Ready(std::chrono::milliseconds wait) override {
    if (!first) return true;
    std::this_thread::sleep_for(wait);
    return false;
  }
  std::string Take(const Frame& /*frame*/) override {
    if (std::exchange(first, false)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return "";
  }
};

TEST(TerminalHost, TheHeldEscWaitsForTheNextKeyboardTest) {
  PtyRun run(
      [](Machine& m) {
        static_cast<HostFrontend*>(m.frontend)->AddSink(std::make_unique<SlowFirstFrame>());
        m.KeyboardTest();  // held until Esc, its press and a while after
        return m.port60 == kEscMake ? kPassed : kReleasedTooSoon;  // as the next test sees it
      },
      80, 25, "flat", TerminalImage::kCells);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Contains(out, kAlternateOn); }));
  run.Type("\x1b");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

// A held run says so, and a slowed or quickened one after it goes on: in the title and in
// the status line.
TEST(TerminalHost, TheTitleAndTheStatusLineSayTheHoldAndTheSpeed) {
  PtyRun run(BeatUntilTyped, 80, 25, "flat", TerminalImage::kCells, 70);
  ASSERT_TRUE(run.Started());
  ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return Frames(out, 1); }, 30'000));
  auto says = [&](const std::string& part) {
    return run.ReadUntil([&](const std::string& out) { return Contains(out, part); }, 30'000);
  };
  run.Type("\x13");  // Ctrl+S holds
  EXPECT_TRUE(says("\x1b]2;qel \u00b7 flat \u00b7 paused at "));
  run.Type("]");
  EXPECT_TRUE(says(" \u00b7 2\u00d7\x07"));
  run.Type("\x13");  // and goes on, twice as fast
  const std::string fast = "qel \u00b7 flat (Esc ends) \u00b7 2\u00d7";
  EXPECT_TRUE(says("\x1b]2;" + fast + "\x07")) << "the slowed title, not held";
  EXPECT_TRUE(says("\x1b[25H\x1b[0m" + fast + "\x1b[K")) << "and the status line";
  run.Type("q");
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), kPassed);
}

// What a recording and a screenshot say stands in the status line: REC and its length while
// it records, the last notice after.
struct RecordingNotices : FrameSink {
  int frame = 0;
  std::string Take(const Frame& /*frame*/) override {
    switch (++frame) {
      case 3: return "\u25CF REC 0:00 demo.gif (Shift+F12 stops)";
      case 40: return "\u25CF REC 0:01";
      case 80: return "saved demo.gif";
      default: return "";
    }
  }
};

TEST(TerminalHost, TheStatusLineKeepsTheRecordingAndTheLastNotice) {
  PtyRun run(
      [](Machine& m) {
        static_cast<HostFrontend*>(m.frontend)->AddSink(std::make_unique<RecordingNotices>());
        return BeatUntilTyped(m);
      },
      80, 25, "goldbob", TerminalImage::kCells);
  ASSERT_TRUE(run.Started());
  const std::string line = "\x1b[25H\x1b[0mqel \u00b7 goldbob (any key ends) \u00b7 ";
  for (const std::string status :
       {"\u25CF REC 0:00 \u00b7 demo.gif (Shift+F12 stops)",
        "\u25CF REC 0:01 \u00b7 demo.gif (Shift+F12 stops)", "saved demo.gif"}) {
    EXPECT_TRUE(run.ReadUntil(
        [&](const std::string& out) { return Contains(out, line + status + "\x1b[K"); }, 30'000))
        << status;
  }
  run.Type("q");
  run.Wait();
}

// ---- Asking the terminal which images it shows.

// How a run drew, from its bytes.
std::string DrawnWith(const std::string& out) {
  if (Contains(out, "\x1b_Ga=T")) return "kitty";
  if (Contains(out, "\x1bP0;1;0q")) return "sixel";
  if (Contains(out, "\x1b]1337;File=")) return "iterm";
  if (Contains(out, "\xE2\x96\x80") || Contains(out, "\xE2\x96\x84")) return "cells";
  return "nothing yet";
}

// A ramp, until the test types a key: kPassed when that key is the only one that reached
// the machine (an answer taken for keys, an Esc among them, is kKeyDelivered).
int RampUntilQ(Machine& m) {
  for (int i = 0; i < 64000; ++i) m.video[i] = static_cast<uint8_t>(i / 320);
  const auto end = Clock::now() + std::chrono::minutes(1);
  while (Clock::now() < end) {
    m.KeyboardTest();
    if (m.port60 == kEscMake) return kKeyDelivered;
    if (!m.keyBuffer.empty()) {
      return m.keyBuffer.size() == 1 && (m.keyBuffer.front() & 0xFF) == 'q' ? kPassed
                                                                            : kKeyDelivered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return kNoKeystroke;
}

const std::string kKittyQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
const std::string kKittyAnswer = "\x1b_Gi=31;OK\x1b\\";

// The environment picks the question (kitty's is kept from the Linux console and from tmux
// and screen, which would show it or keep it; iTerm2 is known by name), and the answers,
// however late within the wait, the way of drawing.
TEST(TerminalHost, TheTerminalIsAskedAsItCanBe) {
  const std::string none = "";
  const struct {
    const char* name;
    EnvValues env;
    bool kitty, asked;  // which questions go out
    std::string answer;
    int delayMs;
    const char* drawn;
  } cases[] = {
      {"kitty", {{"TERM", "xterm-kitty"}}, true, true, kKittyAnswer + "\x1b[?62;c", 0, "kitty"},
      {"xterm with sixel", {{"TERM", "xterm"}}, true, true, "\x1b[?63;1;2;4;6c", 0, "sixel"},
      {"an answer 50 ms late", {{"TERM", "xterm"}}, true, true, "\x1b[?63;4c", 50, "sixel"},
      {"no answer", {{"TERM", "xterm"}}, true, true, none, 0, "cells"},
      {"the Linux console", {{"TERM", "linux"}}, false, true, "\x1b[?6c", 0, "cells"},
      {"tmux",
       {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,1,0"}},
       false,
       true,
       "\x1b[?1;2c",
       0,
       "cells"},
      {"screen", {{"TERM", "screen.xterm-256color"}}, false, true, "\x1b[?1;2c", 0, "cells"},
      {"iTerm2 by LC_TERMINAL",
       {{"TERM", "xterm-256color"}, {"LC_TERMINAL", "iTerm2"}},
       false,
       false,
       none,
       0,
       "iterm"},
      {"iTerm2 by TERM_PROGRAM",
       {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "iTerm.app"}},
       false,
       false,
       none,
       0,
       "iterm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnvValues env = {{"TMUX", ""}, {"STY", ""}, {"LC_TERMINAL", ""}, {"TERM_PROGRAM", ""}};
    env.insert(env.end(), c.env.begin(), c.env.end());
    std::optional<PtyRun> run;
    {
      const ScopedEnv scoped(env);
      run.emplace(RampUntilQ, 80, 25, "goldbob");
    }
    ASSERT_TRUE(run->Started());
    if (c.asked) {
      ASSERT_TRUE(
          run->ReadUntil([](const std::string& out) { return Contains(out, "\x1b[c"); }, 30'000));
      EXPECT_EQ(Contains(run->output, kKittyQuery), c.kitty);
      std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
      if (!c.answer.empty()) run->Type(c.answer);
    }
    run->ReadUntil([](const std::string& out) { return DrawnWith(out) != "nothing yet"; }, 30'000);
    EXPECT_EQ(DrawnWith(run->output), c.drawn);
    EXPECT_EQ(Contains(run->output, "\x1b[c"), c.asked);
    run->Type("q");
    const int status = run->Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kPassed) << "no key but q";
  }
}

// Answers that arrive in two parts, the second 100 ms after the first or past the wait,
// split at every byte: each is still an answer, the way of drawing found by it, and no key;
// one that begins only after the wait is no key either.
TEST(TerminalHost, AnAnswerSplitAnywhereIsStillAnAnswer) {
  const struct {
    std::string answer;
    const char* drawn;
  } answers[] = {
      {kKittyAnswer + "\x1b[?62;c", "kitty"}, {"\x1b[?63;4c", "sixel"}, {"\x1b[?1;2c", "cells"}};
  struct Split {
    std::string answer;
    size_t at;
    const char* drawn;
    int delayMs, lateMs = 0;  // between the parts, and before the first
  };
  std::vector<Split> splits;
  for (const int delay : {100, 300}) {
    for (const auto& a : answers) {
      for (size_t at = 1; at < a.answer.size(); ++at) {
        splits.push_back({a.answer, at, a.drawn, delay});
      }
    }
  }
  // Begun only after the wait: half blocks, and still no key.
  for (size_t at = 1; at < answers[1].answer.size(); ++at) {
    splits.push_back({answers[1].answer, at, "cells", 100, 300});
  }
  const ScopedEnv env(EnvValues{
      {"TERM", "xterm"}, {"TMUX", ""}, {"STY", ""}, {"LC_TERMINAL", ""}, {"TERM_PROGRAM", ""}});
  // A few terminals at a time, each answered by a thread of its own.
  constexpr size_t kAtOnce = 3;
  for (size_t first = 0; first < splits.size(); first += kAtOnce) {
    const size_t last = std::min(splits.size(), first + kAtOnce);
    std::vector<std::unique_ptr<PtyRun>> runs;
    for (size_t i = first; i < last; ++i) {
      runs.push_back(std::make_unique<PtyRun>(RampUntilQ, 80, 25, "shadebob"));
    }
    std::vector<int> statuses(runs.size(), -1);
    std::vector<std::thread> terminals;
    for (size_t i = 0; i < runs.size(); ++i) {
      terminals.emplace_back([&, i] {
        PtyRun& run = *runs[i];
        const Split& split = splits[first + i];
        if (!run.ReadUntil([](const std::string& out) { return Contains(out, "\x1b[c"); },
                           30'000)) {
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(split.lateMs));
        run.Type(split.answer.substr(0, split.at));
        std::this_thread::sleep_for(std::chrono::milliseconds(split.delayMs));
        run.Type(split.answer.substr(split.at));
        run.ReadUntil([](const std::string& out) { return DrawnWith(out) != "nothing yet"; },
                      30'000);
        run.Type("q");
        statuses[i] = run.Wait();
      });
    }
    for (std::thread& terminal : terminals) terminal.join();
    for (size_t i = 0; i < runs.size(); ++i) {
      const Split& split = splits[first + i];
      SCOPED_TRACE(testing::PrintToString(split.answer) + " split after byte " +
                   std::to_string(split.at) + ", " + std::to_string(split.delayMs) + " ms apart, " +
                   std::to_string(split.lateMs) + " ms late");
      EXPECT_EQ(DrawnWith(runs[i]->output), split.drawn);
      EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == kPassed)
          << "no key but q: " << statuses[i];
    }
  }
}

// An Esc typed alone is still Esc, whether the terminal answered or not.
TEST(TerminalHost, ALoneEscStillEndsFlat) {
  const ScopedEnv env(EnvValues{
      {"TERM", "xterm"}, {"TMUX", ""}, {"STY", ""}, {"LC_TERMINAL", ""}, {"TERM_PROGRAM", ""}});
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "the terminal answered" : "the terminal never answers");
    // As flat does: until port 60h shows the Esc press.
    PtyRun run(
        [](Machine& m) {
          const auto end = Clock::now() + std::chrono::minutes(1);
          while (Clock::now() < end) {
            m.KeyboardTest();
            if (m.port60 == kEscMake) return kPassed;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
          return kNoPress;
        },
        80, 25, "flat");
    ASSERT_TRUE(run.Started());
    ASSERT_TRUE(
        run.ReadUntil([](const std::string& out) { return Contains(out, "\x1b[c"); }, 30'000));
    if (answers) run.Type("\x1b[?1;2c");
    run.Type("\x1b");
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), kPassed);
  }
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
