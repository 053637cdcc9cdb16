// The terminal display, which is also the console. From mode 13h to mode 3 the terminal is
// taken over: alternate screen, hidden cursor, raw input, the title naming the effect. At
// each beat the screen and its DAC are handed to the writer (TerminalWriter), a thread that
// turns them into bytes (half-block cells, or the exact picture through kitty's graphics,
// sixel or iTerm2's images, as QEL_TERMINAL_IMAGE says or the terminal answers) and writes
// them as fast as the terminal takes them, through a non-blocking descriptor of our own. A
// frame is always written whole; the next one is the newest beat's once the last is out, so
// a terminal slower than the program shows fewer frames, as many as it can take, while the
// program's beat stays its own. Bytes typed become the keys a PC keyboard would have sent
// (KeyDecoder), but for F12, Shift+F12 and Ctrl+S (the Pause a terminal cannot send), the
// host's own. Console text is written to the normal screen, and kept while the alternate one
// is up. What the host has to say (the effect, held at N, the speed, REC, the last notice)
// stands in the status line under the picture; a notice goes in the title for two seconds,
// and a held or slowed run says so there too.
//
// The terminal is given back on every way out: mode 3, Release (normal end, error stop,
// Ctrl-Break), and from the handlers of every signal that would end the process, which
// restore it with async-signal-safe calls before the signal goes on; the writer stops
// writing the moment they have. Giving back drops whatever the terminal has not read yet, so
// that the ending goes out at once however slow the terminal, and takes every image away.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "displays/terminal/terminal.h"
#include "displays/terminal/terminal_cells.h"
#include "displays/terminal/terminal_images.h"
#include "displays/terminal/terminal_keys.h"
#include "displays/terminal/terminal_query.h"
#include "displays/terminal/terminal_writer.h"
#include "machine/palette.h"
#include "settings/effects.h"
#include "system/output_file.h"
#include "system/signals.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// Alternate screen, cursor hidden, no wrap at the right edge, plain colours, cleared.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// CAN first: it ends an escape sequence the frame cut off at the ending may have left open.
constexpr char kLeaveFirst[] = "\x18\x1b[?2026l\x1b[0m";
constexpr char kLeaveLast[] = "\x1b[?7h\x1b[?25h\x1b[?1049l";
// The title there was, pushed on the terminal's title stack at the start and popped at the end.
constexpr char kTitlePush[] = "\x1b[22;2t";
constexpr char kTitlePop[] = "\x1b[23;2t";

// What the signal handlers need to give the terminal back, set before it is taken: the
// bytes that take it, as a fixed buffer, and the images the run has placed.
int outFd = -1;
termios found{}, raw{};
char enterBytes[512];
size_t enterSize = 0;
// Lock-free, so both safe in a signal handler and shared with the writer thread.
std::atomic<int> taken{0};
std::atomic<int> resized{0}, resumed{0};
std::atomic<int> images{static_cast<int>(TerminalImage::kCells)};
// Woken by the display and the signals; the writer waits on it.
std::atomic<int> wakeFd{-1};
// Set by the writer around each write: a handler that gives the terminal back waits for
// the write in progress, and the writer writes nothing once `taken` is 0.
std::atomic<int> writing{0};
static_assert(std::atomic<int>::is_always_lock_free);

void WakeWriter() {
  const uint64_t one = 1;
  if (const int fd = wakeFd.load(); fd >= 0) {
    [[maybe_unused]] const auto n = ::write(fd, &one, sizeof one);
  }
}

// Async-signal-safe: the bytes that give the terminal back, into `out`; their length.
size_t LeaveBytes(char (&out)[256]) {
  size_t n = 0;
  auto put = [&](const char* text, size_t size) {
    for (size_t i = 0; i < size && n < sizeof out; ++i) out[n++] = text[i];
  };
  put(kLeaveFirst, sizeof kLeaveFirst - 1);
  winsize w{};
  const int rows = ::ioctl(outFd, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 ? w.ws_row : 1000;
  n += RemoveImages(static_cast<TerminalImage>(images.load()), rows, out + n, sizeof out - n);
  put(kLeaveLast, sizeof kLeaveLast - 1);
  put(kTitlePop, sizeof kTitlePop - 1);
  return n;
}

// Async-signal-safe: the terminal as it was found. What it has not read yet is dropped, so
// that the ending comes next however slowly it reads.
void GiveBackNow() {
  if (taken.exchange(0) == 0) return;
  // A non-blocking write ends at once; wait for one in progress, 100 ms at most.
  for (int i = 0; i < 100 && writing.load() != 0; ++i) {
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  ::tcflush(outFd, TCOFLUSH);
  char leave[256];
  WriteWithin(outFd, leave, LeaveBytes(leave), 500);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
}

void TakeNow() {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  taken = 1;  // from here a signal gives the terminal back
  WriteWithin(outFd, enterBytes, enterSize, 500);
}

// `text` into `buffer`, cut to fit; its length.
template <size_t N>
size_t Hold(const std::string& text, char (&buffer)[N]) {
  return text.copy(buffer, N);
}

// The title's bytes, without the control bytes a title cannot hold.
std::string TitleBytes(std::string_view text) {
  std::string bytes = "\x1b]2;";
  for (char c : text) {
    if (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F) bytes += c;
  }
  return bytes + "\x07";
}

// What each signal that ends the process did before the display came. SIGINT is the
// frontend's (a Ctrl-Break); a signal ignored when the display comes (a nohup, or SIGPIPE and
// SIGXFSZ, which a run turns into failed writes) stays ignored.
SavedSignals before;
SavedSignals beforeResizeAndStop;  // SIGWINCH and SIGTSTP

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

extern "C" void TerminalOnResize(int /*signal*/) {
  const int saved = errno;
  resized = 1;
  WakeWriter();
  errno = saved;
}

// Suspended from outside: give the terminal back while stopped, take it again after.
extern "C" void TerminalOnStop(int signal) {
  const int saved = errno;
  const bool wasTaken = taken != 0;
  GiveBackNow();
  StopAsByDefault(signal);
  if (wasTaken) {
    TakeNow();
    resumed = 1;  // the screen is new: the writer draws it whole
    WakeWriter();
  }
  errno = saved;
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

TerminalSize ReadSize() {
  TerminalSize size;
  winsize w{};
  if (::ioctl(outFd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
    size = {w.ws_col, w.ws_row, w.ws_xpixel, w.ws_ypixel};
  }
  return size;
}

// The writer's way to the terminal: our non-blocking descriptor, woken by the display and
// by the signals.
class TerminalFd final : public TerminalPort {
 public:
  long Write(std::string_view bytes) override {
    for (;;) {
      writing = 1;
      if (taken == 0) {
        writing = 0;
        return -1;
      }
      const ssize_t n = ::write(outFd, bytes.data(), bytes.size());
      const int error = errno;
      writing = 0;
      if (n >= 0) return n;
      if (error == EINTR) continue;
      return error == EAGAIN || error == EWOULDBLOCK ? 0 : -1;
    }
  }
  void Wait(bool room) override {
    pollfd p[2] = {{wakeFd.load(), POLLIN, 0}, {outFd, POLLOUT, 0}};
    if (::poll(p, room ? 2 : 1, -1) > 0 && (p[0].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] auto n = ::read(p[0].fd, &count, sizeof count);
    }
  }
  void Wake() override { WakeWriter(); }
  bool Resized() override { return resized.exchange(0) != 0; }
  bool Resumed() override { return resumed.exchange(0) != 0; }
  TerminalSize Size() override { return ReadSize(); }
};

class TerminalDisplay : public Display, public Console {
 public:
  TerminalDisplay(std::string_view program, TerminalImage image)
      : program_(program), title_(RunTitle(program)), image_(image) {
    const bool in = ::isatty(STDIN_FILENO) != 0, out = ::isatty(STDOUT_FILENO) != 0;
    if (!in || !out) {
      throw HostUnavailable(std::string("no terminal to draw in (standard ") +
                            (out ? "input" : "output") + " is not a terminal)");
    }
    if (DumbTerminal(std::getenv("TERM"))) {
      throw HostUnavailable(
          "the terminal cannot draw a picture: TERM is dumb, and a picture takes escape "
          "sequences");
    }
    const char* name = ::ttyname(STDOUT_FILENO);
    // A description of our own, so that non-blocking writes leave the shell's alone.
    const int fd =
        name != nullptr ? ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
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
    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
      const int error = errno;
      ::close(fd);
      throw HostUnavailable(std::string("the terminal's writer cannot be set up: ") +
                            std::strerror(error));
    }
    terminalName_ = name;
    outFd = fd;
    wakeFd = wake;
    resized = 0;
    resumed = 0;
    ending = 0;
    EnsureSignalStack();
    struct sigaction onEnd {};
    onEnd.sa_sigaction = TerminalOnEnd;
    onEnd.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&onEnd.sa_mask);
    InstallOnEndingSignals(onEnd, Takes::kAllButIgnored, before, {SIGINT});
    HandleSignal(SIGWINCH, TerminalOnResize, SA_RESTART, Takes::kAll, beforeResizeAndStop);
    HandleSignal(SIGTSTP, TerminalOnStop, SA_RESTART, Takes::kAll, beforeResizeAndStop);
    signalsUp_ = true;
  }
  ~TerminalDisplay() override { Restore(nullptr); }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void ModeSet(const Machine& m) override {
    if (m.mode == kGraphicsMode) {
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
    Hear(text);
    writer_->Extra(TitleBytes(std::string(text) + " - " + Title()));
    titleUntil_ = Clock::now() + std::chrono::seconds(2);
    writer_->Status(StatusText());
  }

  // A held or slowed run says so in the title, where a notice would say it, and in the
  // status line.
  void Study(const StudyState& state) override {
    study_ = state;
    if (!taken_) return;
    if (!titleUntil_) writer_->Extra(TitleBytes(Title()));
    writer_->Status(StatusText());
  }

  // The held screen drawn, should the writer have been busy when it came.
  void Held(const Machine& m) override {
    if (taken_) Draw(m);
  }

  // Keys come in on standard input; the writer thread sees to the output.
  void Wait(std::chrono::milliseconds longest) override {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    ::poll(&in, 1, static_cast<int>(longest.count()));
  }

  void Release(const Machine& m) override { Restore(&m.text); }

 private:
  // The terminal as it was found, the signal handlers as they were, the descriptors closed.
  void Restore(const TextScreen* text) {
    Give(text);
    if (const std::string leave = page_.Leave(); !leave.empty() && outFd >= 0) {
      Out(leave, 500);  // what follows goes below the text
    }
    if (signalsUp_) {
      RestoreEndingSignals(before);
      RestoreEndingSignals(beforeResizeAndStop);
      signalsUp_ = false;
    }
    if (outFd >= 0) {
      ::close(outFd);
      outFd = -1;
    }
    if (const int fd = wakeFd.exchange(-1); fd >= 0) ::close(fd);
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
    replay_.clear();
    replayFull_ = false;
    pageAtTake_ = page_;
    escUp_.reset();
    titleUntil_.reset();
    resumed = 0;
    resized = 0;
    images = static_cast<int>(TerminalImage::kCells);  // none yet
    enterSize = Hold(std::string(kEnter) + kTitlePush + TitleBytes(Title()), enterBytes);
    TakeNow();
    if (!chosen_) {
      // Asked on the screen of our own, in raw mode: whatever a terminal that knows neither
      // query shows of it is cleared away, and the title set again over anything it took
      // for one.
      chosen_ = Choose();
      Out("\x1b[2J" + TitleBytes(Title()), 500);
    }
    images = static_cast<int>(*chosen_);
    taken_ = true;
    writer_ = std::make_unique<TerminalWriter>(port_, *chosen_, depth_);
    writer_->Status(StatusText());
  }

  // The way of drawing: as set, or as the terminal answers. Keys typed meanwhile are kept.
  TerminalImage Choose() {
    if (image_ != TerminalImage::kAuto) return image_;
    if (Env("TERM_PROGRAM") == "iTerm.app" || Env("LC_TERMINAL") == "iTerm2") {
      return TerminalImage::kIterm;
    }
    // kitty's query shows as text on the Linux console, and tmux and screen keep it from the
    // terminal outside (tmux takes it for a title): there the device attributes alone.
    const std::string term = Env("TERM");
    const bool multiplexer = !Env("TMUX").empty() || term.rfind("screen", 0) == 0 ||
                             term.rfind("tmux", 0) == 0 || !Env("STY").empty();
    const bool kitty = term != "linux" && !multiplexer;
    std::string typed;
    bool answered = false;
    const auto asked = Clock::now();
    const TerminalImage found =
        AskTerminal(STDIN_FILENO, outFd, kitty, kQueryWait, typed, &answered);
    decoder_.Feed(typed, Clock::now());
    // An answer may still be on its way: until then it is no key.
    if (!answered) decoder_.ExpectAnswer(asked + kLateAnswer);
    return found;
  }

  static std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }

  // The text screen `text`, when known, is drawn whole if too much came to be kept.
  void Give(const TextScreen* text) {
    if (!taken_) return;
    const bool tookNothing = writer_->Stop();
    writer_.reset();
    taken_ = false;
    GiveBackNow();
    titleUntil_.reset();
    if (tookNothing && !terminalName_.empty()) {
      std::fprintf(stderr,
                   "qel: the terminal %s read none of the picture (stopped, or not reading?); "
                   "what it had not read was dropped\n",
                   terminalName_.c_str());
    }
    // Keys typed for the program, or half a sequence, must not reach the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    decoder_ = KeyDecoder();
    if (replayFull_ && text != nullptr) Repaint(*text);
    Out(replay_, 1000);
    replay_.clear();
  }

  // Console text on the normal screen, as the terminal takes it: a terminal that has taken
  // nothing for a while gets no more, so that it never holds the program.
  void Out(std::string_view bytes, int waitMs) {
    if (outFd < 0 || stalled_ || bytes.empty()) return;
    stalled_ = !WriteWithin(outFd, bytes.data(), bytes.size(), waitMs);
  }

  void Text(std::string_view bytes) {
    if (!taken_) {
      Out(bytes, 1000);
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

  // The title as the run stands: the effect and its key, or where it is held and how fast.
  std::string Title() const { return RunTitle(program_, study_); }

  // The status line: the title, a recording's length and the last notice.
  std::string StatusText() const {
    std::string text = Title();
    if (!recording_.empty()) text += " \u00b7 " + recording_;
    if (!message_.empty()) text += " \u00b7 " + message_;
    return text;
  }

  // What a notice says for the status line. A recording's notices ("● REC 0:12", the first
  // with its file's name) keep its length apart from the message; the recording ends with
  // the notice that saves its file, or cannot.
  void Hear(std::string_view text) {
    static constexpr std::string_view kRec = "\u25CF REC ";
    if (text.substr(0, kRec.size()) == kRec) {
      const size_t time = text.find(' ', kRec.size());
      recording_ = std::string(text.substr(0, time));
      if (time == std::string_view::npos) return;
      message_ = std::string(text.substr(time + 1));
      recordingFile_ = message_.substr(0, message_.find(' '));
      return;
    }
    message_ = std::string(text);
    if (!recordingFile_.empty() &&
        (text == "saved " + recordingFile_ ||
         text.substr(0, 12 + recordingFile_.size()) == "cannot save " + recordingFile_)) {
      recording_.clear();
      recordingFile_.clear();
    }
  }

  // The screen as it stands, for the writer; it takes the newest when it is free.
  void Draw(const Machine& m) {
    if (titleUntil_ && Clock::now() >= *titleUntil_) {
      titleUntil_.reset();
      writer_->Extra(TitleBytes(Title()));
    }
    writer_->Show(m.Picture(), Rgb8Palette(m.dac));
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
        case TerminalKey::Kind::kBreak:
          m.CtrlBreak();
          // flat and zoom reach no line end until Esc: say why nothing happens yet.
          if (const Effect* effect = FindEffect(program_); effect && effect->endedBy == "Esc") {
            Notice("Ctrl-C acts at the next line end: Esc ends " + program_);
          }
          break;
        case TerminalKey::Kind::kEsc:
          // A terminal sends no release: it follows a moment later, after a test has seen
          // the press on port 60h.
          m.KeyDown(PcKey::kEsc, kEscKeystroke);
          escUp_ = now + kEscHeld;
          escTest_ = m.keyboardTests;
          break;
        case TerminalKey::Kind::kShot: requests_.push_back(HostAction::kScreenshot); break;
        case TerminalKey::Kind::kRecord: requests_.push_back(HostAction::kRecordToggle); break;
        case TerminalKey::Kind::kSaveLast: requests_.push_back(HostAction::kSaveLast); break;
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
  static constexpr Keystroke kCtrlSKeystroke = 0x1F13;  // the Pause a terminal cannot send
  static constexpr Clock::duration kEscHeld = std::chrono::milliseconds(100);
  static constexpr std::chrono::milliseconds kQueryWait{150};
  // How long after the question an answer may still come, split or late, and be no key: past
  // the longest wait for an answer's rest.
  static constexpr Clock::duration kLateAnswer = kAnswerLongest + std::chrono::milliseconds(500);

  std::string program_;
  std::string title_;  // the title while the effect runs
  std::string terminalName_;
  StudyState study_;
  std::string recording_, recordingFile_, message_;  // for the status line
  TerminalImage image_;
  std::optional<TerminalImage> chosen_;  // the way of drawing, once known
  ColourDepth depth_ = Depth();
  KeyDecoder decoder_;
  bool signalsUp_ = false;
  bool taken_ = false;
  bool stalled_ = false;  // the normal screen's text no longer goes out
  std::string replay_;    // console text written while the alternate screen was up
  bool replayFull_ = false;
  TtyPage page_, pageAtTake_;  // the text page, and as it stood when the screen was taken
  std::optional<Clock::time_point> escUp_;
  uint32_t escTest_ = 0;
  std::vector<HostAction> requests_;
  std::optional<Clock::time_point> titleUntil_;  // when the notice in the title ends
  TerminalFd port_;
  std::unique_ptr<TerminalWriter> writer_;  // while the terminal is taken
};

}  // namespace

std::unique_ptr<Display> MakeTerminalDisplay(std::string_view program, TerminalImage image) {
  return std::make_unique<TerminalDisplay>(program, image);
}

}  // namespace qel
