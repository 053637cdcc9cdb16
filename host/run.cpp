// Start-up and exit: read the settings, build the frontend, run the program, and end it the
// way it asked to end: the display given back first, then the error stop's line, the text
// screen file, and the exit code.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/capture.h"
#include "host/exit_codes.h"
#include "host/frontend.h"
#include "host/pacer.h"
#include "host/recording.h"
#include "host/settings.h"
#include "host/shots.h"

namespace qel {
namespace {

std::unique_ptr<Display> MakeDisplay(const Settings& s, std::string_view program) {
  switch (s.host) {
    case HostKind::kHeadless: return MakeHeadlessDisplay();
    case HostKind::kWindow: return MakeWindowDisplay(program);
    case HostKind::kTerminal: return MakeTerminalDisplay();
    case HostKind::kAuto: break;
  }
  std::string why;
  try {
    return MakeWindowDisplay(program);
  } catch (const HostUnavailable& e) {
    why = e.what();
  }
  try {
    return MakeTerminalDisplay();
  } catch (const HostUnavailable& e) {
    throw HostUnavailable(why + "; " + e.what() +
                          " (QEL_HOST=headless runs with no display at all)");
  }
}

// A recording's time is the machine's: one keyboard test a frame at QEL_FPS, or at the VGA's
// 70 when unpaced, so a headless recording plays at the speed the window shows.
int RecordFps(const Settings& s) { return s.fps.value_or(0) > 0 ? *s.fps : kDefaultFps; }

std::unique_ptr<HostFrontend> MakeFrontend(const Settings& s, std::string_view program,
                                           std::unique_ptr<Recording> recording) {
  const bool headless = s.host == HostKind::kHeadless;
  // Headless shows nothing anywhere; every other display has a console on the terminal.
  auto frontend = std::make_unique<HostFrontend>(
      MakeDisplay(s, program), headless ? nullptr : MakeTtyMirror(),
      s.fps.value_or(headless ? 0 : kDefaultFps));
  frontend->Script(s.keys);
  if (!s.capture.empty()) frontend->AddSink(MakeCaptureSink(s.capture));
  if (recording != nullptr) frontend->AddSink(MakeRecordSink(std::move(recording)));
  if (!headless) {
    const std::string shots = !s.shots.empty() ? s.shots : DefaultShotsFolder(std::getenv);
    frontend->EnableShots(std::string(program), shots, RecordFps(s));
  }
  // Headless keeps the default, so a run that never ends can still be stopped.
  if (!headless) frontend->CatchCtrlC();
  return frontend;
}

void WriteTextFile(const std::string& path, const TextScreen& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text.Dump();
  if (!out.flush()) std::fprintf(stderr, "qel: QEL_TEXT: cannot write %s\n", path.c_str());
}

}  // namespace

int RunProgram(std::string_view name, ProgramMain main) {
  Settings s;
  std::unique_ptr<Recording> recording;
  try {
    s = ReadSettings([](const char* variable) { return std::getenv(variable); });
    if (!s.capture.empty() && ::mkdir(s.capture.c_str(), 0777) != 0 && errno != EEXIST) {
      throw SettingError("QEL_CAPTURE: expected a directory that can be made or written, got '" +
                         s.capture + "': " + std::strerror(errno));
    }
    if (!s.record.empty()) {
      try {
        recording = std::make_unique<Recording>(s.record, RecordFps(s));
      } catch (const RecordError& e) {
        throw SettingError("QEL_RECORD: expected " + e.needs + "; " + e.what());
      }
    }
  } catch (const SettingError& e) {
    std::fprintf(stderr, "qel: %s\n", e.what());
    return kSettingErrorCode;
  }

  Machine& m = ResetMachine();
  m.seed = s.seed;
  m.heapLimit = s.heap;
  std::unique_ptr<HostFrontend> frontend;
  try {
    frontend = MakeFrontend(s, name, std::move(recording));
  } catch (const HostUnavailable& e) {
    std::fprintf(stderr, "qel: %s\n", e.what());
    return kNoHostCode;
  }
  m.frontend = frontend.get();

  Halt end{0, {}, {}};
  try {
    main();
    m.CheckBreak();  // a Ctrl-Break still recorded takes effect at exit
  } catch (const Halt& halt) {
    end = halt;
  }
  try {
    frontend->Release(m);
  } catch (const Halt& halt) {
    if (end.code == 0) end = halt;
  }
  m.frontend = nullptr;
  if (!end.report.empty()) {
    std::printf("%s\n", end.report.c_str());
    std::fflush(stdout);
  }
  if (!end.detail.empty()) std::fprintf(stderr, "%s\n", end.detail.c_str());
  if (!s.text.empty()) WriteTextFile(s.text, m.text);
  return end.code;
}

}  // namespace qel
