// The terminal display, which is also the console. From mode 13h to mode 3 the terminal is
// taken over: alternate screen, hidden cursor, raw input. At each beat video memory goes
// through the DAC and is area-averaged into half-block cells (two pixels a cell) filling the
// terminal at 4:3 (CellScaler); only the cells that differ from what the terminal shows are
// sent, in one write (CellPainter). The write goes through a non-blocking descriptor of our
// own: a frame is written whole, and while the terminal is still taking one the next are
// skipped rather than queued; a terminal too slow for every frame gets every second, third...
// (TerminalPace). Bytes typed become the keys a PC keyboard would have sent (KeyDecoder), but
// for F12, Shift+F12 and Ctrl+S (the Pause a terminal cannot send), the host's own. Console
// text is written to the normal screen, and kept while the alternate one is up. A notice goes
// in the terminal's title, the one place beside the picture, for two seconds, and so does a
// held or slowed run: the title before them is pushed on the terminal's title stack and
// popped after.
//
// The terminal is given back on every way out: mode 3, Release (normal end, error stop,
// Ctrl-Break), and from the handlers of every signal that would end the process, which
// restore it with async-signal-safe calls before the signal goes on.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "displays/display.h"
#include "system/output_file.h"
#include "system/signals.h"
#include "machine/palette.h"
#include "displays/terminal/terminal_cells.h"
#include "displays/terminal/terminal_keys.h"
#include "displays/terminal/terminal_pace.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// Alternate screen, cursor hidden, no wrap at the right edge, plain colours, cleared.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// CAN first: it ends an escape sequence a cut-off frame may have left open.
constexpr char kLeave[] = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// A frame between these is shown at once by terminals that know them, ignored by others.
constexpr char kFrameBegin[] = "\x1b[?2026h";
constexpr char kFrameEnd[] = "\x1b[?2026l";
// Back to the title before the notice.
constexpr char kTitlePop[] = "\x1b[23;2t";

// What the signal handlers need to give the terminal back, set before it is taken.
int outFd = -1;
termios found{}, raw{};
volatile std::sig_atomic_t taken = 0;
volatile std::sig_atomic_t resized = 0, resumed = 0;
volatile std::sig_atomic_t titlePushed = 0;  // a notice's title is up, the one before pushed

// Async-signal-safe: the terminal as it was found.
void GiveBackNow() {
  if (taken == 0) return;
  taken = 0;
  WriteWithin(outFd, kLeave, sizeof kLeave - 1, 500);
  if (titlePushed != 0) WriteWithin(outFd, kTitlePop, sizeof kTitlePop - 1, 500);
  titlePushed = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
}

void TakeNow() {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  taken = 1;  // from here a signal gives the terminal back
  WriteWithin(outFd, kEnter, sizeof kEnter - 1, 500);
}

// What each signal that ends the process did before the display came. SIGINT is the
// frontend's (a Ctrl-Break); a signal ignored when the display comes (a nohup, or SIGPIPE and
// SIGXFSZ, which a run turns into failed writes) stays ignored.
SavedSignals before;
struct sigaction beforeWinch, beforeStop;

volatile std::sig_atomic_t ending = 0;

extern "C" void TerminalOnEnd(int signal, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  // The same signal sent again while the terminal is being given back (to the process group
  // and by qel in front, say) is dropped: the first is raised again once that is done.
  if (ending == signal && !IsFault(signal, info)) return;
  ending = signal;
  GiveBackNow();
  RemoveTemporariesNow();
  RestoreSignal(signal, before);
  // A fault comes again when the handler returns; anything else is sent again.
  ::raise(signal);
  errno = saved;
}

extern "C" void TerminalOnResize(int /*signal*/) { resized = 1; }

// Suspended from outside: give the terminal back while stopped, take it again after.
extern "C" void TerminalOnStop(int signal) {
  const int saved = errno;
  const bool wasTaken = taken != 0;
  GiveBackNow();
  struct sigaction ours {};
  ::sigaction(signal, nullptr, &ours);
  ::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::raise(signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stops here until continued
  ::sigaction(signal, &ours, nullptr);
  if (wasTaken) {
    TakeNow();
    resumed = 1;
  }
  errno = saved;
}

void Install(int signal, void (*handler)(int), struct sigaction* previous, int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, previous);
}

// An alternate stack, so that a stack overflow still reaches the handler.
void EnsureSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  static std::array<char, 1 << 16> stack;
  stack_t ours{};
  ours.ss_sp = stack.data();
  ours.ss_size = stack.size();
  ::sigaltstack(&ours, nullptr);
}

class TerminalDisplay : public Display, public Console {
 public:
  explicit TerminalDisplay(std::string_view program)
      : painter_(Depth()), name_("qel \u00b7 " + std::string(program)) {
    const bool in = ::isatty(STDIN_FILENO) != 0, out = ::isatty(STDOUT_FILENO) != 0;
    if (!in || !out) {
      throw HostUnavailable(std::string("no terminal to draw in (standard ") +
                            (out ? "input" : "output") + " is not a terminal)");
    }
    const char* name = ::ttyname(STDOUT_FILENO);
    // A description of our own, so that non-blocking writes leave the shell's alone.
    const int fd = name != nullptr
                       ? ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                       : -1;
    if (fd < 0) {
      throw HostUnavailable(std::string("the terminal ") + (name ? name : "on standard output") +
                            " cannot be opened for writing: " + std::strerror(errno));
    }
    if (::tcgetattr(STDIN_FILENO, &found) != 0) {
      const int error = errno;
      ::close(fd);
      throw HostUnavailable(std::string("the terminal settings cannot be read: ") +
                            std::strerror(error));
    }
    outFd = fd;
    resized = 0;
    resumed = 0;
    ending = 0;
    EnsureSignalStack();
    struct sigaction onEnd {};
    onEnd.sa_sigaction = TerminalOnEnd;
    onEnd.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&onEnd.sa_mask);
    InstallOnEndingSignals(onEnd, Takes::kAllButIgnored, before, {SIGINT});
    Install(SIGWINCH, TerminalOnResize, &beforeWinch, SA_RESTART);
    Install(SIGTSTP, TerminalOnStop, &beforeStop, SA_RESTART);
    signalsUp_ = true;
  }
  ~TerminalDisplay() override { Restore(nullptr); }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void ModeSet(const Machine& m) override {
    if (m.mode == 0x13) {
      Take();
    } else {
      Give(&m.text);
    }
  }

  // Console text goes to the normal screen; what comes while the alternate screen is up is
  // kept and shown once it is down.
  Console* OwnConsole() override { return this; }
  void TextCleared() override { Text(page_.Clear()); }
  void TextMoved(int column, int row) override { Text(page_.MoveTo(column, row)); }
  void TextPut(std::string_view text) override { Text(page_.Put(text)); }
  void TextLineEnd() override { Text(page_.LineEnd()); }

  void Show(const Machine& m) override {
    if (taken_) Draw(m);
  }

  void TakeInput(Machine& m) override { Pump(m); }

  std::vector<HostAction> TakeRequests() override { return std::exchange(requests_, {}); }

  void Notice(std::string_view text) override {
    if (!taken_) return;
    notice_.clear();
    for (char c : text) {
      if (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F) notice_ += c;
    }
    titleUntil_ = Clock::now() + std::chrono::seconds(2);
    Title();
  }

  void Study(const StudyState& state) override {
    study_ = state;
    if (taken_) Title();
  }

  // The frame of the held test drawn, should the pace have skipped it, and the rest of a frame
  // the terminal was still taking; a new title too.
  void Held(const Machine& m) override {
    if (taken_) Draw(m, true);
  }

  void Wait(std::chrono::milliseconds longest) override {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {outFd, POLLOUT, 0}};
    ::poll(fds, writing_ ? 2 : 1, static_cast<int>(longest.count()));
  }

  void Release(const Machine& m) override { Restore(&m.text); }

 private:
  // The terminal as it was found, the signal handlers as they were, the descriptor closed.
  void Restore(const TextScreen* text) {
    Give(text);
    if (const std::string leave = page_.Leave(); !leave.empty() && outFd >= 0) {
      WriteWithin(outFd, leave.data(), leave.size(), 500);  // what follows goes below the text
    }
    if (signalsUp_) {
      RestoreEndingSignals(before);
      ::sigaction(SIGWINCH, &beforeWinch, nullptr);
      ::sigaction(SIGTSTP, &beforeStop, nullptr);
      signalsUp_ = false;
    }
    if (outFd >= 0) {
      ::close(outFd);
      outFd = -1;
    }
  }

  static ColourDepth Depth() {
    const char* colorterm = std::getenv("COLORTERM");
    const std::string value = colorterm ? colorterm : "";
    return value.find("truecolor") != std::string::npos || value.find("24bit") != std::string::npos
               ? ColourDepth::kTrue
               : ColourDepth::k256;
  }

  void Take() {
    if (taken_) return;
    ::tcgetattr(STDIN_FILENO, &found);  // as it is now, should the program have changed it
    raw = found;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ReadSize();
    painter_.Forget();
    replay_.clear();
    replayFull_ = false;
    pageAtTake_ = page_;
    escUp_.reset();
    resumed = 0;
    TakeNow();
    taken_ = true;
  }

  // The text screen `text`, when known, is drawn whole if too much came to be kept.
  void Give(const TextScreen* text) {
    if (!taken_) return;
    const bool whole = FlushWithin(1000);
    taken_ = false;
    taken = 0;
    // Without a cut-off frame the CAN is not needed.
    const char* leave = whole ? kLeave + 1 : kLeave;
    WriteWithin(outFd, leave, std::strlen(leave), 500);
    if (pushed_) WriteWithin(outFd, kTitlePop, sizeof kTitlePop - 1, 500);
    pushed_ = false;
    titlePushed = 0;
    titleUntil_.reset();
    notice_.clear();
    title_.clear();
    // Keys typed for the program, or half a sequence, must not reach the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    decoder_ = KeyDecoder();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
    if (replayFull_ && text != nullptr) Repaint(*text);
    WriteWithin(outFd, replay_.data(), replay_.size(), 1000);
    replay_.clear();
  }

  void Text(std::string_view bytes) {
    if (!taken_) {
      if (outFd >= 0) WriteWithin(outFd, bytes.data(), bytes.size(), 1000);
      return;
    }
    if (replayFull_) return;
    if (replay_.size() + bytes.size() > kReplayLimit) {
      replayFull_ = true;  // too much to keep: the text screen is drawn whole instead
      replay_.clear();
      return;
    }
    replay_.append(bytes);
  }

  // From the page as the normal screen last showed it.
  void Repaint(const TextScreen& text) {
    page_ = pageAtTake_;
    replay_ = page_.Clear();
    for (int row = 0; row < TextScreen::kRows; ++row) {
      const std::string line = text.Line(row);
      if (line.empty()) continue;
      replay_ += page_.MoveTo(0, row);
      replay_ += page_.Put(line);
    }
    replay_ += page_.MoveTo(text.Column(), text.Row());
  }

  void ReadSize() {
    winsize size{};
    if (::ioctl(outFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns_ = size.ws_col;
      rows_ = size.ws_row;
    } else {
      columns_ = 80;
      rows_ = 24;
    }
  }

  // The title bytes for the next frame: the notice, the study's state, or the title there was.
  void Title() {
    std::string text = !study_.held && study_.speed == 0 ? "" : name_ + StudyTitle(study_);
    if (!notice_.empty()) text = text.empty() ? notice_ : notice_ + " - " + text;
    if (text.empty()) {
      if (pushed_) title_ += kTitlePop;
      pushed_ = false;
      return;
    }
    if (!pushed_) title_ += "\x1b[22;2t";  // push the title there was
    pushed_ = true;
    title_ += "\x1b]2;" + text + "\x07";
  }

  // `held`: while the run is held, without the pace.
  void Draw(const Machine& m, bool held = false) {
    if (resumed != 0) {
      resumed = 0;
      painter_.Forget();
      drawn_ = 0;  // drawn again, held or not
    }
    if (resized != 0) {
      resized = 0;
      ReadSize();
      painter_.Forget();  // a new size repaints every cell
      drawn_ = 0;
    }
    const auto now = Clock::now();
    const bool due = held ? drawn_ != m.keyboardTests || !title_.empty() ||
                                (titleUntil_ && now >= *titleUntil_)
                          : pace_.Due(m.keyboardTests, now);
    if (writing_) {
      if (!Flush()) return;  // the terminal is still taking an earlier frame: skip this one
      writing_ = false;
      if (!held) pace_.Taken(frameStart_, now);
    }
    if (!due) return;
    drawn_ = m.keyboardTests;
    // A terminal larger than the cap gets the picture of the capped grid, in its middle.
    const int width = std::min(columns_, kMaxGrid), height = std::min(rows_, kMaxGrid);
    scaler_.Render(m.Picture(), Rgb8Palette(m.dac), depth_, width, height, frame_);
    frame_.left = (columns_ - width) / 2;
    frame_.top = (rows_ - height) / 2;
    frame_.rightEdge = width == columns_;
    pending_ = kFrameBegin;
    sent_ = 0;
    painter_.Paint(frame_, pending_);
    if (titleUntil_ && Clock::now() >= *titleUntil_) {
      titleUntil_.reset();
      notice_.clear();
      Title();
    }
    if (!title_.empty()) titlePushed = pushed_ ? 1 : 0;  // the title there was, for a signal to restore
    pending_ += std::exchange(title_, {});
    if (pending_.size() == sizeof kFrameBegin - 1) {
      pending_.clear();  // nothing changed: nothing to send
      return;
    }
    pending_ += kFrameEnd;
    frameStart_ = now;
    writing_ = !Flush();
    if (!writing_) pace_.Taken(now, now);
  }

  // Writes what the terminal takes now; true when nothing is left.
  bool Flush() {
    while (sent_ < pending_.size()) {
      const ssize_t n = ::write(outFd, pending_.data() + sent_, pending_.size() - sent_);
      if (n > 0) {
        sent_ += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return false;
      } else {
        sent_ = pending_.size();  // the terminal is gone: nothing to wait for
      }
    }
    return true;
  }

  bool FlushWithin(int waitMs) {
    const bool whole = WriteWithin(outFd, pending_.data() + sent_, pending_.size() - sent_, waitMs);
    pending_.clear();
    sent_ = 0;
    writing_ = false;
    return whole;
  }

  void Pump(Machine& m) {
    const auto now = Clock::now();
    if (taken_) {
      char bytes[256];
      for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) break;
        decoder_.Feed(std::string_view(bytes, static_cast<size_t>(n)), now);
      }
    }
    for (const TerminalKey& key : decoder_.Take(now)) {
      switch (key.kind) {
        case TerminalKey::Kind::kBreak: m.CtrlBreak(); break;
        case TerminalKey::Kind::kEsc:
          // A terminal sends no release: it follows a moment later, after a test has seen
          // the press on port 60h.
          m.KeyDown(PcKey::kEsc, kEscKeystroke);
          escUp_ = now + kEscHeld;
          escTest_ = m.keyboardTests;
          break;
        case TerminalKey::Kind::kShot: requests_.push_back(HostAction::kScreenshot); break;
        case TerminalKey::Kind::kRecord: requests_.push_back(HostAction::kRecordToggle); break;
        case TerminalKey::Kind::kKey:
          if (key.keystroke == kCtrlSKeystroke) {
            requests_.push_back(HostAction::kPause);
          } else if (key.key != PcKey::kNone) {
            m.KeyDown(key.key, key.keystroke);
            m.KeyUp(key.key);
          } else if (key.keystroke) {
            m.KeyTyped(*key.keystroke);
          }
          break;
      }
    }
    if (escUp_ && now >= *escUp_ && m.keyboardTests > escTest_) {
      m.KeyUp(PcKey::kEsc);
      escUp_.reset();
    }
  }

  static constexpr size_t kReplayLimit = 64 * 1024;
  static constexpr Keystroke kCtrlSKeystroke = 0x1F13;
  static constexpr int kMaxGrid = 1000;  // cells across and down at most
  static constexpr Clock::duration kEscHeld = std::chrono::milliseconds(100);

  ColourDepth depth_ = Depth();
  CellScaler scaler_;
  CellPainter painter_;
  CellFrame frame_;
  KeyDecoder decoder_;
  int columns_ = 80, rows_ = 24;
  bool signalsUp_ = false;
  bool taken_ = false;
  std::string pending_;  // the frame being written
  size_t sent_ = 0;
  bool writing_ = false;  // part of pending_ still waits for the terminal
  Clock::time_point frameStart_{};
  TerminalPace pace_;
  std::string replay_;  // console text written while the alternate screen was up
  bool replayFull_ = false;
  TtyPage page_, pageAtTake_;  // the text page, and as it stood when the screen was taken
  std::optional<Clock::time_point> escUp_;
  uint32_t escTest_ = 0;
  std::vector<HostAction> requests_;
  std::string title_;  // title bytes for the next frame
  std::optional<Clock::time_point> titleUntil_;  // when the notice ends
  std::string notice_;
  std::string name_;  // "qel · zoom"
  StudyState study_;
  bool pushed_ = false;  // the title there was is on the terminal's stack
  uint32_t drawn_ = 0;   // the test of the last frame drawn
};

}  // namespace

std::unique_ptr<Display> MakeTerminalDisplay(std::string_view program) {
  return std::make_unique<TerminalDisplay>(program);
}

}  // namespace qel
