// Start-up and exit: read the settings, build the frontend with the display and the sinks the
// lists give for them, run the program, and end it the way it asked to end: the display given
// back first, then the error stop's line, the text screen file, and the exit code.
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "displays/list/display_list.h"
#include "frontend/frontend.h"
#include "machine/file_names.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "settings/layout.h"
#include "settings/link.h"
#include "settings/settings.h"
#include "sinks/list/sink_list.h"
#include "sinks/recording/recording.h"
#include "start/run.h"
#include "system/output_file.h"
#include "system/signals.h"

namespace qel {
namespace {

// A length ends the run as the effect's own key would: Esc for flat and zoom, so their
// credits still come, any other key for goldbob and shadebob.
ScriptedKey LengthKey(uint32_t length, std::string_view program) {
  const Effect* effect = FindEffect(program);
  const bool esc = effect == nullptr || effect->endedBy == "Esc";
  return {esc ? ScriptedKey::Kind::kEsc : ScriptedKey::Kind::kKey, length};
}

// The scripted keys as given, but for the pause that holds the run where it is held: the
// link's at=N says that.
std::string KeysBeside(std::string_view keys, std::optional<uint32_t> heldAt) {
  if (!heldAt) return std::string(keys);
  const std::string hold = "pause@" + std::to_string(*heldAt);
  std::string kept;
  while (!keys.empty()) {
    const size_t comma = keys.find(',');
    const std::string_view item = keys.substr(0, comma);
    keys = comma == std::string_view::npos ? std::string_view{} : keys.substr(comma + 1);
    if (item == hold) continue;
    kept += (kept.empty() ? "" : ",") + std::string(item);
  }
  return kept;
}

// The link that shows this run on the page: the settings with a page parameter as the
// environment gave them, the seed the run uses, and a length as the key that ends it there.
std::string LinkToRun(const Settings& s, std::string_view program, uint64_t seed,
                      std::optional<uint32_t> heldAt) {
  return LinkTo(
      s.page, program,
      [&](const SettingRow& row) -> std::optional<std::string> {
        if (row.id == SettingId::kSeed) return std::to_string(seed);
        const char* value = std::getenv(std::string(row.variable).c_str());
        std::string given = value != nullptr ? value : "";
        if (row.id == SettingId::kKeys) given = KeysBeside(given, heldAt);
        if (row.id == SettingId::kKeys && s.length) {
          const ScriptedKey end = LengthKey(*s.length, program);
          if (!given.empty()) given += ",";
          given +=
              (end.kind == ScriptedKey::Kind::kEsc ? "esc@" : "key@") + std::to_string(end.test);
        }
        if (given.empty()) return std::nullopt;
        return given;
      },
      heldAt);
}

// SIGINT, SIGTERM or SIGHUP while something is recorded: the run is asked to stop (the
// frontend ends it within a moment, wherever it is), the recordings are completed with the
// frames so far, and then the signal ends the process as it would have. With nothing
// recording, or a second time, the signal does at once what it did before (the terminal's
// handler gives the terminal back, and the temporaries go).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
SavedSignals beforeStop;

extern "C" void OnStopSignal(int signal) {
  if (StopAsked() == 0 && RecordingsRunning() > 0) {
    AskStop(signal);
    return;
  }
  RestoreSignal(signal, beforeStop);
  std::raise(signal);
}

// After the display is made, so that ours goes before the display's own (the terminal's),
// which it hands the signal to when nothing records; a nohup stays one, and SIGINT stays the
// frontend's Ctrl-Break where someone watches.
void StopOnSignals(bool watched) {
  for (const int signal : kStopSignals) {
    if (signal == SIGINT && watched) continue;
    HandleSignal(signal, OnStopSignal, SA_RESTART | SA_NODEFER, Takes::kAllButIgnored, beforeStop);
  }
}

// The stop signal, should one have come: it ends the process now.
void EndByStopSignal() {
  const int signal = StopAsked();
  if (signal == 0) return;
  std::fflush(nullptr);
  RaiseAsByDefault(signal);
}

// The frontend over the display the settings choose and the sinks they ask for. The sinks are
// made first, so that one that cannot start (a recording without ffmpeg) stops the run as a
// setting would, before any display opens.
std::unique_ptr<HostFrontend> MakeFrontend(const Settings& s, std::string_view program) {
  const bool watched = Watched(s);
  std::vector<std::unique_ptr<FrameSink>> sinks = MakeSinks({s, program, watched});
  const bool recorded = !s.record.empty();
  // Someone watching has a console on the terminal (the terminal display is its own).
  auto frontend =
      std::make_unique<HostFrontend>(MakeDisplay(s, program), watched ? MakeTtyMirror() : nullptr,
                                     s.fps.value_or(watched ? kDefaultFps : 0));
  frontend->Script(s.keys);
  if (s.length) frontend->Script({LengthKey(*s.length, program)});
  // --from and --at: unseen to the test, then shown (and held at --at's).
  if (s.from || s.at) frontend->SeekTo(s.from.value_or(s.at.value_or(0)));
  if (s.at) frontend->Script({{ScriptedKey::Kind::kPause, *s.at}});
  for (auto& sink : sinks) frontend->AddSink(std::move(sink));
  // Unwatched keeps the default, so a run that never ends can still be stopped.
  if (watched) frontend->CatchCtrlC();
  if (recorded || watched) StopOnSignals(watched);
  return frontend;
}

// Each output a file of its own: the text file neither the recording nor the data file the
// program reads (in the current folder, by its name matched without regard to case), nor
// the recording the data file.
void CheckOutputsApart(const Settings& s, std::string_view program) {
  if (!s.text.empty() && !s.record.empty() && SameFile(s.text, s.record)) {
    throw SettingError(SettingId::kText, [&](Audience audience) {
      return Quoted(s.text) + " is " + std::string(NameOf(SettingId::kRecord, audience)) +
             " itself; name another file";
    });
  }
  const Effect* effect = FindEffect(program);
  if (effect == nullptr || effect->dataFile.empty()) return;
  const std::string data = MatchName(".", effect->dataFile);
  for (const auto& [setting, path] :
       {std::pair{SettingId::kText, &s.text}, {SettingId::kRecord, &s.record}}) {
    if (!path->empty() && SameFile(*path, data)) {
      throw SettingError(setting, Quoted(*path) + " is the data file " + std::string(program) +
                                      " reads; name another file");
    }
  }
}

// The text screen into the text setting's file, whole or not at all; the reason when it fails.
std::string WriteTextFile(const Settings& s, const TextScreen& text) {
  const std::string dump = text.Dump();
  const int error = WriteWholeFile(s.text, dump.data(), dump.size());
  if (error == 0) return "";
  return "qel: " + std::string(NameOf(SettingId::kText, s.audience)) + ": cannot write " +
         Printable(s.text) + ": " + std::strerror(error);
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
  std::unique_ptr<HostFrontend> frontend;
  try {
    s = ReadSettings(env);
    if (const Effect* effect = FindEffect(name)) CheckEnds(s, effect->endedBy);
    if (!s.text.empty()) CheckOutputFile(NameOf(SettingId::kText, audience), s.text);
    CheckOutputsApart(s, name);
    frontend = MakeFrontend(s, name);
  } catch (const SettingError& e) {
    const Halt refused = Refused(e, audience);
    TellEnd(refused);
    return refused.code;
  } catch (const HostUnavailable& e) {
    TellEnd({kUnavailableCode, {}, std::string("qel: ") + e.what()});
    return kUnavailableCode;
  }

  // A run is fixed by its seed and keys, and a step back runs it again: the seed the time of
  // day would have given is fixed now.
  if (!s.seed) {
    s.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  }
  const uint64_t seed = *s.seed;
  frontend->SetLink([&s, name, seed](std::optional<uint32_t> heldAt) {
    return LinkToRun(s, name, seed, heldAt);
  });
  if (s.printLink) {
    std::printf("%s\n", LinkToRun(s, name, seed, std::nullopt).c_str());
    std::fflush(stdout);
  }
  Halt end = RunToEnd(StartMachine(s), *frontend, main, s, name);
  const Machine& m = TheMachine();  // the one the run ended on
  if (end.code == 2 && !end.detail.empty()) {
    if (const std::string hint = DataHint(name); !hint.empty()) end.detail += "\n" + hint;
  }
  TellEnd(end);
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
