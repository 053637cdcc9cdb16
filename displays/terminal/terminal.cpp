// The terminal display, which is also the console. From mode 13h to mode 3 the terminal is
// taken over: alternate screen, hidden cursor, raw input, the title naming the effect. At
// each beat the screen and its DAC are handed to a writer thread of the display's own,
// which turns them into bytes (PictureEncoder: half-block cells, or the exact picture
// through kitty's graphics, sixel or iTerm2's images, as QEL_TERMINAL_IMAGE says or the
// terminal answers) and writes them as fast as the terminal takes them, through a
// non-blocking descriptor of our own. A frame is always written whole; the next one is
// the newest beat's once the last is out, so a terminal slower than the program shows
// fewer frames, as many as it can take, while the program's beat stays its own. Bytes
// typed become the keys a PC keyboard would have sent (KeyDecoder), but for F12, Shift+F12
// and Ctrl+S (the Pause a terminal cannot send), the host's own. Console text is written to
// the normal screen, and kept while the alternate one is up. A notice goes in the title for
// two seconds; a held or slowed run says so there too.
//
// The terminal is given back on every way out: mode 3, Release (normal end, error stop,
// Ctrl-Break), and from the handlers of every signal that would end the process, which
// restore it with async-signal-safe calls before the signal goes on; the writer stops
// writing the moment they have.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "displays/terminal/terminal.h"
#include "displays/terminal/terminal_cells.h"
#include "displays/terminal/terminal_images.h"
#include "displays/terminal/terminal_keys.h"
#include "displays/terminal/terminal_query.h"
#include "machine/palette.h"
#include "settings/effects.h"
#include "system/output_file.h"
#include "system/signals.h"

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
// The title there was, pushed on the terminal's title stack at the start and popped at the end.
constexpr char kTitlePush[] = "\x1b[22;2t";
constexpr char kTitlePop[] = "\x1b[23;2t";

// What the signal handlers need to give the terminal back, set before it is taken: the
// bytes that take it and give it back (with the title and any image), as fixed buffers.
int outFd = -1;
termios found{}, raw{};
char enterBytes[512], leaveBytes[128];
size_t enterSize = 0, leaveSize = 0;
// Lock-free, so both safe in a signal handler and shared with the writer thread.
std::atomic<int> taken{0};
std::atomic<int> resized{0}, resumed{0};
// Set by the writer around each write: a handler that gives the terminal back waits for
// the write in progress, and the writer writes nothing once `taken` is 0.
std::atomic<int> writing{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Async-signal-safe: the terminal as it was found.
void GiveBackNow() {
  if (taken.exchange(0) == 0) return;
  // A non-blocking write ends at once; wait for one in progress, 100 ms at most.
  for (int i = 0; i < 100 && writing.load() != 0; ++i) {
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  WriteWithin(outFd, leaveBytes, leaveSize, 500);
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

extern "C" void TerminalOnResize(int /*signal*/) { resized = 1; }

// Suspended from outside: give the terminal back while stopped, take it again after.
extern "C" void TerminalOnStop(int signal) {
  const int saved = errno;
  const bool wasTaken = taken != 0;
  GiveBackNow();
  StopAsByDefault(signal);
  if (wasTaken) {
    TakeNow();
    resumed = 1;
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
    Extra(TitleBytes(std::string(text) + " - " + Title()));
    titleUntil_ = Clock::now() + std::chrono::seconds(2);
  }

  // A held or slowed run says so in the title, where a notice would say it.
  void Study(const StudyState& state) override {
    study_ = state;
    if (taken_ && !titleUntil_) Extra(TitleBytes(Title()));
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
  // The terminal as it was found, the signal handlers as they were, the descriptor closed.
  void Restore(const TextScreen* text) {
    Give(text);
    if (const std::string leave = page_.Leave(); !leave.empty() && outFd >= 0) {
      WriteWithin(outFd, leave.data(), leave.size(), 500);  // what follows goes below the text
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
    enterSize = Hold(std::string(kEnter) + kTitlePush + TitleBytes(title_), enterBytes);
    leaveSize = Hold(std::string("\x18") + (kLeave + 1) + kTitlePop, leaveBytes);
    TakeNow();
    if (!chosen_) {
      // Asked on the screen of our own, in raw mode: whatever a terminal that knows neither
      // query shows of it is cleared away.
      chosen_ = Choose();
      WriteWithin(outFd, "\x1b[2J", 4, 500);
    }
    leaveSize =
        Hold("\x18" + std::string(RemoveImages(*chosen_)) + (kLeave + 1) + kTitlePop, leaveBytes);
    encoder_ = MakeEncoder(*chosen_, depth_);
    size_ = ReadSize();
    taken_ = true;
    {
      const std::lock_guard lock(mutex_);
      stop_ = false;
      cut_ = false;
      fresh_ = false;
      extra_.clear();
    }
    haveShown_ = false;
    ahead_.clear();
    writer_ = std::thread([this] { Write(); });
  }

  // The way of drawing: as set, or as the terminal answers. Keys typed meanwhile are kept.
  TerminalImage Choose() {
    if (image_ != TerminalImage::kAuto) return image_;
    if (Env("TERM_PROGRAM") == "iTerm.app" || Env("LC_TERMINAL") == "iTerm2") {
      return TerminalImage::kIterm;
    }
    std::string typed;
    const TerminalImage found =
        AskTerminal(STDIN_FILENO, outFd, Env("TERM") != "linux", kQueryWait, typed);
    decoder_.Feed(typed, Clock::now());
    return found;
  }

  static std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
  }

  // The text screen `text`, when known, is drawn whole if too much came to be kept.
  void Give(const TextScreen* text) {
    if (!taken_) return;
    StopWriter();
    taken_ = false;
    taken = 0;
    // Without a cut-off frame the CAN is not needed.
    const bool whole = !cut_;
    WriteWithin(outFd, whole ? leaveBytes + 1 : leaveBytes, whole ? leaveSize - 1 : leaveSize, 500);
    titleUntil_.reset();
    // Keys typed for the program, or half a sequence, must not reach the shell.
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    decoder_ = KeyDecoder();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &found);
    if (replayFull_ && text != nullptr) Repaint(*text);
    WriteWithin(outFd, replay_.data(), replay_.size(), 1000);
    replay_.clear();
  }

  // The frame being written gets a second to go out whole; no other follows.
  void StopWriter() {
    if (!writer_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
      stopBy_ = Clock::now() + std::chrono::seconds(1);
    }
    wake_.notify_one();
    writer_.join();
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

  static TerminalSize ReadSize() {
    TerminalSize size;
    winsize w{};
    if (::ioctl(outFd, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
      size = {w.ws_col, w.ws_row, w.ws_xpixel, w.ws_ypixel};
    }
    return size;
  }

  // The title as the run stands: the effect and its key, or where it is held and how fast.
  std::string Title() const { return RunTitle(program_, study_); }

  // The screen as it stands, for the writer; it takes the newest when it is free.
  void Draw(const Machine& m) {
    std::string title;
    if (titleUntil_ && Clock::now() >= *titleUntil_) {
      titleUntil_.reset();
      title = TitleBytes(Title());
    }
    {
      const std::lock_guard lock(mutex_);
      std::memcpy(next_.data(), m.Picture(), next_.size());
      nextPalette_ = Rgb8Palette(m.dac);
      fresh_ = true;
      extra_ += title;
    }
    wake_.notify_one();
  }

  // Bytes for the terminal beside the picture (a title), sent with the next frame.
  void Extra(const std::string& bytes) {
    {
      const std::lock_guard lock(mutex_);
      extra_ += bytes;
    }
    wake_.notify_one();
  }

  // The writer thread: the newest screen into bytes, out to the terminal, and again.
  void Write() {
    // Signals from outside go to the program's thread; a fault of this thread's own cannot
    // wait, and its handler gives the terminal back from here.
    const sigset_t others = AllButFaults();
    ::pthread_sigmask(SIG_BLOCK, &others, nullptr);
    shown_.resize(next_.size());
    std::string out;
    for (;;) {
      bool last = false;
      if (ahead_.empty()) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || fresh_ || !extra_.empty() || resized != 0; });
        if (stop_ && !fresh_) return;
        last = stop_;  // the newest screen still goes out, within the stop's second
        lock.unlock();
        Prepare(out);
      } else {
        out.swap(ahead_);  // made while the last frame drained
        ahead_.clear();
      }
      if (out.empty()) continue;  // nothing changed: nothing to send
      if (!Send(out)) {
        const std::lock_guard lock(mutex_);
        cut_ = true;
        ahead_.clear();
        encoder_->Forget();  // what the terminal shows is no longer known
      }
      if (last) return;
    }
  }

  // The bytes of the newest screen and what came beside it, into `out`: empty when nothing
  // changed.
  void Prepare(std::string& out) {
    const auto start = Clock::now();
    bool fresh = false;
    std::string extra;
    {
      const std::lock_guard lock(mutex_);
      if (fresh_) {
        shown_.swap(next_);
        shownPalette_ = nextPalette_;
        fresh_ = false;
        fresh = haveShown_ = true;
      }
      extra = std::exchange(extra_, {});
    }
    out = kFrameBegin;
    bool again = false;
    if (resumed.exchange(0) != 0) again = true;  // the screen was cleared meanwhile
    if (resized.exchange(0) != 0) {
      size_ = ReadSize();
      if (*chosen_ != TerminalImage::kCells) out += "\x1b[2J";
      again = true;
    }
    if (again) encoder_->Forget();
    if (haveShown_ && (fresh || again)) {
      encoder_->Encode(shown_.data(), shownPalette_, size_, out);
      making_ = Clock::now() - start;
    }
    out += extra;
    if (out.size() == sizeof kFrameBegin - 1) {
      out.clear();
      return;
    }
    out += kFrameEnd;
  }

  // Writes `bytes` as the terminal takes them; false when they did not all go out (the
  // terminal given back by a signal, gone, or still stuck a second after the stop). When
  // little is left and the terminal is busy with it, the next frame is made meanwhile, so
  // that the terminal never waits for it.
  bool Send(const std::string& bytes) {
    const auto start = Clock::now();
    size_t sent = 0;
    while (sent < bytes.size()) {
      writing = 1;
      if (taken == 0) {
        writing = 0;
        return false;
      }
      const ssize_t n = ::write(outFd, bytes.data() + sent, bytes.size() - sent);
      const int error = errno;
      writing = 0;
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && error == EINTR) continue;
      if (n < 0 && error != EAGAIN && error != EWOULDBLOCK) return false;  // the terminal is gone
      {
        const std::lock_guard lock(mutex_);
        if (stop_ && Clock::now() >= stopBy_) return false;
      }
      // The terminal's pace so far, against the time the last frame took to make.
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const double ahead = seconds > 0 ? static_cast<double>(sent) / seconds *
                                             std::chrono::duration<double>(making_).count() * 2
                                       : 0;
      if (ahead_.empty() &&
          static_cast<double>(bytes.size() - sent) <= std::max(ahead, kAheadBytes)) {
        bool ready = false;
        {
          const std::lock_guard lock(mutex_);
          ready = fresh_ && !stop_;
        }
        if (ready) {
          Prepare(ahead_);
          continue;
        }
      }
      pollfd p{outFd, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
    return true;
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
  // What is left of a frame when the next one is made at least: what the terminal takes
  // while it is made, twice over, so that it never waits, and the next is still nearly the
  // newest.
  static constexpr double kAheadBytes = 4096;

  std::string program_;
  std::string title_;  // the title while the effect runs
  StudyState study_;
  TerminalImage image_;
  std::optional<TerminalImage> chosen_;  // the way of drawing, once known
  ColourDepth depth_ = Depth();
  KeyDecoder decoder_;
  bool signalsUp_ = false;
  bool taken_ = false;
  std::string replay_;  // console text written while the alternate screen was up
  bool replayFull_ = false;
  TtyPage page_, pageAtTake_;  // the text page, and as it stood when the screen was taken
  std::optional<Clock::time_point> escUp_;
  uint32_t escTest_ = 0;
  std::vector<HostAction> requests_;
  std::optional<Clock::time_point> titleUntil_;  // when the notice in the title ends

  // The writer thread's: what it draws with, and the terminal's size as it last read it.
  std::unique_ptr<PictureEncoder> encoder_;
  TerminalSize size_;
  std::vector<uint8_t> shown_;  // the screen last drawn, and its colours
  std::array<uint32_t, 256> shownPalette_{};
  bool haveShown_ = false;
  std::string ahead_;         // the next frame's bytes, made while the last one drained
  Clock::duration making_{};  // how long the last frame took to make
  std::thread writer_;
  // Shared with it, under mutex_: the newest screen, whether it is new, the bytes to send
  // beside it, the stop and its deadline, and whether a frame was cut off.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t> next_ = std::vector<uint8_t>(kScreenWidth * kScreenHeight);
  std::array<uint32_t, 256> nextPalette_{};
  bool fresh_ = false;
  std::string extra_;
  bool stop_ = false;
  Clock::time_point stopBy_{};
  bool cut_ = false;
};

}  // namespace

std::unique_ptr<Display> MakeTerminalDisplay(std::string_view program, TerminalImage image) {
  return std::make_unique<TerminalDisplay>(program, image);
}

}  // namespace qel
