// Start-up and exit: read the settings, pick the host, run the program, and end it the way
// it asked to end: the display given back first, then the error stop's line, the text
// screen file, and the exit code.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "host/hosts.h"
#include "host/settings.h"

namespace qel {
namespace {

constexpr int kSettingErrorCode = 64;
constexpr int kNoHostCode = 69;

// A Ctrl-C from the terminal the program was started from is a Ctrl-Break, taken in at the
// next keyboard test or console line end (so it can end flat during its table pass).
volatile std::sig_atomic_t interrupted = 0;
extern "C" void OnInterrupt(int /*signal*/) { interrupted = 1; }

void TakeInterrupt(Machine& m) {
  if (interrupted == 0) return;
  interrupted = 0;
  m.CtrlBreak();
}

// The display host with its helpers: the terminal mirror of the text screen and the capture.
class Frontend : public Host {
 public:
  Frontend(std::unique_ptr<Host> display, std::unique_ptr<Host> mirror, std::string capture)
      : display_(std::move(display)), mirror_(std::move(mirror)), capture_(std::move(capture)) {}

  void ModeSet(Machine& m) override { display_->ModeSet(m); }
  void TextCleared() override { Each([](Host& h) { h.TextCleared(); }); }
  void TextMoved(int c, int r) override { Each([&](Host& h) { h.TextMoved(c, r); }); }
  void TextPut(std::string_view t) override { Each([&](Host& h) { h.TextPut(t); }); }
  void TextLineEnd() override {
    Each([](Host& h) { h.TextLineEnd(); });
    TakeInterrupt(TheMachine());
  }
  void KeyboardTest(Machine& m) override {
    display_->KeyboardTest(m);
    TakeInterrupt(m);  // after the host's wait, so a Ctrl-C during it counts at this test
    if (capture_.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", m.keyboardTests);
    if (!WriteCapture(m, capture_ + name)) {
      std::fprintf(stderr, "qel: QEL_CAPTURE: cannot write %s%s: %s\n", capture_.c_str(), name,
                   std::strerror(errno));
      capture_.clear();  // one message, and the run goes on
    }
  }
  void Release() override { display_->Release(); }

 private:
  template <typename F>
  void Each(F f) {
    f(*display_);
    if (mirror_) f(*mirror_);
  }
  std::unique_ptr<Host> display_;
  std::unique_ptr<Host> mirror_;
  std::string capture_;
};

std::unique_ptr<Host> MakeDisplay(const Settings& s) {
  switch (s.host) {
    case HostKind::kHeadless: return MakeHeadlessHost(s.fps.value_or(0));
    case HostKind::kWindow: return MakeWindowHost(s.fps.value_or(70));
    case HostKind::kTerminal: return MakeTerminalHost(s.fps.value_or(70));
    case HostKind::kAuto: break;
  }
  std::string why;
  try {
    return MakeWindowHost(s.fps.value_or(70));
  } catch (const HostUnavailable& e) {
    why = e.what();
  }
  try {
    return MakeTerminalHost(s.fps.value_or(70));
  } catch (const HostUnavailable& e) {
    throw HostUnavailable(why + "; " + e.what() +
                          " (QEL_HOST=headless runs with no display at all)");
  }
}

void WriteTextFile(const std::string& path, const TextScreen& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text.Dump();
  if (!out.flush()) std::fprintf(stderr, "qel: QEL_TEXT: cannot write %s\n", path.c_str());
}

}  // namespace

int RunProgram(ProgramMain main) {
  Settings s;
  try {
    s = ReadSettings([](const char* name) { return std::getenv(name); });
    if (!s.capture.empty() && ::mkdir(s.capture.c_str(), 0777) != 0 && errno != EEXIST) {
      throw SettingError("QEL_CAPTURE: expected a directory that can be made or written, got '" +
                         s.capture + "': " + std::strerror(errno));
    }
  } catch (const SettingError& e) {
    std::fprintf(stderr, "qel: %s\n", e.what());
    return kSettingErrorCode;
  }

  Machine& m = ResetMachine();
  m.seed = s.seed;
  m.heapLimit = s.heap;
  m.script = s.keys;
  std::unique_ptr<Host> host;
  try {
    auto display = MakeDisplay(s);
    // Headless shows nothing anywhere; every other host mirrors the text screen.
    auto mirror = s.host == HostKind::kHeadless ? nullptr : MakeTtyMirror();
    host = std::make_unique<Frontend>(std::move(display), std::move(mirror), s.capture);
  } catch (const HostUnavailable& e) {
    std::fprintf(stderr, "qel: %s\n", e.what());
    return kNoHostCode;
  }
  m.host = host.get();
  // Headless keeps the default, so a run that never ends can still be stopped.
  struct sigaction beforeInt {};
  if (s.host != HostKind::kHeadless) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    interrupted = 0;
    ::sigaction(SIGINT, &action, &beforeInt);
  }

  int code = 0;
  std::string report;
  std::string detail;
  try {
    main();
    m.CheckBreak();  // a Ctrl-Break still recorded takes effect at exit
  } catch (const Halt& halt) {
    code = halt.code;
    report = halt.report;
    detail = halt.detail;
  }
  host->Release();
  m.host = nullptr;
  if (s.host != HostKind::kHeadless) ::sigaction(SIGINT, &beforeInt, nullptr);
  if (!report.empty()) {
    std::printf("%s\n", report.c_str());
    std::fflush(stdout);
  }
  if (!detail.empty()) std::fprintf(stderr, "%s\n", detail.c_str());
  if (!s.text.empty()) WriteTextFile(s.text, m.text);
  return code;
}

}  // namespace qel
