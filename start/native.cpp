// Start-up and exit: read the settings, build the frontend, run the program, and end it the
// way it asked to end: the display given back first, then the error stop's line, the text
// screen file, and the exit code.
#include <dlfcn.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frontend/frontend.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "settings/layout.h"
#include "settings/settings.h"
#include "sinks/capture/capture.h"
#include "sinks/recording/recording.h"
#include "sinks/shots/shots.h"
#include "system/output_file.h"
#include "system/signals.h"

namespace qel {
namespace {

// The window, from its module beside the program, loaded here only: a run that opens no
// window loads neither SDL nor the libraries it brings. The module is never unloaded.
std::unique_ptr<Display> LoadWindowDisplay(std::string_view program) {
  const std::string path = ExecutableFolder() + "/" + kWindowModule;
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    throw HostUnavailable(std::string("no window can be opened: ") + ::dlerror());
  }
  auto make = reinterpret_cast<WindowMaker>(::dlsym(module, kWindowMaker));
  if (make == nullptr) {
    throw HostUnavailable("no window can be opened: " + path + " has no " + kWindowMaker);
  }
  std::string why;
  Display* window = make(program.data(), program.size(), &why);
  if (window == nullptr) throw HostUnavailable(why);
  return std::unique_ptr<Display>(window);
}

std::unique_ptr<Display> MakeDisplay(const Settings& s, std::string_view program) {
  switch (s.host) {
    case HostKind::kHeadless: return MakeHeadlessDisplay();
    case HostKind::kWindow: return LoadWindowDisplay(program);
    case HostKind::kTerminal: return MakeTerminalDisplay(program, s.terminalImage);
    case HostKind::kAuto: break;
  }
  std::string why;
  try {
    return LoadWindowDisplay(program);
  } catch (const HostUnavailable& e) {
    why = e.what();
  }
  try {
    return MakeTerminalDisplay(program, s.terminalImage);
  } catch (const HostUnavailable& e) {
    const Audience a = s.audience;
    std::string ends = Given(SettingId::kKeys, a, "esc@N");
    if (a != Audience::kEnvironment) {
      ends = Given(SettingId::kLengthInSeconds, a, "S") + ", " + Given(SettingId::kLength, a, "N") +
             " or " + ends;
    }
    throw HostUnavailable(why + "; " + e.what() + " (" + Given(SettingId::kHost, a, "headless") +
                          " runs with no display at all; flat and zoom then run until " + ends +
                          " ends them)");
  }
}

// A recording's time is the machine's: one keyboard test a frame at QEL_FPS, or at the VGA's
// 70 when unpaced, so a headless recording plays at the speed the window shows.
int RecordFps(const Settings& s) { return s.fps.value_or(0) > 0 ? *s.fps : kDefaultFps; }

// A length ends the run as the effect's own key would: Esc for flat and zoom, so their
// credits still come, any other key for goldbob and shadebob.
ScriptedKey LengthKey(uint32_t length, std::string_view program) {
  const Effect* effect = FindEffect(program);
  const bool esc = effect == nullptr || effect->endedBy == "Esc";
  return {esc ? ScriptedKey::Kind::kEsc : ScriptedKey::Kind::kKey, length};
}

// SIGINT, SIGTERM or SIGHUP while something is recorded: the run stops at its next keyboard
// test, the recordings are completed with the frames so far, and then the signal ends the
// process as it would have. With nothing recording, or a second time, the signal does at
// once what it did before (the terminal's handler gives the terminal back).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
SavedSignals beforeStop;
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  if (stopSignal == 0 && RecordingsRunning() > 0) {
    stopSignal = signal;
    return;
  }
  RestoreSignal(signal, beforeStop);
  std::raise(signal);
}

// Last among the sinks, so the frame of the test that sees the signal is recorded first.
class StopSink : public FrameSink {
 public:
  std::string Take(const Frame& /*frame*/) override {
    if (stopSignal != 0) throw Halt{128 + stopSignal, {}, {}};
    return "";
  }
};

// After the display is made, so that ours goes before the display's own (the terminal's),
// which it hands the signal to when nothing records; a nohup stays one, and SIGINT stays the
// frontend's Ctrl-Break where there is a display.
void StopOnSignals(bool headless) {
  for (const int signal : kStopSignals) {
    if (signal == SIGINT && !headless) continue;
    HandleSignal(signal, OnStopSignal, SA_RESTART | SA_NODEFER, Takes::kAllButIgnored, beforeStop);
  }
}

// The stop signal, should one have come: it ends the process now.
void EndByStopSignal() {
  const int signal = stopSignal;
  if (signal == 0) return;
  std::fflush(nullptr);
  RaiseAsByDefault(signal);
}

std::unique_ptr<HostFrontend> MakeFrontend(const Settings& s, std::string_view program,
                                           std::unique_ptr<Recording> recording) {
  const bool headless = s.host == HostKind::kHeadless;
  // Headless shows nothing anywhere; every other display has a console on the terminal.
  auto frontend =
      std::make_unique<HostFrontend>(MakeDisplay(s, program), headless ? nullptr : MakeTtyMirror(),
                                     s.fps.value_or(headless ? 0 : kDefaultFps));
  frontend->Script(s.keys);
  if (s.length) frontend->Script({LengthKey(*s.length, program)});
  if (!s.capture.empty()) frontend->AddSink(MakeCaptureSink(s.capture, s.audience));
  const bool recorded = recording != nullptr;
  if (recorded) frontend->AddSink(MakeRecordSink(std::move(recording), s.audience));
  if (!headless) {
    const std::string shots = !s.shots.empty() ? s.shots : DefaultShotsFolder(std::getenv);
    frontend->AddSink(
        std::make_unique<Shots>(std::string(program), shots, RecordFps(s), s.size, s.audience));
  }
  // Headless keeps the default, so a run that never ends can still be stopped.
  if (!headless) frontend->CatchCtrlC();
  if (recorded || !headless) {
    frontend->AddSink(std::make_unique<StopSink>());
    StopOnSignals(headless);
  }
  return frontend;
}

// Every output setting, before anything runs, named for the settings' audience.
void CheckOutputs(const Settings& s) {
  auto name = [&](SettingId id) { return NameOf(id, s.audience); };
  if (!s.capture.empty()) CheckOutputFolder(name(SettingId::kCapture), s.capture);
  if (!s.shots.empty()) CheckOutputFolder(name(SettingId::kShots), s.shots);
  if (!s.text.empty()) CheckOutputFile(name(SettingId::kText), s.text);
  if (!s.record.empty()) CheckOutputFile(name(SettingId::kRecord), s.record);
}

// The text screen into the text setting's file, whole or not at all; the reason when it fails.
std::string WriteTextFile(const Settings& s, const TextScreen& text) {
  const std::string dump = text.Dump();
  const int error = WriteWholeFile(s.text, dump.data(), dump.size());
  if (error == 0) return "";
  return "qel: " + std::string(NameOf(SettingId::kText, s.audience)) + ": cannot write " + s.text +
         ": " + std::strerror(error);
}

// For a program stopped where its data file is missing: where the build or the install put
// the data files, when the file is really there; else nothing.
std::string DataHint(std::string_view program) {
  const Effect* effect = FindEffect(program);
  if (effect == nullptr || effect->dataFile.empty()) return "";
  const std::string folder = LayoutOf(ExecutableFolder()).data;
  struct stat st {};
  if (folder.empty() || ::stat((folder + "/" + std::string(effect->dataFile)).c_str(), &st) != 0) {
    return "";
  }
  // Shown from the current folder when it lies below it, as "build/bin".
  std::error_code ec;
  const auto relative = std::filesystem::relative(folder, std::filesystem::current_path(ec), ec);
  if (!ec && relative == ".") return "";  // the file is here, so it was not missing
  std::string shown = folder;
  if (!ec && !relative.empty() && *relative.begin() != "..") shown = relative.string();
  return "(the data files are in " + shown + "; qel run " + std::string(program) + " finds them)";
}

}  // namespace

int RunProgram(std::string_view name, ProgramMain main) {
  // Writes past the file size limit, and to a reader that went away, fail as writes do
  // instead of ending the process without a word.
  IgnoreFileSizeSignal();
  std::signal(SIGPIPE, SIG_IGN);
  RemoveTemporariesOnFatalSignals();
  const Environment env = [](const char* variable) { return std::getenv(variable); };
  const Audience audience = AudienceIn(env);
  Settings s;
  std::unique_ptr<Recording> recording;
  try {
    s = ReadSettings(env);
    if (const Effect* effect = FindEffect(name)) CheckEnds(s, effect->endedBy);
    CheckOutputs(s);
    if (!s.record.empty()) {
      try {
        recording =
            std::make_unique<Recording>(s.record, s.recordFormat, RecordFps(s), s.size, s.quality);
      } catch (const RecordError& e) {
        throw SettingError(SettingId::kRecord, "expected " + e.needs + "; " + e.what());
      }
    }
  } catch (const SettingError& e) {
    std::fprintf(stderr, "qel: %s\n", e.Message(audience).c_str());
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
    return kUnavailableCode;
  }
  Halt end = RunOn(m, *frontend, main);
  const Effect* effect = FindEffect(name);
  if (end.code == 203 && end.detail.empty() && s.heap && effect != nullptr) {
    end.detail = "qel: out of memory: " + std::string(NameOf(SettingId::kHeap, s.audience)) +
                 " is " + std::to_string(*s.heap) + " bytes, this program needs " +
                 std::to_string(effect->heapNeed);
  }
  if (end.code == 2 && !end.detail.empty()) {
    if (const std::string hint = DataHint(name); !hint.empty()) end.detail += "\n" + hint;
  }
  if (!end.report.empty()) {
    std::printf("%s\n", end.report.c_str());
    std::fflush(stdout);
  }
  if (!end.detail.empty()) std::fprintf(stderr, "%s\n", end.detail.c_str());
  if (!s.text.empty()) {
    if (const std::string failed = WriteTextFile(s, m.text); !failed.empty()) {
      std::fprintf(stderr, "%s\n", failed.c_str());
      if (end.code == 0) end.code = kWriteErrorCode;
    }
  }
  EndByStopSignal();
  return end.code;
}

}  // namespace qel
