// qel: the one command in front of the four programs. The programs stay as they are (no
// arguments, settings from the environment): qel turns its options into those settings,
// finds the folder with the effect's data file, and runs each program there, exec'd when it
// is the last so that its exit code, signals and the terminal are the program's own. It also
// writes qel's data files and imports a user's picture as an effect's data file.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/palette_image_file.h"
#include "machine/file_names.h"
#include "qel/help.h"
#include "qel/import.h"
#include "qel/preview.h"
#include "settings/effects.h"
#include "settings/exit_codes.h"
#include "settings/layout.h"
#include "settings/link.h"
#include "settings/settings.h"
#include "system/output_file.h"
#include "system/signals.h"
#include "system/standard_streams.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace qel_cmd {
namespace {

using qel::Effect;
using qel::kEffects;

std::string EffectNames() {
  std::string names;
  for (const Effect& e : kEffects) names += std::string(e.name) + ", ";
  return names + "or all";
}

// "flat: a mirrored texture plane swinging. Esc ends it."
std::string EffectLine(const Effect& e) {
  std::string ends(e.endedBy);
  ends[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ends[0])));
  return std::string(e.name) + ": " + std::string(e.shows) + ". " + ends + " ends it.";
}

using qel::Printable;

// A bad option or value: one line naming it, one of the command's usage.
// An empty command is qel itself.
int UsageError(const std::string& message, const std::string& command) {
  const std::string usage = command.empty() ? "qel EFFECT... [OPTIONS]" : Usage(command);
  const std::string more = command.empty() ? "qel --help" : "qel help " + command;
  std::fprintf(stderr, "qel: %s\nusage: %s (%s tells more)\n", Printable(message).c_str(),
               usage.c_str(), more.c_str());
  return qel::kSettingErrorCode;
}

// ---- run

struct RunOptions {
  std::vector<std::string> effects;
  std::map<std::string, std::string> settings;  // option -> value, for the options given
  std::string data, texture;
  bool quiet = false;
  std::string command = "run";  // the command given them, whose usage a refusal shows
};

// Whether `folder` holds a regular file named `name` without regard to case: the file the
// program would open.
bool HoldsFile(const std::string& folder, std::string_view name) {
  const std::string match = qel::MatchName(folder, name);
  struct stat st {};
  return qel::SameNameIgnoringCase(match, name) &&
         ::stat((folder + "/" + match).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// `path` from the folder qel was started in, or nothing when that folder is gone (removed
// while qel ran in it) and the path is relative.
std::optional<std::string> Absolute(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::nullopt;
  return absolute.lexically_normal().string();
}

// The line for a relative `value` of `option` when the current folder is gone.
std::string NoCurrentFolder(std::string_view option, const std::string& value) {
  return std::string(option) + ": " + qel::Quoted(value) +
         " is taken from the current folder, which is no longer there (was it removed?); "
         "give the path from /";
}

// A program to start, and the folder to start it in.
struct Launch {
  const Effect* effect = nullptr;
  std::string program, folder;
  std::string errors;  // a file to take the program's standard error, or empty for qel's
};

// The value given for `row`: its option's, else the variable's that qel was started with
// (unless another option of that variable was given, since an option wins over its variable).
std::optional<std::string_view> GivenFor(const RunOptions& o, const qel::SettingRow& row) {
  if (auto it = o.settings.find(std::string(row.option)); it != o.settings.end()) {
    return it->second;
  }
  for (const qel::SettingRow& other : qel::SettingTable()) {
    if (other.variable == row.variable && o.settings.contains(std::string(other.option))) {
      return std::nullopt;
    }
  }
  const char* value = std::getenv(std::string(row.variable).c_str());
  return value != nullptr ? std::optional<std::string_view>(value) : std::nullopt;
}

// A refusal in the user's words: the option when the value came from one, else the variable.
std::string InUsersWords(const qel::SettingError& e, const RunOptions& o) {
  const qel::SettingRow* row = e.setting();
  if (row == nullptr) return e.what();
  const bool option = o.settings.contains(std::string(row->option));
  return std::string(option ? row->option : row->variable) + ": " + e.Why(qel::Audience::kCommand);
}

// The environment for the programs: qel's own, the options given set over it, and every
// path made absolute, since the programs run in another folder; and the programs then name
// the settings by qel's options. Throws std::runtime_error when a relative path cannot be
// made absolute, naming it.
std::map<std::string, std::string> ProgramEnvironment(const RunOptions& o) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const qel::SettingRow& row : qel::SettingTable()) {
    const std::string variable(row.variable), option(row.option);
    if (auto it = o.settings.find(option); it != o.settings.end()) {
      env[variable] = it->second + std::string(row.suffix);
    }
    auto it = env.find(variable);
    if (row.path && it != env.end() && !it->second.empty()) {
      const std::optional<std::string> absolute = Absolute(it->second);
      if (!absolute) {
        throw std::runtime_error(
            NoCurrentFolder(o.settings.contains(option) ? option : variable, it->second));
      }
      it->second = *absolute;
    }
  }
  const auto [variable, value] = qel::AudienceEntry(qel::Audience::kCommand);
  env[variable] = value;
  return env;
}

// The settings checked as the programs will read them, so that a bad value stops qel before
// any effect runs, and a headless recording of an effect that would never end is refused:
// the message in the user's words, or nothing.
std::optional<std::string> CheckSettings(const RunOptions& o,
                                         const std::vector<const Effect*>& effects) {
  try {
    const qel::Settings settings =
        qel::ReadSettingsFrom([&](const qel::SettingRow& row) { return GivenFor(o, row); });
    for (const Effect* e : effects) {
      try {
        qel::CheckEnds(settings, e->endedBy);
      } catch (const qel::SettingError& never) {
        return std::string(e->name) + ": " + InUsersWords(never, o);
      }
    }
  } catch (const qel::SettingError& e) {
    return InUsersWords(e, o);
  }
  return std::nullopt;
}

// ---- starting a program

volatile sig_atomic_t runningChild = 0;
qel::SavedSignals beforeForwarding;

// Every signal that would end qel while it waits is passed to the program instead, and qel
// waits on until the program ends: so qel never ends before its program. What the terminal
// sends (Ctrl-C, Ctrl-\, a hang-up) reaches the program's process group itself, and is not
// sent twice. A fault of qel's own cannot be waited out: the program is ended, then qel.
extern "C" void ForwardSignal(int signal, siginfo_t* info, void* /*context*/) {
  const int saved = errno;
  const auto child = static_cast<pid_t>(runningChild);
  if (qel::IsFault(signal, info)) {
    if (child > 0) ::kill(child, SIGTERM);
    qel::RestoreSignal(signal, beforeForwarding);  // the fault comes again, and ends qel
  } else if (child > 0) {
    const bool fromTerminal = info != nullptr && info->si_code == SI_KERNEL &&
                              (signal == SIGINT || signal == SIGQUIT || signal == SIGHUP);
    if (!fromTerminal) ::kill(child, signal);
  }
  errno = saved;
}

// qel ends as the program ended: with its code, or by the signal that ended it.
[[noreturn]] void EndAsChild(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);  // a program's crash is its own, not qel's
    qel::RaiseAsByDefault(signal);
    std::_Exit(128 + signal);
  }
  std::_Exit(WEXITSTATUS(status));
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

[[noreturn]] void Exec(const Launch& l, std::vector<std::string>& env) {
  std::vector<std::string> argv{l.program};
  if (!l.errors.empty()) {
    const int fd = ::open(l.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) ::dup2(fd, STDERR_FILENO);
  }
  // No folder: the current one, even when it has been removed (shadebob reads no file).
  if (!l.folder.empty() && ::chdir(l.folder.c_str()) != 0) {
    const int error = errno;
    std::fprintf(stderr, "qel: cannot enter %s: %s\n", Printable(l.folder).c_str(),
                 std::strerror(error));
    std::_Exit(qel::kUnavailableCode);
  }
  if (!l.errors.empty()) {
    const int fd = ::open(l.errors.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::dup2(fd, STDERR_FILENO);
  }
  ::execve(l.program.c_str(), Pointers(argv).data(), Pointers(env).data());
  const int error = errno;
  std::fprintf(stderr, "qel: cannot run %s: %s\n", Printable(l.program).c_str(),
               std::strerror(error));
  std::_Exit(qel::kUnavailableCode);
}

// Runs the program and waits for it, passing on each signal that would end qel meanwhile
// (ForwardSignal); then `afterwards` runs before any signal can end qel. Returns the wait
// status.
int RunAndWait(const Launch& l, std::vector<std::string>& env,
               const std::function<void()>& afterwards) {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);  // held until the child's number is known
  struct sigaction forward {};
  forward.sa_sigaction = ForwardSignal;
  forward.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&forward.sa_mask);
  qel::InstallOnEndingSignals(forward, qel::Takes::kAllButIgnored, beforeForwarding);
  auto restore = [&] {
    qel::RestoreEndingSignals(beforeForwarding);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  };
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    restore();  // the program meets the signals as qel did
    // The program ends when qel does, however qel ends (a kill -9 runs none of qel's code):
    // by SIGTERM, so that it gives its terminal back and completes what it records. A qel
    // already gone before this was set is seen by the parent having changed.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
      qel::RaiseAsByDefault(SIGTERM);
      std::_Exit(128 + SIGTERM);
    }
    Exec(l, env);
  }
  if (pid < 0) {
    const int error = errno;
    afterwards();
    restore();
    std::fprintf(stderr, "qel: cannot start %s: %s\n", Printable(l.program).c_str(),
                 std::strerror(error));
    return W_EXITCODE(qel::kUnavailableCode, 0);
  }
  runningChild = pid;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_BLOCK, &all, nullptr);
  runningChild = 0;
  afterwards();
  restore();
  return status;
}

// A folder of qel's own, gone however qel ends. qel removes it once its program has ended;
// should qel be killed first (kill -9 runs none of qel's code), its keeper does: a small
// process in a session of its own, out of the terminal's reach, that waits on a pipe only qel
// holds open and removes the folder when the pipe closes, which the kernel does for a qel
// killed. Only a kill of the keeper as well can leave the folder.
class OwnFolder {
 public:
  explicit OwnFolder(std::string path) : path_(std::move(path)) { StartKeeper(); }
  ~OwnFolder() { Remove(); }
  OwnFolder(const OwnFolder&) = delete;
  OwnFolder& operator=(const OwnFolder&) = delete;

  const std::string& path() const { return path_; }
  // The folder removed, and its keeper let go.
  void Remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
    if (keeper_ < 0) return;
    ::close(keeper_);  // the keeper finds nothing left to remove, and ends
    keeper_ = -1;
    while (::waitpid(keeperPid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }

 private:
  void StartKeeper() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;  // no keeper: qel alone removes the folder
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      for (const int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU}) {
        ::signal(s, SIG_IGN);
      }
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // Nothing of qel's held open but the pipe's end it reads: no terminal, no other file.
      ::close_range(0, static_cast<unsigned>(ends[0]) - 1, 0);
      ::close_range(static_cast<unsigned>(ends[0]) + 1, ~0U, 0);
      if (::chdir("/") != 0) {
        // the folder is named from /: nothing depends on where the keeper stands
      }
      for (char byte = 0;;) {
        const ssize_t n = ::read(ends[0], &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR)) break;  // qel is gone, however it ended
      }
      std::error_code ec;
      std::filesystem::remove_all(path_, ec);
      ::_exit(0);
    }
    ::close(ends[0]);
    if (pid < 0) {
      ::close(ends[1]);
      return;
    }
    keeper_ = ends[1];
    keeperPid_ = pid;
  }

  std::string path_;
  int keeper_ = -1;  // the pipe's end qel holds
  pid_t keeperPid_ = -1;
};

// A folder of qel's own in which `file` stands for the effect's data file.
std::unique_ptr<OwnFolder> TextureFolder(const std::string& file, const Effect& e) {
  const char* tmp = std::getenv("TMPDIR");
  std::string made =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qel-texture-XXXXXX";
  if (::mkdtemp(made.data()) == nullptr) {
    std::fprintf(stderr, "qel: cannot make a folder for --texture: %s\n", std::strerror(errno));
    return nullptr;
  }
  // Named from inside it too (a relative TMPDIR).
  auto folder = std::make_unique<OwnFolder>(Absolute(made).value_or(made));
  const std::string target = Absolute(file).value_or(file);  // checked before the run
  const std::string link = folder->path() + "/" + std::string(e.dataFile);
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "qel: cannot set up --texture: %s\n", std::strerror(errno));
    return nullptr;
  }
  return folder;
}

// A file of one effect's own among several: all.gif -> all-flat.gif, notes -> notes-flat.
std::string EffectFile(const std::string& path, const std::string& tag) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= nameStart) return path + "-" + tag;
  return path.substr(0, dot) + "-" + tag + path.substr(dot);
}

// With several effects each gets outputs of its own, named after it, so that none is
// written over by the next: the recording and the text screen as EffectFile says, the
// capture a folder of its own inside the one named (c/flat/000001.png). An effect run twice
// is flat, then flat-2.
std::vector<std::map<std::string, std::string>> EffectEnvironments(
    const std::map<std::string, std::string>& env, const std::vector<Launch>& launches) {
  if (launches.size() == 1) return {env};
  std::vector<std::map<std::string, std::string>> envs;
  std::map<std::string, int> seen;
  for (const Launch& l : launches) {
    std::string tag(l.effect->name);
    if (const int n = ++seen[tag]; n > 1) tag += "-" + std::to_string(n);
    std::map<std::string, std::string> own = env;
    for (const qel::SettingId file : {qel::SettingId::kRecord, qel::SettingId::kText}) {
      auto it = own.find(std::string(qel::Row(file).variable));
      if (it != own.end() && !it->second.empty()) it->second = EffectFile(it->second, tag);
    }
    const std::string capture(qel::Row(qel::SettingId::kCapture).variable);
    if (auto it = own.find(capture); it != own.end() && !it->second.empty()) {
      ::mkdir(it->second.c_str(), 0777);  // the program makes only the last folder of a path
      it->second += "/" + tag;
    }
    envs.push_back(std::move(own));
  }
  return envs;
}

// Each step of a run returns the exit code that stops it, or nothing to go on.
using Stop = std::optional<int>;

// The effects named, "all" for the four in turn.
Stop ChooseEffects(const RunOptions& o, std::vector<const Effect*>& effects) {
  for (const std::string& name : o.effects) {
    if (name == "all") {
      for (const Effect& e : kEffects) effects.push_back(&e);
    } else if (const Effect* e = qel::FindEffect(name)) {
      effects.push_back(e);
    } else {
      return UsageError("no effect '" + name + "' (there are " + EffectNames() + ")", o.command);
    }
  }
  return std::nullopt;
}

// The programs' environment from the options, every setting checked as the programs would.
Stop CheckOptions(RunOptions& o, const std::vector<const Effect*>& effects,
                  std::map<std::string, std::string>& env) {
  // Two options of one variable (--frames and --seconds): one of them.
  const auto table = qel::SettingTable();
  for (auto row = table.begin(); row != table.end(); ++row) {
    for (auto other = row + 1; other != table.end(); ++other) {
      if (other->variable == row->variable && o.settings.contains(std::string(row->option)) &&
          o.settings.contains(std::string(other->option))) {
        return UsageError(std::string(row->option) + " and " + std::string(other->option) +
                              ": expected one of them, got both",
                          o.command);
      }
    }
  }
  if (auto error = CheckSettings(o, effects)) return UsageError(*error, o.command);
  try {
    env = ProgramEnvironment(o);
  } catch (const std::runtime_error& e) {
    return UsageError(e.what(), o.command);
  }
  for (const auto& [option, value] : {std::pair{"--data", &o.data}, {"--texture", &o.texture}}) {
    if (!value->empty() && !Absolute(*value))
      return UsageError(NoCurrentFolder(option, *value), o.command);
  }
  struct stat st {};
  const bool dataThere = !o.data.empty() && ::stat(o.data.c_str(), &st) == 0;
  if (!o.data.empty() && !dataThere && errno == ENOENT) {
    std::fprintf(stderr, "qel: --data: there is no folder %s\n", Printable(o.data).c_str());
    return qel::kNoInputCode;
  }
  if (!o.data.empty() && (!dataThere || !S_ISDIR(st.st_mode))) {
    return UsageError("--data: expected a folder, got '" + o.data + "'", o.command);
  }
  return std::nullopt;
}

// --texture: one effect that reads a data file, and a file that is not a picture yet.
Stop CheckTexture(const RunOptions& o, const std::vector<const Effect*>& effects) {
  if (o.texture.empty()) return std::nullopt;
  if (effects.size() != 1 || effects[0]->dataFile.empty()) {
    return UsageError(
        "--texture: expected one effect that reads a data file (flat, zoom or goldbob)", o.command);
  }
  struct stat st {};
  const bool there = ::stat(o.texture.c_str(), &st) == 0;
  if (!there && errno == ENOENT) {
    std::fprintf(stderr, "qel: --texture: there is no file %s\n", Printable(o.texture).c_str());
    return qel::kNoInputCode;
  }
  if (!there || !S_ISREG(st.st_mode)) {
    return UsageError("--texture: expected a palette image file, got '" + o.texture + "'",
                      o.command);
  }
  std::ifstream in(o.texture, std::ios::binary);
  char start[4] = {};
  in.read(start, sizeof start);
  if (std::memcmp(start, "\x89PNG", 4) == 0) {
    return UsageError("--texture: " + o.texture + " is a PNG picture; qel import " + o.texture +
                          " OUT --for " + std::string(effects[0]->name) + " makes it a data file",
                      o.command);
  }
  const long long side = effects[0]->pictureSide, complete = qel::kPixelsOffset + side * side;
  if (st.st_size < complete) {
    std::fprintf(stderr, "qel: note: %s is %lld bytes; a picture for %s takes %lld\n",
                 Printable(o.texture).c_str(), static_cast<long long>(st.st_size),
                 std::string(effects[0]->name).c_str(), complete);
  }
  return std::nullopt;
}

// Each effect's program and the folder it starts in, every one found before any runs.
Stop PlanLaunches(const RunOptions& o, const std::vector<const Effect*>& effects,
                  std::vector<Launch>& launches) {
  const qel::Layout layout = qel::LayoutOf(qel::ExecutableFolder());
  const std::string here = qel::CurrentFolder();
  for (const Effect* e : effects) {
    Launch l{e, layout.programs + "/" + std::string(e->name), here, ""};
    // shadebob reads no file and runs where qel was started; a texture's folder is made when
    // its turn comes, so that an earlier stop leaves none behind.
    if (!e->dataFile.empty() && o.texture.empty()) {
      if (!o.data.empty()) {
        l.folder = Absolute(o.data).value_or(o.data);  // checked before the run
      } else if (HoldsFile(here, e->dataFile)) {
        l.folder = here;
      } else if (HoldsFile(layout.data, e->dataFile)) {
        l.folder = layout.data;
      } else {
        std::fprintf(stderr,
                     "qel: %s reads %s, and neither the current folder nor %s holds it; qel data "
                     "DIR writes the data files, --data DIR says where they are\n",
                     std::string(e->name).c_str(), std::string(e->dataFile).c_str(),
                     Printable(layout.data).c_str());
        return qel::kNoInputCode;
      }
    }
    if (::access(l.program.c_str(), X_OK) != 0) {
      const int error = errno;
      std::fprintf(stderr, "qel: cannot run %s: %s\n", Printable(l.program).c_str(),
                   std::strerror(error));
      return qel::kUnavailableCode;
    }
    launches.push_back(l);
  }
  return std::nullopt;
}

// The file through which the effects of a show hand the window on (fullscreen, its size and
// place), each reading what the one before left: made and unlinked at once, and handed down
// open, so that it goes with the last process that holds it however the show ends (qel runs
// the last effect in its own place, and so could not remove a named file after it). A child
// cannot set its parent's environment, hence a file. -1 when none can be made: the effects
// then open as the settings say.
int HandOnFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string name =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qel-window-XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// The effects in turn, each after its line; the last in qel's place unless a texture's folder
// must go after it. One that does not end with 0 ends qel as it ended.
int RunInTurn(const RunOptions& o, std::vector<Launch>& launches,
              const std::map<std::string, std::string>& env) {
  std::vector<std::map<std::string, std::string>> envs = EffectEnvironments(env, launches);
  if (launches.size() > 1) {
    if (const int fd = HandOnFile(); fd >= 0) {
      for (auto& own : envs)
        own[std::string(qel::Row(qel::SettingId::kWindowState).variable)] = std::to_string(fd);
    }
  }
  for (size_t i = 0; i < launches.size(); ++i) {
    Launch& l = launches[i];
    std::vector<std::string> environment;
    for (const auto& [k, v] : envs[i]) environment.push_back(k + "=" + v);
    std::unique_ptr<OwnFolder> folder;
    if (!o.texture.empty()) {
      folder = TextureFolder(o.texture, *l.effect);
      if (!folder) return qel::kUnavailableCode;
      l.folder = folder->path();
    }
    if (!o.quiet) std::printf("%s\n", EffectLine(*l.effect).c_str());
    std::fflush(stdout);
    if (i + 1 == launches.size() && folder == nullptr) Exec(l, environment);
    const int status = RunAndWait(l, environment, [&folder] {
      if (folder != nullptr) folder->Remove();
    });
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) EndAsChild(status);
  }
  return 0;
}

int Run(RunOptions& o) {
  std::vector<const Effect*> effects;
  std::map<std::string, std::string> env;
  std::vector<Launch> launches;
  if (Stop stop = ChooseEffects(o, effects)) return *stop;
  if (Stop stop = CheckOptions(o, effects, env)) return *stop;
  if (Stop stop = CheckTexture(o, effects)) return *stop;
  if (Stop stop = PlanLaunches(o, effects, launches)) return *stop;
  return RunInTurn(o, launches, env);
}

// ---- open

// The parameters a link may carry that only the page has a use for: for its own tests.
constexpr std::string_view kPageOnly[] = {"data", "hash"};

// The page's words for a keyboard test a link holds at: a whole number, 0 for none.
std::optional<uint32_t> HoldTest(const std::string& value) {
  uint32_t test = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), test);
  if (value.empty() || error != std::errc{} || end != value.data() + value.size()) {
    return std::nullopt;
  }
  return test;
}

// What the link describes, as run's options: its effect, each of its settings (an option given
// beside it wins), and the test it holds at, as a pause there.
Stop FromLink(const std::string& link, RunOptions& o) {
  const auto parameters = qel::LinkParameters(link);
  if (!parameters) {
    return UsageError("LINK: expected a link to a run on the page, as " +
                          std::string(qel::kDefaultPage) + "?effect=flat&seed=3, got " +
                          qel::Quoted(link),
                      "open");
  }
  // The first of a name counts, as on the page.
  std::map<std::string, std::string> given;
  std::vector<std::string> names;
  for (const auto& [name, value] : *parameters) {
    if (given.emplace(name, value).second) names.push_back(name);
  }
  std::vector<std::string> known{"effect"};
  for (const qel::SettingRow& row : qel::SettingTable()) {
    if (!row.parameter.empty()) known.emplace_back(row.parameter);
  }
  known.emplace_back(qel::kAtParameter);
  known.emplace_back(qel::kPauseParameter);
  for (const std::string& name : names) {
    const std::string& value = given[name];
    if (std::find(std::begin(kPageOnly), std::end(kPageOnly), name) != std::end(kPageOnly)) {
      std::fprintf(stderr, "qel: note: the link's %s=%s is the page's own; left out\n",
                   Printable(name).c_str(), Printable(value).c_str());
    } else if (std::find(known.begin(), known.end(), name) == known.end()) {
      return UsageError("the link's " + qel::Quoted(name) + " is none of the page's parameters (" +
                            qel::Listed(known, " and ") + ")",
                        "open");
    } else if (value.find('\0') != std::string::npos) {
      return UsageError(
          "the link's " + name + ": a value cannot hold a NUL byte, got " + qel::Quoted(value),
          "open");
    }
  }
  const std::string effect =
      given.contains("effect") ? given["effect"] : std::string(kEffects[0].name);
  if (qel::FindEffect(effect) == nullptr) {
    std::vector<std::string> effects;
    for (const Effect& e : kEffects) effects.emplace_back(e.name);
    return UsageError("the link's effect: expected " + qel::Listed(effects, " or ") + ", got " +
                          qel::Quoted(effect),
                      "open");
  }
  o.effects = {effect};
  // Its settings read as the page reads them, so that a bad one is named as the page names it.
  try {
    qel::ReadSettingsFrom([&](const qel::SettingRow& row) -> std::optional<std::string_view> {
      if (row.parameter.empty() || !given.contains(std::string(row.parameter))) return std::nullopt;
      return given[std::string(row.parameter)];
    });
  } catch (const qel::SettingError& e) {
    return UsageError("the link's " + e.Message(qel::Audience::kPage), "open");
  }
  for (const qel::SettingRow& row : qel::SettingTable()) {
    const std::string parameter(row.parameter);
    if (parameter.empty() || !given.contains(parameter)) continue;
    o.settings.emplace(std::string(row.option), given[parameter]);  // an option given wins
  }
  // A link from a page elsewhere: the links this run makes lead there too.
  const std::string page = link.substr(0, link.find('?'));
  if (page.find("://") != std::string::npos) {
    qel::Settings read;
    try {
      qel::Row(qel::SettingId::kPage).read(qel::Row(qel::SettingId::kPage), page, read);
      o.settings.emplace(std::string(qel::NameOf(qel::SettingId::kPage, qel::Audience::kCommand)),
                         page);
    } catch (const qel::SettingError&) {
      // Not an address qel would make a link to (a file:// page): the default stands.
    }
  }
  // Held at N as the page holds it: at=N, else pause=N.
  for (const std::string_view name : {qel::kAtParameter, qel::kPauseParameter}) {
    const auto it = given.find(std::string(name));
    if (it == given.end()) continue;
    const std::optional<uint32_t> test = HoldTest(it->second);
    if (!test) {
      return UsageError("the link's " + std::string(name) +
                            ": expected a keyboard test from 1, got " + qel::Quoted(it->second),
                        "open");
    }
    if (*test == 0) continue;
    const std::string keys(qel::NameOf(qel::SettingId::kKeys, qel::Audience::kCommand));
    const std::string host(qel::NameOf(qel::SettingId::kHost, qel::Audience::kCommand));
    const char* hostVariable =
        std::getenv(std::string(qel::Row(qel::SettingId::kHost).variable).c_str());
    const std::string hostGiven = o.settings.contains(host) ? o.settings[host]
                                  : hostVariable != nullptr ? hostVariable
                                                            : "";
    if (hostGiven == "headless") {
      return UsageError("the link holds the run at " + std::to_string(*test) + " (" +
                            std::string(name) + "=" + std::to_string(*test) +
                            "), and nothing lets a headless run go on from there; open it in a "
                            "window or the terminal",
                        "open");
    }
    // at=N is --at N: reached unseen, as the page reaches it; an --at given wins.
    if (name == qel::kAtParameter) {
      o.settings.emplace(std::string(qel::NameOf(qel::SettingId::kAt, qel::Audience::kCommand)),
                         std::to_string(*test));
      break;
    }
    // pause=N, reached at the pace: beside the keys given, as an option, by the link or by the
    // variable.
    const char* keysVariable =
        std::getenv(std::string(qel::Row(qel::SettingId::kKeys).variable).c_str());
    if (!o.settings.contains(keys) && keysVariable != nullptr) o.settings[keys] = keysVariable;
    std::string& scripted = o.settings[keys];
    scripted += (scripted.empty() ? "" : ",") + ("pause@" + std::to_string(*test));
    break;
  }
  return std::nullopt;
}

// ---- data and import

int Data(const std::string& dir, bool preview) {
  const std::string program = qel::LayoutOf(qel::ExecutableFolder()).programs + "/qel_data";
  std::vector<std::string> argv{program};
  if (preview) argv.emplace_back("--preview");
  if (!dir.empty()) {
    // A folder that is not there yet is made, as for --capture.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
      const int error = errno;
      std::fprintf(stderr, "qel: cannot make the folder %s: %s\n", Printable(dir).c_str(),
                   std::strerror(error));
      return qel::kWriteErrorCode;
    }
    argv.push_back(dir);
  }
  std::fflush(nullptr);
  ::execv(program.c_str(), Pointers(argv).data());
  const int error = errno;
  std::fprintf(stderr, "qel: cannot run %s: %s\n", Printable(program).c_str(),
               std::strerror(error));
  return qel::kUnavailableCode;
}

// The moments of the effect that a preview shows: keyboard tests a little over a second apart
// at the VGA's 70 a second, enough for flat's plane to swing and zoom's tile to grow.
constexpr int kPreviewTests[] = {40, 120, 200, 280};

// What effect `e` shows with the data file `texture`, into the PNG `png`: the effect run
// headless, unpaced and with a fixed seed in a folder of qel's own, its frames captured there.
int WritePreview(const Effect& e, const std::string& texture, const std::string& png) {
  const std::unique_ptr<OwnFolder> own = TextureFolder(texture, e);
  if (own == nullptr) return qel::kUnavailableCode;
  const std::string* folder = &own->path();
  std::vector<std::string> env;
  for (char** v = environ; *v != nullptr; ++v) {
    if (!qel::IsSettingEntry(*v)) env.emplace_back(*v);
  }
  const int last = kPreviewTests[std::size(kPreviewTests) - 1];
  auto given = [](qel::SettingId id, const std::string& value) {
    return qel::Given(id, qel::Audience::kEnvironment, value);
  };
  env.insert(env.end(), {given(qel::SettingId::kHost, "headless"), given(qel::SettingId::kFps, "0"),
                         given(qel::SettingId::kSeed, "1"),
                         given(qel::SettingId::kCapture, *folder + "/frames"),
                         given(qel::SettingId::kKeys, "esc@" + std::to_string(last + 1))});
  const auto [variable, value] = qel::AudienceEntry(qel::Audience::kCommand);
  env.push_back(variable + "=" + value);
  // What the program says (where it saved its frames) is of qel's own folder, which is gone
  // by the time the user reads it: shown only should the program fail.
  const Launch l{&e, qel::LayoutOf(qel::ExecutableFolder()).programs + "/" + std::string(e.name),
                 *folder, *folder + "/errors"};
  const int status = RunAndWait(l, env, [] {});
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream said(l.errors);
    for (std::string line; std::getline(said, line);) {
      std::fprintf(stderr, "%s\n", Printable(line).c_str());
    }
    std::fprintf(stderr, "qel: --preview: %s ended with %d before its frames were drawn\n",
                 std::string(e.name).c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return qel::kUnavailableCode;
  }
  std::vector<std::string> frames;
  for (int test : kPreviewTests) {
    char name[32];
    std::snprintf(name, sizeof name, "/frames/%06d.png", test);
    frames.push_back(*folder + name);
  }
  try {
    WritePreviewStrip(frames, png);
  } catch (const ImportError& error) {
    std::fprintf(stderr, "qel: %s\n", Printable(error.what()).c_str());
    return qel::kWriteErrorCode;
  }
  std::printf("%s: what %s shows with %s, four moments a little over a second apart, at 4:3\n",
              Printable(png).c_str(), std::string(e.name).c_str(), Printable(texture).c_str());
  return 0;
}

int Import(const std::string& picture, const std::string& out, const std::string& effectName,
           const std::optional<std::string>& background, const std::string& preview) {
  const Effect* e = qel::FindEffect(effectName);
  if (e == nullptr || e->pictureSide == 0) {
    return UsageError("--for: expected flat, zoom or goldbob, got '" + effectName + "'", "import");
  }
  ImportRequest request;
  request.side = e->pictureSide;
  request.transparentZero = e->name == "goldbob";
  if (background) {
    auto colour = ParseColour(*background);
    if (!colour) {
      return UsageError("--background: expected a colour RRGGBB or #RRGGBB in hexadecimal, got '" +
                            *background + "'",
                        "import");
    }
    request.background = *colour;
  }
  if (!preview.empty()) {
    try {
      qel::CheckOutputFile("--preview", preview);
    } catch (const qel::SettingError& error) {
      return UsageError(error.what(), "import");
    }
  }
  struct stat st {};
  if (::stat(picture.c_str(), &st) != 0 && errno == ENOENT) {
    std::fprintf(stderr, "qel: there is no file %s\n", Printable(picture).c_str());
    return qel::kNoInputCode;
  }
  // OUT is checked before the picture is read, as the programs check their outputs: it must
  // be a file (or nothing yet) in a folder that takes one, and not the picture itself.
  try {
    qel::CheckOutputFile("OUT", out);
  } catch (const qel::SettingError& error) {
    return UsageError(error.what(), "import");
  }
  // Each output a file of its own: neither the picture, nor the preview OUT.
  const struct {
    const char* name;
    const std::string& path;
    const std::string& other;
    const char* what;
  } apart[] = {{"OUT", out, picture, "the picture itself"},
               {"--preview", preview, picture, "the picture itself"},
               {"--preview", preview, out, "OUT itself"}};
  for (const auto& a : apart) {
    if (!a.path.empty() && qel::SameFile(a.path, a.other)) {
      return UsageError(std::string(a.name) + ": " + qel::Quoted(a.path) + " is " + a.what +
                            "; name another file",
                        "import");
    }
  }
  qel::IgnoreFileSizeSignal();  // a write past the file size limit fails as a write
  PaletteImage image;
  try {
    image = ImportPicture(picture, request);
  } catch (const ImportError& error) {
    std::fprintf(stderr, "qel: %s\n", Printable(error.what()).c_str());
    return qel::kPictureErrorCode;
  }
  try {
    WritePaletteImage(out, image);
  } catch (const ImportError& error) {
    std::fprintf(stderr, "qel: %s\n", Printable(error.what()).c_str());
    return qel::kWriteErrorCode;
  }
  const std::string shown = Printable(out);
  std::printf("%s: %dx%d, %d %s, for %s; qel run %s --texture %s runs it\n", shown.c_str(),
              image.side, image.side, image.colours, image.colours == 1 ? "colour" : "colours",
              effectName.c_str(), effectName.c_str(), shown.c_str());
  return preview.empty() ? 0 : WritePreview(*e, out, preview);
}

// What a setting's value is, by the name the help gives it: "a number" for N.
std::string KindOfValue(const qel::SettingRow& row) {
  for (std::string_view number : {"N", "S", "BYTES", "Q"}) {
    if (row.value == number) return "a number";
  }
  if (row.value == "FILE") return "a file name";
  if (row.value == "DIR") return "a folder";
  return "a value";
}

// That `option` was given no value (none before `next`, when it stands before another
// option): "--fps needs a number: frames per second from 0 (unpaced) to 1000", a setting's
// value as the table accepts it; "--for needs EFFECT" for another.
std::string NeedsValue(const CLI::Option& option, const std::string& next = "") {
  const std::string before = next.empty() ? "" : " before " + next;
  for (const qel::SettingRow& row : qel::SettingTable()) {
    if (!row.option.empty() && option.check_name(std::string(row.option))) {
      return option.get_name() + " needs " + KindOfValue(row) + before + ": " + qel::Accepts(row);
    }
  }
  return option.get_name() + " needs " + option.get_type_name() + before;
}

// A value the parser took that the user did not mean as one, or an option given twice: the
// message, or nothing. "--frames --fps 35" gives --frames the value --fps (the parser takes
// the next word whatever it is), and would make 35 an effect.
std::optional<std::string> MisgivenOption(const CLI::App& command) {
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional() || option->get_expected_max() == 0 || option->count() == 0) {
      continue;  // a flag given twice is still set
    }
    const std::vector<std::string>& given = option->results();
    for (const std::string& value : given) {
      const bool anOption =
          command.get_option_no_throw(value) != nullptr || value == "-h" || value == "--help";
      if (value.starts_with("-") && anOption) {
        return NeedsValue(*option, value);
      }
    }
    if (given.size() > 1) {
      std::string values;
      for (const std::string& value : given)
        values += (values.empty() ? "" : ", ") + qel::Quoted(value);
      return option->get_name() + " is given " + std::to_string(given.size()) + " times (" +
             values + "); give it once";
    }
  }
  return std::nullopt;
}

// The parser's errors in qel's words: the option or argument named, and what it expects.
std::string ParseErrorMessage(const CLI::ParseError& e, const CLI::App& app,
                              const CLI::App& command) {
  std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    const std::vector<std::string> extra = app.remaining(true);
    const std::string first = extra.empty() ? what : extra.front();
    if (first.starts_with("-")) {
      return "unknown option '" + first + "' for " + command.get_name() + " (qel help " +
             command.get_name() + " lists its options)";
    }
    return "one argument too many: '" + first + "'";
  }
  // A flag given a value it cannot take: "Could not convert: --fullscreen = maybe".
  if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
    const size_t colon = what.find(": "), equals = what.find(" = ");
    if (colon != std::string::npos && equals != std::string::npos && equals > colon) {
      const std::string flag = what.substr(colon + 2, equals - colon - 2);
      if (command.get_option_no_throw(flag) != nullptr) {
        return flag + ": expected on or off, or nothing, got " +
               qel::Quoted(what.substr(equals + 3));
      }
    }
  }
  // The other messages start with the name: "--fps: 1 required N missing", "OUT is required".
  const std::string name = what.substr(0, std::min(what.find(':'), what.find(" is required")));
  const CLI::Option* option = command.get_option_no_throw(name);
  if (option == nullptr) return what;
  const std::string expects = option->get_type_name();
  if (option->get_positional()) {
    if (name == "EFFECT") return "no EFFECT given: expected " + EffectNames();
    return "no " + name + " given";
  }
  if (option->get_type_size() == 0) return name + ": takes no value";
  if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr)
    return name + " " + expects + " is needed";
  return NeedsValue(*option);
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Nothing to run is a usage error; the whole help is one option away.
  if (args.empty()) {
    std::cerr << ShortUsage();
    return qel::kSettingErrorCode;
  }
  // "qel flat" is "qel run flat".
  if (!args.empty() && (args[0] == "all" || qel::FindEffect(args[0]) != nullptr)) {
    args.insert(args.begin(), "run");
  }

  CLI::App app{"qel", "qel"};
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "qel " QEL_VERSION, "qel's version");
  // An option given twice is taken in, then refused in qel's words (MisgivenOption).
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  RunOptions run;
  std::map<std::string, std::string> values;
  std::map<std::string, bool> flags;  // the options of a flag's row: given, the variable is on
  // run's options, and open's: one a setting of the table, then qel's own.
  auto addRunOptions = [&](CLI::App* command) {
    for (const qel::SettingRow& row : qel::SettingTable()) {
      if (row.option.empty()) continue;  // qel's own, for the programs it starts
      const std::string option(row.option);
      std::string meaning(row.meaning);
      if (!row.byDefault.empty()) meaning += " (default: " + std::string(row.byDefault) + ")";
      const std::string described = meaning + " (" + std::string(row.variable) + ")";
      if (row.flag) {
        flags[option] = false;
        command->add_flag(option, flags[option], described);
      } else {
        command->add_option(option, values[option], described)->type_name(std::string(row.value));
      }
    }
    command->add_option("--data", run.data, "the folder with the data files")->type_name("DIR");
    command
        ->add_option("--texture", run.texture,
                     "a palette image file of your own in place of the effect's (flat, zoom "
                     "or goldbob; qel import makes one)")
        ->type_name("FILE");
    command->add_flag("-q,--quiet", run.quiet, "no line before each effect");
  };
  // The settings given as options to `command`, as the variables will take them.
  auto takeRunOptions = [&](const CLI::App* command) {
    for (const qel::SettingRow& row : qel::SettingTable()) {
      const std::string option(row.option);
      if (option.empty() || command->count(option) == 0) continue;
      run.settings[option] = !row.flag ? values[option] : flags[option] ? "on" : "off";
    }
  };
  CLI::App* runCommand = app.add_subcommand(
      "run",
      "runs the effects in turn, each after a line naming it and the key that ends it; "
      "qel EFFECT... is the same");
  runCommand->add_option("EFFECT", run.effects)->required();
  addRunOptions(runCommand);

  std::string link;
  CLI::App* openCommand = app.add_subcommand(
      "open",
      "runs what a link to the page describes: its effect, seed and keys, held where it is");
  openCommand->add_option("LINK", link)->required();
  addRunOptions(openCommand);

  std::string picture, out, forEffect, previewOut;
  std::optional<std::string> background;
  CLI::App* importCommand = app.add_subcommand(
      "import",
      "makes the picture PICTURE (PNG, JPEG, WebP, BMP or GIF) into OUT, a data file "
      "for flat, zoom or goldbob");
  importCommand->add_option("PICTURE", picture)->required();
  importCommand->add_option("OUT", out)->required();
  importCommand
      ->add_option("--for", forEffect,
                   "the effect the picture is for: flat, zoom (128x128) "
                   "or goldbob (32x32, alpha below one half see-through)")
      ->type_name("EFFECT")
      ->required();
  importCommand
      ->add_option("--background", background,
                   "goldbob's background, colour 0 (default 000000); what see-through parts "
                   "show in flat and zoom (quote #RRGGBB in a shell)")
      ->type_name("RRGGBB");
  importCommand
      ->add_option("--preview", previewOut,
                   "also a picture of what the effect shows with OUT: four moments side "
                   "by side, at 4:3")
      ->type_name("PNG");

  std::string dataDir;
  bool preview = false;
  CLI::App* dataCommand = app.add_subcommand(
      "data", "writes qel's own data files into DIR (default: the current folder)");
  dataCommand->add_option("DIR", dataDir);
  dataCommand->add_flag("--preview", preview,
                        "also a PNG of each data file, the textures tiled 2x2");

  std::string helpFor;
  CLI::App* helpCommand = app.add_subcommand("help", "this help, or a command's own page");
  helpCommand->add_option("COMMAND", helpFor);

  // The hidden forms the build makes the man page with: the help without the sections that
  // the man page has as its own, and those sections.
  if (args == std::vector<std::string>{"--help-for-man"}) {
    std::cout << OverviewHelp(app, false);
    return 0;
  }
  if (args == std::vector<std::string>{"--man-sections"}) {
    std::cout << ManSections();
    return 0;
  }

  app.require_subcommand(0, 1);
  const std::vector<CLI::App*> commands = app.get_subcommands({});
  auto commandGiven = [&]() -> CLI::App* {
    for (CLI::App* c : commands) {
      if (c->parsed()) return c;
    }
    return nullptr;
  };
  try {
    std::vector<const char*> line{"qel"};
    for (const std::string& a : args) line.push_back(a.c_str());
    app.parse(static_cast<int>(line.size()), line.data());
  } catch (const CLI::CallForHelp&) {
    CLI::App* c = commandGiven();
    std::cout << (c != nullptr && c != helpCommand ? CommandHelp(*c) : OverviewHelp(app));
    return 0;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    CLI::App* c = commandGiven();
    if (c == nullptr && !args.empty()) {
      if (args[0].starts_with("-")) {
        return UsageError("unknown option '" + args[0] +
                              "' (the options of run, import and data "
                              "follow the command, as in qel flat --fps 35)",
                          "");
      }
      return UsageError("no command or effect '" + args[0] +
                            "' (commands: run, open, import, data, "
                            "help; effects: " +
                            EffectNames() + ")",
                        "");
    }
    if (c == nullptr) c = runCommand;
    return UsageError(ParseErrorMessage(e, app, *c), c->get_name());
  }
  if (CLI::App* c = commandGiven(); c != nullptr) {
    if (auto misgiven = MisgivenOption(*c)) return UsageError(*misgiven, c->get_name());
  }
  if (runCommand->parsed()) {
    takeRunOptions(runCommand);
    return Run(run);
  }
  if (openCommand->parsed()) {
    takeRunOptions(openCommand);
    run.command = "open";
    if (Stop stop = FromLink(link, run)) return *stop;
    return Run(run);
  }
  if (importCommand->parsed()) return Import(picture, out, forEffect, background, previewOut);
  if (dataCommand->parsed()) return Data(dataDir, preview);
  if (helpCommand->parsed() && !helpFor.empty()) {
    // qel help flat is run's page, as qel flat is qel run flat.
    const std::string name =
        helpFor == "all" || qel::FindEffect(helpFor) != nullptr ? "run" : helpFor;
    for (CLI::App* c : commands) {
      if (c->get_name() == name) {
        std::cout << CommandHelp(*c);
        return 0;
      }
    }
    return UsageError("no command '" + helpFor + "' (commands: run, open, import, data, help)",
                      "help");
  }
  std::cout << OverviewHelp(app);
  return 0;
}

}  // namespace
}  // namespace qel_cmd

int main(int argc, char** argv) {
  qel::HoldStandardDescriptors();
  const int code = qel_cmd::Main(argc, argv);
  // What was printed (the help, the version, a file's line) must have reached standard output.
  if (const int error = qel::FlushStandardOutput()) {
    std::fprintf(stderr, "qel: cannot write to standard output: %s\n", std::strerror(error));
    return code != 0 ? code : qel::kWriteErrorCode;
  }
  return code;
}
