// The qel command: over stand-ins for the programs that write down how they were started
// (their settings, folder, process), and over the real programs as a user runs them; and the
// programs' own messages that point a user on.
#include <gtest/gtest.h>
#include <png.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qel/import.h"
#include "settings/effects.h"
#include "settings/host_keys.h"
#include "settings/layout.h"
#include "tests/support/record_support.h"
#include "tests/support/support.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

std::string BinDir() { return ExecutableFolder(); }  // the tests stand beside the programs

std::string Canonical(const std::string& path) { return fs::weakly_canonical(path).string(); }

// One start of a stand-in program, as it wrote it down.
struct Started {
  std::string name;
  std::string pid, parent;
  std::string folder;
  std::map<std::string, std::string> settings;  // the QEL_ variables
  std::map<std::string, std::string> links;     // symbolic links in its folder -> targets
  std::string window;                           // the file its QEL_WINDOW descriptor holds open
};

// Each stand-in writes its start into $QEL_FAKE_LOG, then ends as FAKE_EXIT_<name> or
// FAKE_SIGNAL_<name> says; with FAKE_WAIT_<name> it waits for a signal, taking SIGINT as the
// programs' window host does (exit 255).
constexpr const char* kStandIn = R"sh(#!/bin/sh
name=${0##*/}
{
  echo "start $name $$ $PPID"
  echo "cwd $(pwd -P)"
  env | grep '^QEL_' | grep -v '^QEL_FAKE' | sort | sed 's/^/set /'
  for f in * .*; do [ -L "$f" ] && echo "link $f $(readlink "$f")"; done
  [ -n "${QEL_WINDOW:-}" ] && echo "window $(readlink "/proc/$$/fd/$QEL_WINDOW")"
  echo "end"
} >> "$QEL_FAKE_LOG"
eval "wait_for=\${FAKE_WAIT_$name:-}"
if [ -n "$wait_for" ]; then
  trap 'echo "int $name" >> "$QEL_FAKE_LOG"; exit 255' INT
  echo "waiting $name" >> "$QEL_FAKE_LOG"
  while :; do sleep 0.05; done
fi
eval "sig=\${FAKE_SIGNAL_$name:-}"
[ -n "$sig" ] && kill -s "$sig" $$
eval "exit \${FAKE_EXIT_$name:-0}"
)sh";

// A build tree of qel's own: a copy of qel beside the stand-ins and the data files, and
// another folder to start it in.
class QelCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(BinDir() + "/qel", tree / "qel");
    fs::permissions(tree / "qel", fs::perms::owner_all);
    for (const Effect& e : kEffects) {
      const std::string program = tree / std::string(e.name);
      std::ofstream(program) << kStandIn;
      fs::permissions(program, fs::perms::owner_all);
      if (!e.dataFile.empty()) std::ofstream(tree / std::string(e.dataFile)) << "data";
    }
  }

  ProgramRun Qel(const std::vector<std::string>& args,
                 std::map<std::string, std::string> env = {}) {
    env["QEL_FAKE_LOG"] = log;
    return RunProgramBinary(tree / "qel", env, work.path(), args);
  }

  std::vector<Started> Log() const {
    std::vector<Started> starts;
    std::istringstream in(ReadFile(log));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string kind;
      words >> kind;
      if (kind == "start") {
        starts.emplace_back();
        words >> starts.back().name >> starts.back().pid >> starts.back().parent;
      } else if (starts.empty()) {
        continue;
      } else if (kind == "cwd") {
        starts.back().folder = line.substr(4);
      } else if (kind == "set") {
        const std::string setting = line.substr(4);
        const auto eq = setting.find('=');
        starts.back().settings[setting.substr(0, eq)] = setting.substr(eq + 1);
      } else if (kind == "window") {
        starts.back().window = line.substr(7);
      } else if (kind == "link") {
        std::string name, target;
        words >> name >> target;
        starts.back().links[name] = target;
      }
    }
    return starts;
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Started& s : Log()) names.push_back(s.name);
    return names;
  }

  TempDir tree, work, logs;
  std::string log = logs / "log";
};

// "flat: a mirrored texture plane swinging. Esc ends it."
std::string LineOf(std::string_view name) {
  const Effect* e = FindEffect(name);
  std::string ends(e->endedBy);
  ends[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ends[0])));
  return std::string(name) + ": " + std::string(e->shows) + ". " + ends + " ends it.\n";
}

TEST_F(QelCommand, EveryOptionSetsItsVariable) {
  const struct {
    const char* option;
    const char* value;
    const char* variable;
    std::string expected;
  } cases[] = {
      {"--host", "headless", "QEL_HOST", "headless"},
      {"--fps", "35", "QEL_FPS", "35"},
      {"--seed", "18446744073709551615", "QEL_SEED", "18446744073709551615"},
      {"--keys", "esc@3,key@5,resume@500", "QEL_KEYS", "esc@3,key@5,resume@500"},
      {"--capture", "frames", "QEL_CAPTURE", Canonical(work / "frames")},
      {"--record", "sub/run.gif", "QEL_RECORD", Canonical(work / "sub/run.gif")},
      {"--shots", "/somewhere/shots", "QEL_SHOTS", "/somewhere/shots"},
      {"--text", "text.txt", "QEL_TEXT", Canonical(work / "text.txt")},
      {"--heap", "300000", "QEL_HEAP", "300000"},
      {"--terminal-image", "sixel", "QEL_TERMINAL_IMAGE", "sixel"},
      {"--to", "700", "QEL_LENGTH", "700"},
      {"--from", "300", "QEL_FROM", "300"},
      {"--at", "500", "QEL_AT", "500"},
      {"--fullscreen", nullptr, "QEL_FULLSCREEN", "on"},  // a flag: no value
  };
  std::vector<std::string> args{"run", "shadebob"};
  for (const auto& c : cases) {
    args.emplace_back(c.option);
    if (c.value != nullptr) args.emplace_back(c.value);
  }
  ProgramRun run = Qel(args);
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<Started> starts = Log();
  ASSERT_EQ(starts.size(), 1U);
  for (const auto& c : cases) {
    EXPECT_EQ(starts[0].settings[c.variable], c.expected) << c.option;
  }
  // The programs started name the settings by these options in what they say.
  EXPECT_EQ(starts[0].settings["QEL_NAMES"], "options");
  EXPECT_EQ(starts[0].settings.size(), std::size(cases) + 1) << "nothing else is set";
  EXPECT_EQ(run.out, LineOf("shadebob"));
}

TEST_F(QelCommand, SettingsFromTheEnvironmentPassAndOptionsWin) {
  ProgramRun run = Qel({"shadebob", "--seed", "5"},
                       {{"QEL_SEED", "4"}, {"QEL_FPS", "20"}, {"QEL_TEXT", "screen.txt"}});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<Started> starts = Log();
  ASSERT_EQ(starts.size(), 1U);
  EXPECT_EQ(starts[0].settings["QEL_SEED"], "5");
  EXPECT_EQ(starts[0].settings["QEL_FPS"], "20");
  EXPECT_EQ(starts[0].settings["QEL_TEXT"], Canonical(work / "screen.txt"))
      << "a path is taken from where qel was started";
}

TEST_F(QelCommand, AllRunsTheFourInTurnAndExecsTheLast) {
  ProgramRun run = Qel({"run", "all"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"shadebob", "goldbob", "flat", "zoom"}));
  EXPECT_EQ(run.out, LineOf("shadebob") + LineOf("goldbob") + LineOf("flat") + LineOf("zoom"));
  std::vector<Started> starts = Log();
  ASSERT_EQ(starts.size(), 4U);
  const std::string qel = starts[0].parent;
  EXPECT_EQ(starts[1].parent, qel);
  EXPECT_EQ(starts[2].parent, qel);
  EXPECT_EQ(starts[3].pid, qel) << "the last program takes qel's place";
  // One file, with no name, open in each to hand the window on from one to the next.
  for (const Started& start : starts) {
    EXPECT_EQ(start.settings.at("QEL_WINDOW"), starts[0].settings.at("QEL_WINDOW"));
    EXPECT_TRUE(start.window.starts_with("/") && start.window.ends_with(" (deleted)"))
        << start.name << ": " << start.window;
  }

  // The short form, and quiet.
  std::filesystem::remove(log);
  run = Qel({"zoom", "flat", "-q"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"zoom", "flat"}));
  EXPECT_EQ(run.out, "");
  // One effect has no other to hand the window to.
  std::filesystem::remove(log);
  run = Qel({"zoom"});
  EXPECT_FALSE(Log().at(0).settings.contains("QEL_WINDOW"));
}

TEST_F(QelCommand, SeveralEffectsEachWriteOutputsOfTheirOwn) {
  ProgramRun run = Qel({"flat", "zoom", "flat", "--record", "out/all.gif", "--capture", "c",
                        "--text", "notes", "--keys", "esc@5"});
  ASSERT_EQ(run.code, 0) << run.err;
  const std::vector<Started> starts = Log();
  ASSERT_EQ(starts.size(), 3U);
  const struct {
    const char* tag;  // an effect run twice gets -2 the second time
  } cases[] = {{"flat"}, {"zoom"}, {"flat-2"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string tag = cases[i].tag;
    auto settings = starts[i].settings;
    EXPECT_EQ(settings["QEL_RECORD"], Canonical(work / ("out/all-" + tag + ".gif")));
    EXPECT_EQ(settings["QEL_CAPTURE"], Canonical(work / ("c/" + tag)));
    EXPECT_EQ(settings["QEL_TEXT"], Canonical(work / ("notes-" + tag)));
  }
  EXPECT_TRUE(fs::is_directory(work / "c")) << "the folder the effects' folders go in";

  // One effect keeps the names as given.
  fs::remove(log);
  run = Qel({"flat", "--record", "one.gif", "--keys", "esc@5"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Log().at(0).settings["QEL_RECORD"], Canonical(work / "one.gif"));
}

TEST_F(QelCommand, ALengthIsSetAndARunThatWouldNeverEndIsRefused) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string length;  // QEL_LENGTH as the program gets it, or empty when refused
    const char* says;    // in the refusal
  } cases[] = {
      {{"flat", "--frames", "140"}, {}, "140", ""},
      {{"flat", "--seconds", "2.5"}, {}, "2.5s", ""},
      {{"all", "--host", "headless", "--record", "x.gif"},
       {},
       "",
       "flat: --record: a headless run"},
      {{"zoom", "--host", "headless", "--capture", "c"}, {}, "", "zoom: --capture: a headless run"},
      {{"zoom"},
       {{"QEL_HOST", "headless"}, {"QEL_RECORD", "x.webp"}},
       "",
       "--seconds S or --frames N"},
      {{"flat", "--frames", "3", "--seconds", "2"}, {}, "", "--frames and --seconds"},
      {{"flat", "--seconds", "1e3"}, {}, "", "--seconds: expected seconds of machine time"},
      // The value shown is the one typed, not the variable's 0.001s.
      {{"flat", "--seconds", "0.001"},
       {},
       "",
       "machine time from 0.01 to 1000000, as 10 or 2.5, got '0.001'\n"},
      // A variable given is named as the variable, what else it says in qel's words.
      {{"zoom"},
       {{"QEL_HOST", "headless"}, {"QEL_CAPTURE", "c"}},
       "",
       "zoom: QEL_CAPTURE: a headless run of an effect that only Esc ends would never end; give "
       "it a length with --seconds S or --frames N, or --keys esc@N\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    fs::remove(log);
    ProgramRun run = Qel(c.args, c.env);
    if (c.length.empty()) {
      EXPECT_EQ(run.code, 64) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(log)) << "refused before any effect ran";
      continue;
    }
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Log().at(0).settings["QEL_LENGTH"], c.length);
  }
  // A headless recording that ends: by its keys, by a length, or of an effect that ends by itself
  // (a stand-in here: the real one would run 65536 frames).
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"flat", "--host", "headless", "--record", "x.gif", "--keys",
                                 "esc@9"},
        {"zoom", "--host", "headless", "--record", "x.gif", "--frames", "9"},
        {"shadebob", "--host", "headless", "--record", "x.gif"}}) {
    EXPECT_EQ(Qel(args).code, 0) << args[0];
  }
}

TEST_F(QelCommand, AnEndOtherThanNormalStopsTheSequence) {
  const struct {
    const char* why;
    std::map<std::string, std::string> env;
    int code;
    std::vector<std::string> ran;
  } cases[] = {
      {"Ctrl-C", {{"FAKE_EXIT_goldbob", "255"}}, 255, {"shadebob", "goldbob"}},
      {"an error stop", {{"FAKE_EXIT_shadebob", "2"}}, 2, {"shadebob"}},
      {"killed by a signal: qel ends by the same",
       {{"FAKE_SIGNAL_flat", "TERM"}},
       128 + SIGTERM,
       {"shadebob", "goldbob", "flat"}},
      {"the last, exec'd",
       {{"FAKE_EXIT_zoom", "203"}},
       203,
       {"shadebob", "goldbob", "flat", "zoom"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(log);
    ProgramRun run = Qel({"all"}, c.env);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(Names(), c.ran);
  }
}

// qel started as from a shell: in a process group of its own, which a terminal's Ctrl-C reaches
// as a whole.
pid_t StartInGroup(const std::string& program, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& dir) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    // Run as a shell's background job, the tests may have Ctrl-C ignored: qel gets it as a
    // terminal's foreground job would.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    std::vector<std::string> vars;
    for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* p = std::getenv(name)) vars.push_back(std::string(name) + "=" + p);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp, argv{const_cast<char*>(program.c_str())};
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (::chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) ::_exit(120);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(121);
  }
  ::setpgid(pid, pid);
  return pid;
}

TEST_F(QelCommand, SignalsReachTheProgram) {
  const struct {
    const char* why;
    bool group;  // to the whole group, as a terminal sends Ctrl-C; else to qel alone
    int signal;
    int status;  // how qel ends: an exit code, or 128 + a signal
  } cases[] = {
      {"Ctrl-C: the program's to handle, and qel stops the sequence with its 255", true, SIGINT,
       255},
      {"SIGTERM to qel: passed on, and qel ends by it as the program did", false, SIGTERM,
       128 + SIGTERM},
      // Signals qel has no use of its own for: passed on all the same, never leaving the
      // program behind without its parent.
      {"SIGUSR1 to qel", false, SIGUSR1, 128 + SIGUSR1},
      {"SIGALRM to qel", false, SIGALRM, 128 + SIGALRM},
      {"SIGPWR to qel", false, SIGPWR, 128 + SIGPWR},
      {"SIGRTMIN to qel", false, SIGRTMIN, 128 + SIGRTMIN},
      {"SIGINT sent to qel alone, not by the terminal", false, SIGINT, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(log);
    const pid_t qel =
        StartInGroup(tree / "qel", {"shadebob", "goldbob"},
                     {{"QEL_FAKE_LOG", log}, {"FAKE_WAIT_shadebob", "1"}}, work.path());
    for (int i = 0; i < 6000 && ReadFile(log).find("waiting") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(ReadFile(log).find("waiting shadebob"), std::string::npos);
    ::kill(c.group ? -qel : qel, c.signal);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {
      ended = ::waitpid(qel, &status, WNOHANG) == qel;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(-qel, SIGKILL);
      ::waitpid(qel, &status, 0);
      FAIL() << "qel did not end";
    }
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), c.status);
    EXPECT_EQ(Names(), std::vector<std::string>{"shadebob"}) << "the sequence stopped";
    const pid_t program = std::stoi(Log().at(0).pid);
    if (::kill(program, 0) == 0) {
      ::kill(program, SIGKILL);
      ADD_FAILURE() << "the program outlived qel";
    }
  }
}

// qel ended by a signal while its program runs on a texture: the program ends too, and the
// texture's folder goes with it.
TEST_F(QelCommand, ASignalDuringATextureRunLeavesNoFolder) {
  std::ofstream(work / "my.TEX") << std::string(17184, 'x');
  const pid_t qel = StartInGroup(tree / "qel", {"flat", "--texture", "my.TEX"},
                                 {{"QEL_FAKE_LOG", log}, {"FAKE_WAIT_flat", "1"}}, work.path());
  for (int i = 0; i < 6000 && ReadFile(log).find("waiting") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(ReadFile(log).find("waiting flat"), std::string::npos);
  ::kill(qel, SIGUSR2);
  int status = 0;
  ::waitpid(qel, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR2) << status;
  const Started started = Log().at(0);
  EXPECT_FALSE(fs::exists(started.folder)) << "the texture's folder is left";
  const pid_t program = std::stoi(started.pid);
  if (::kill(program, 0) == 0) {
    ::kill(program, SIGKILL);
    ADD_FAILURE() << "the program outlived qel";
  }
}

// Whether process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
}

// kill -9 of qel, which runs none of its code: the program it waits for ends all the same,
// and the texture's folder goes.
TEST_F(QelCommand, KillingQelOutrightEndsItsProgramAndLeavesNoFolder) {
  std::ofstream(work / "my.TEX") << std::string(17184, 'x');
  const struct {
    const char* why;
    std::vector<std::string> args;
    const char* waits;
  } cases[] = {{"run all: the first effect", {"shadebob", "goldbob"}, "shadebob"},
               {"a texture's run", {"flat", "--texture", "my.TEX"}, "flat"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(log);
    const pid_t qel = StartInGroup(
        tree / "qel", c.args, {{"QEL_FAKE_LOG", log}, {std::string("FAKE_WAIT_") + c.waits, "1"}},
        work.path());
    for (int i = 0; i < 6000 && ReadFile(log).find("waiting") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(ReadFile(log).find(std::string("waiting ") + c.waits), std::string::npos);
    const Started started = Log().at(0);
    const pid_t program = std::stoi(started.pid);
    const bool own = started.folder != Canonical(work.path());  // a folder qel made
    ::kill(qel, SIGKILL);
    ::waitpid(qel, nullptr, 0);
    bool gone = false;  // a minute: room for a busy machine
    for (int i = 0; i < 6000 && !gone; ++i) {
      gone = Ended(program) && !(own && fs::exists(started.folder));
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!Ended(program)) {
      ::kill(program, SIGKILL);
      ADD_FAILURE() << "the program outlived qel";
    }
    if (own) {
      EXPECT_FALSE(fs::exists(started.folder)) << "the texture's folder is left";
      fs::remove_all(started.folder);
    }
  }
}

TEST_F(QelCommand, EachRunsInTheFolderThatHoldsItsData) {
  TempDir mine;
  std::ofstream(work / "QEL-FLAT.tex") << "mine";  // matched without regard to case
  ProgramRun run = Qel({"flat", "zoom", "shadebob"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<Started> starts = Log();
  ASSERT_EQ(starts.size(), 3U);
  EXPECT_EQ(starts[0].folder, Canonical(work.path())) << "the current folder holds flat's";
  EXPECT_EQ(starts[1].folder, Canonical(tree.path())) << "zoom's is beside qel";
  EXPECT_EQ(starts[2].folder, Canonical(work.path())) << "shadebob reads none";

  std::filesystem::remove(log);
  run = Qel({"zoom", "--data", mine.path()});
  ASSERT_EQ(run.code, 0) << run.err;
  starts = Log();
  ASSERT_EQ(starts.size(), 1U);
  EXPECT_EQ(starts[0].folder, Canonical(mine.path())) << "--data, whatever it holds";

  std::filesystem::remove(log);
  std::filesystem::remove(tree / "goldbob.raw");
  run = Qel({"goldbob"});
  EXPECT_EQ(run.code, 66);
  EXPECT_NE(run.err.find("goldbob.raw"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qel data"), std::string::npos) << run.err;
  EXPECT_TRUE(Log().empty());
}

TEST_F(QelCommand, TextureStandsUnderTheEffectsNameInAFolderOfItsOwn) {
  std::ofstream(work / "my.TEX") << std::string(17184, 'x');
  ProgramRun run = Qel({"run", "flat", "--texture", "my.TEX"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<Started> starts = Log();
  ASSERT_EQ(starts.size(), 1U);
  EXPECT_NE(starts[0].folder, Canonical(work.path()));
  EXPECT_NE(starts[0].folder, Canonical(tree.path()));
  EXPECT_EQ(starts[0].links,
            (std::map<std::string, std::string>{{"qel-flat.TEX", Canonical(work / "my.TEX")}}));
  EXPECT_FALSE(fs::exists(starts[0].folder)) << "removed afterwards";
  EXPECT_EQ(ReadFile(work / "my.TEX"), std::string(17184, 'x')) << "the user's file untouched";

  // goldbob too, by an absolute name; the folder goes however the program ends.
  std::filesystem::remove(log);
  run = Qel({"goldbob", "--texture", work / "my.TEX"}, {{"FAKE_EXIT_goldbob", "255"}});
  EXPECT_EQ(run.code, 255) << run.err;
  starts = Log();
  ASSERT_EQ(starts.size(), 1U);
  EXPECT_EQ(starts[0].links.count("goldbob.raw"), 1U);
  EXPECT_FALSE(fs::exists(starts[0].folder)) << "removed after any end";

  // A file too short for the effect runs (the loader takes what there is), with a note.
  std::ofstream(work / "short.TEX") << std::string(1824, 'x');
  run = Qel({"zoom", "--texture", "short.TEX"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "qel: note: short.TEX is 1824 bytes; a picture for zoom takes 17184\n");
}

TEST_F(QelCommand, BadOptionsAreNamedWithExit64) {
  std::ofstream(work / "picture.png") << "\x89PNG\r\n\x1a\n";
  std::ofstream(work / "my.TEX") << "x";
  const struct {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"run", "flat", "--fps", "fast"}, "--fps"},
      {{"run", "flat", "--fps", "1001"}, "--fps"},
      {{"run", "flat", "--host", "tv"}, "--host"},
      {{"run", "flat", "--keys", "esc"}, "--keys"},
      {{"run", "flat", "--seed", "-1"}, "--seed"},
      {{"run", "flat", "--heap", "lots"}, "--heap"},
      {{"run", "flat", "--capture", ""}, "--capture"},
      {{"run", "flat", "--bogus"}, "--bogus"},
      {{"run", "flat", "--fps"}, "--fps"},
      {{"run"}, "EFFECT"},
      {{"run", "plasma"}, "plasma"},
      {{"plasma"}, "plasma"},
      {{"--fps", "35"}, "--fps"},
      {{"run", "flat", "--data", "my.TEX"}, "--data"},
      {{"run", "shadebob", "--texture", "my.TEX"}, "--texture"},
      {{"run", "flat", "zoom", "--texture", "my.TEX"}, "--texture"},
      {{"run", "flat", "--texture", "picture.png"}, "qel import picture.png"},
      {{"run", "flat", "--texture", "."}, "--texture"},
      {{"import", "picture.png"}, "OUT"},
      {{"import", "picture.png", "out"}, "--for"},
      {{"import", "picture.png", "out", "--for", "shadebob"}, "--for"},
      {{"import", "picture.png", "out", "--for", "flat", "--background", "red"}, "--background"},
      {{"import", "picture.png", "out", "--for", "flat", "--background", ""}, "--background"},
      {{"data", "a", "b"}, "b"},
      {{"run", "flat", "--to", "700", "--frames", "700"}, "--frames and --to"},
      {{"run", "flat", "--to", "1s"}, "--to"},
      {{"run", "flat", "--from", "800", "--to", "700"}, "--from"},
      {{"run", "flat", "--from", "300", "--at", "200"}, "--at"},
      {{"run", "flat", "--at", "5", "--host", "headless"}, "--at"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    ProgramRun run = Qel(c.args);
    EXPECT_EQ(run.code, 64);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\nusage: qel "), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    for (const char* parsers : {"The following", "required", "Could not"}) {
      EXPECT_EQ(run.err.find(parsers), std::string::npos) << "in qel's words: " << run.err;
    }
    EXPECT_TRUE(Log().empty()) << "nothing ran";
  }
  // A file or folder named that is not there is a missing input.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", "flat", "--texture", "missing.TEX"},
        {"import", "missing.jpg", "out.TEX", "--for", "flat"},
        {"run", "flat", "--data", "missing.d"}}) {
    ProgramRun missing = Qel(args);
    EXPECT_EQ(missing.code, 66) << missing.err;
    EXPECT_NE(missing.err.find("there is no " +
                               std::string(args[2] == "--data" ? "folder" : "file") + " missing."),
              std::string::npos)
        << missing.err;
    EXPECT_TRUE(Log().empty()) << "nothing ran";
  }
  ProgramRun run = Qel({"flat"}, {{"QEL_FPS", "fast"}});
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("QEL_FPS: "), std::string::npos)
      << "a variable is named as such: " << run.err;
}

// qel open runs what the link describes: its effect and settings as the variables the page's
// parameters stand for, held where it says (at=N as --at N, reached unseen; pause=N as a pause
// there, at the pace), an option given winning.
TEST_F(QelCommand, OpenRunsWhatTheLinkDescribes) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string effect;
    std::map<std::string, std::string> settings;  // beside QEL_NAMES
  } cases[] = {
      // The links this run makes lead to the page the link came from.
      {{"https://example.org/qel/?effect=flat&seed=3&keys=esc%40280&at=100"},
       {},
       "flat",
       {{"QEL_SEED", "3"},
        {"QEL_KEYS", "esc@280"},
        {"QEL_AT", "100"},
        {"QEL_PAGE", "https://example.org/qel/"}}},
      // The page's first effect when none is named; each setting as the page takes it.
      {{"?fps=35&heap=300000&size=320x200&last=3&osd=0&format=png&seed=1&seed=2"},
       {},
       std::string(kEffects[0].name),
       {{"QEL_FPS", "35"},
        {"QEL_HEAP", "300000"},
        {"QEL_SIZE", "320x200"},
        {"QEL_LAST", "3"},
        {"QEL_OSD", "0"},
        {"QEL_KEY_FORMAT", "png"},
        {"QEL_SEED", "1"}}},
      // pause=N held at the pace, unless at says; at=0 holds nowhere.
      {{"?effect=zoom&pause=40"}, {}, "zoom", {{"QEL_KEYS", "pause@40"}}},
      {{"?effect=zoom&pause=40&at=20"}, {}, "zoom", {{"QEL_AT", "20"}}},
      {{"?effect=zoom&at=0&seed=5"}, {}, "zoom", {{"QEL_SEED", "5"}}},
      // An option wins over the link; pause=N joins the keys wherever they come from.
      {{"?effect=goldbob&seed=3&keys=key%40900&at=50", "--seed", "4", "--keys", "key@60"},
       {},
       "goldbob",
       {{"QEL_SEED", "4"}, {"QEL_KEYS", "key@60"}, {"QEL_AT", "50"}}},
      {{"?effect=goldbob&at=50", "--at", "70"}, {}, "goldbob", {{"QEL_AT", "70"}}},
      // A flag's option sets its variable on, or off when given so.
      {{"?effect=flat", "--fullscreen"}, {}, "flat", {{"QEL_FULLSCREEN", "on"}}},
      {{"?effect=flat", "--fullscreen=off"}, {}, "flat", {{"QEL_FULLSCREEN", "off"}}},
      {{"?effect=goldbob&pause=50"},
       {{"QEL_KEYS", "key@60"}},
       "goldbob",
       {{"QEL_KEYS", "key@60,pause@50"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::filesystem::remove(log);
    std::vector<std::string> args{"open"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = Qel(args, c.env);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<Started> starts = Log();
    ASSERT_EQ(starts.size(), 1U);
    EXPECT_EQ(starts[0].name, c.effect);
    std::map<std::string, std::string> settings = starts[0].settings;
    settings.erase("QEL_NAMES");
    EXPECT_EQ(settings, c.settings);
  }
  // The page's own test parameters are said to be left out.
  const ProgramRun own = Qel({"open", "?effect=flat&hash=1-20&data=none"});
  EXPECT_EQ(own.code, 0) << own.err;
  EXPECT_NE(own.err.find("qel: note: the link's hash=1-20 is the page's own; left out\n"),
            std::string::npos)
      << own.err;
}

TEST_F(QelCommand, ALinkThatCannotBeOpenedIsNamed) {
  const struct {
    std::vector<std::string> args;
    std::string says;  // the first line, whole
  } cases[] = {
      {{"flat"},
       "qel: LINK: expected a link to a run on the page, as "
       "http://127.0.0.1:8070/?effect=flat&seed=3, got 'flat'"},
      {{"http://127.0.0.1:8070/"},
       "qel: LINK: expected a link to a run on the page, as "
       "http://127.0.0.1:8070/?effect=flat&seed=3, got "
       "'http://127.0.0.1:8070/'"},
      {{"?effect=plasma"},
       "qel: the link's effect: expected shadebob, goldbob, flat or zoom, got 'plasma'"},
      {{"?effect=flat&fps=fast"},
       "qel: the link's fps: expected frames per second from 0 (unpaced) to 1000, got 'fast'"},
      {{"?effect=flat&keys=key%401%00esc%402"},
       "qel: the link's keys: a value cannot hold a NUL byte, got 'key@1\\x00esc@2'"},
      {{"?effect=flat&at=soon"}, "qel: the link's at: expected a keyboard test from 1, got 'soon'"},
      {{"?effect=flat&bogus=1"},
       "qel: the link's 'bogus' is none of the page's parameters (effect, fps, seed, keys, heap, "
       "size, last, osd, format, at and pause)"},
      {{"?effect=flat&at=100", "--host", "headless"},
       "qel: the link holds the run at 100 (at=100), and nothing lets a headless run go on from "
       "there; open it in a window or the terminal"},
      {{"?effect=flat&at=100", "--fps", "fast"},
       "qel: --fps: expected frames per second from 0 (unpaced) to 1000, got 'fast'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args{"open"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = Qel(args);
    EXPECT_EQ(run.code, 64);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.says);
    EXPECT_NE(run.err.find("\nusage: qel open LINK [OPTIONS]"), std::string::npos) << run.err;
    EXPECT_TRUE(Log().empty()) << "nothing ran";
  }
}

// What qel says of a value is in the user's own words: the option, the value as typed, a
// missing value named as missing, an option given twice refused as such.
TEST_F(QelCommand, RefusalsInTheUsersOwnWords) {
  const struct {
    std::vector<std::string> args;
    std::string says;  // the first line, whole
  } cases[] = {
      // The parser takes the word after an option as its value, whatever it is: --fps here,
      // which made 35 a misread effect.
      {{"flat", "--frames", "--fps", "35"},
       "qel: --frames needs a number before --fps: keyboard tests from 1 (as 700), or seconds of "
       "machine time from 0.01 to 1000000 ending in s (as 10s or 2.5s)"},
      {{"flat", "--fps"}, "qel: --fps needs a number: frames per second from 0 (unpaced) to 1000"},
      {{"import", "a.png", "b.TEX", "--for"}, "qel: --for needs EFFECT"},
      {{"flat", "--record"},
       "qel: --record needs a file name: a file name ending in .gif, .webp, .png, .mp4 or .mkv"},
      {{"flat", "--print-link=maybe"},
       "qel: --print-link: expected on or off, or nothing, got 'maybe'"},
      {{"flat", "--fps", "3", "--fps", "4"},
       "qel: --fps is given 2 times ('3', '4'); give it once"},
      // What was typed, not the variable's 0s or the path made absolute.
      {{"flat", "--seconds", "0"},
       "qel: --seconds: expected seconds of machine time from 0.01 to 1000000, as 10 or 2.5, got "
       "'0'"},
      {{"flat", "--record", "clip.avi"},
       "qel: --record: expected a file name ending in .gif, .webp, .png, .mp4 or .mkv, got "
       "'clip.avi'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ProgramRun run = Qel(c.args);
    EXPECT_EQ(run.code, 64);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.says);
    EXPECT_TRUE(Log().empty()) << "nothing ran";
  }
  EXPECT_EQ(Qel({"flat", "-q", "-q"}).code, 0) << "a flag given twice is only set";
}

std::string Spaced(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0) {
      out += c;
    } else if (!out.empty() && out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

// The lines of `text` from the one that is `heading` to the next blank line.
std::string Section(const std::string& text, const std::string& heading) {
  const size_t from = text.find("\n" + heading + "\n");
  if (from == std::string::npos) return "";
  return text.substr(from + 1, text.find("\n\n", from + 1) - from);
}

// What a user typed or named goes to the terminal as text: an escape sequence in it is shown,
// never acted on.
TEST_F(QelCommand, ControlBytesInMessagesAreShownNotSent) {
  const std::string title = "\x1b]2;owned\x07";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"run", "fl" + title + "at"},
        {"run", "flat", "--data", "no" + title + "where"},
        {"run", "flat", "--fps", "7" + title},
        {"import", "no" + title + ".png", "out.TEX", "--for", "flat"},
        {"import", "a.png", "out.TEX", "--for", "fl" + title}}) {
    SCOPED_TRACE(args[1]);
    const ProgramRun run = Qel(args);
    EXPECT_NE(run.code, 0);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\x1b]2;owned\\x07"), std::string::npos) << run.err;
  }
}

TEST_F(QelCommand, HelpAndVersion) {
  const ProgramRun help = Qel({"--help"});
  EXPECT_EQ(help.code, 0);
  const std::string spaced = Spaced(help.out);
  for (const Effect& e : kEffects) {
    EXPECT_NE(spaced.find(std::string(e.shows) + ". "), std::string::npos) << e.name;
  }
  EXPECT_NE(help.out.find("Esc ends it."), std::string::npos);
  EXPECT_NE(spaced.find("Any key ends it."), std::string::npos);
  for (const char* command : {"run EFFECT...", "import PICTURE OUT", "data [DIR]", "help [COMMAND]",
                              "share/qel", "build/bin", "--fps N", "--for EFFECT", "--preview"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"help"}}) {
    const ProgramRun again = Qel(args);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out, help.out);
  }
  EXPECT_TRUE(Log().empty());
  const ProgramRun version = Qel({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_TRUE(version.out.starts_with("qel ") && version.out.ends_with("\n")) << version.out;
}

// qel alone has nothing to run: a usage error, with a few lines on standard error that name
// every effect and where the whole help is.
TEST_F(QelCommand, AloneItPrintsAShortUsage) {
  const ProgramRun alone = Qel({});
  EXPECT_EQ(alone.code, 64);
  EXPECT_EQ(alone.out, "");
  EXPECT_TRUE(alone.err.starts_with("Usage: qel EFFECT... [OPTIONS]\n")) << alone.err;
  EXPECT_LE(std::count(alone.err.begin(), alone.err.end(), '\n'), 15) << alone.err;
  for (const Effect& e : kEffects) {
    EXPECT_NE(alone.err.find("\n  " + std::string(e.name) + " "), std::string::npos) << e.name;
  }
  for (const char* more : {"qel --help", "man qel", "qel import PICTURE OUT"}) {
    EXPECT_NE(alone.err.find(more), std::string::npos) << more;
  }
  EXPECT_TRUE(Log().empty()) << "qel alone ran a program";
}

// Each command's own page holds its options and no other command's; qel help COMMAND and
// qel COMMAND --help are the same page; nothing runs past 80 columns.
TEST_F(QelCommand, EachCommandHasItsOwnPage) {
  const struct {
    std::vector<std::string> args;
    const char* usage;
    std::vector<const char*> has, hasNot;
  } pages[] = {
      {{"run", "--help"},
       "Usage: qel run EFFECT...",
       {"--fps N", "--texture FILE", "\nKeys:\n", "zoom"},
       {"--for", "--background", "--preview", "Exit status"}},
      {{"import", "--help"},
       "Usage: qel import PICTURE OUT",
       {"--for EFFECT", "--background", "JPEG"},
       {"--fps", "--host", "--quiet", "Keys:"}},
      {{"data", "-h"}, "Usage: qel data [DIR]", {"--preview"}, {"--fps", "--for", "Keys:"}},
      {{"open", "--help"},
       "Usage: qel open LINK",
       {"--fps N", "--print-link", "at=N"},
       {"--for", "--background", "Exit status"}},
  };
  std::vector<std::string> seen;
  for (const auto& page : pages) {
    SCOPED_TRACE(page.args[0]);
    const ProgramRun run = Qel(page.args);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with(page.usage)) << run.out;
    for (const char* text : page.has) EXPECT_NE(run.out.find(text), std::string::npos) << text;
    for (const char* text : page.hasNot) EXPECT_EQ(run.out.find(text), std::string::npos) << text;
    EXPECT_EQ(Qel({"help", page.args[0]}).out, run.out);
    seen.push_back(run.out);
  }
  EXPECT_EQ(Section(seen[0], "Keys:"), Section(Qel({"--help"}).out, "Keys:"))
      << "run's page has every key the overview has";
  // import's page says how large a picture it reads, in each of the ways it is limited.
  const std::string importPage = Spaced(seen[1]);
  for (const std::string& limit :
       {std::to_string(qel_cmd::kMaxImportSide) + " pixels a side",
        std::to_string(qel_cmd::kMaxWholePixels) + " in all for an interlaced PNG",
        std::to_string(qel_cmd::kMaxJpegScans) + " scans in a JPEG",
        std::to_string(qel_cmd::kMaxWebpFile >> 20) + " MiB in a WebP"}) {
    EXPECT_NE(importPage.find(limit), std::string::npos) << limit << "\n" << seen[1];
  }
  EXPECT_EQ(Qel({"flat", "--help"}).out, seen[0]) << "qel flat is qel run flat";
  EXPECT_EQ(Qel({"help", "zoom"}).out, seen[0]);
  seen.push_back(Qel({"--help"}).out);
  seen.push_back(Qel({"help", "help"}).out);
  for (const std::string& text : seen) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) EXPECT_LE(line.size(), 80U) << line;
  }
  const ProgramRun unknown = Qel({"help", "frobnicate"});
  EXPECT_EQ(unknown.code, 64);
  EXPECT_NE(unknown.err.find("no command 'frobnicate'"), std::string::npos) << unknown.err;
}

// The keys come from the host's own table and the effects', so a key added to either is
// listed in the help and in the man page's KEYS section with no other change.
TEST_F(QelCommand, KeysAndExitStatusAreListed) {
  const std::string help = Qel({"--help"}).out;
  const std::string keys = Section(help, "Keys:");
  const std::string man = Qel({"--man-sections"}).out;
  const std::string manKeys = man.substr(0, man.find("[EXIT STATUS]"));
  ASSERT_FALSE(keys.empty()) << help;
  ASSERT_TRUE(man.starts_with("[KEYS]\n")) << man;
  // Each entry of the list: its term, and its text with the lines it runs on to.
  std::map<std::string, std::string> entries;
  {
    std::istringstream lines(keys);
    std::string line, term;
    while (std::getline(lines, line)) {
      if (line.starts_with("  ") && line.size() > 2 && line[2] != ' ') {
        term = line.substr(2, line.find("  ", 2) - 2);
        line = line.substr(2 + term.size());
      }
      if (!term.empty()) entries[term] = Spaced(entries[term] + " " + line);
    }
  }
  for (const HostKey& k : kHostKeys) {
    const std::string text = entries[std::string(k.keys)];
    EXPECT_NE(text.find(Spaced(k.does)), std::string::npos) << k.keys << "\n" << keys;
    // The displays it works in, in brackets at the end.
    const std::string places = text.substr(std::min(text.rfind('('), text.size()));
    for (const auto& [place, works] : {std::pair{"window", k.places.window},
                                       {"terminal", k.places.terminal},
                                       {"page", k.places.page}}) {
      EXPECT_EQ(places.find(place) != std::string::npos, works)
          << k.keys << ": " << place << " in " << places;
    }
    // roff: a line's leading dot escaped, as "." is a key
    const std::string term = (k.keys.starts_with(".") ? "\\&" : "") + std::string(k.keys);
    EXPECT_NE(manKeys.find("\\fB" + term + "\\fR\n"), std::string::npos) << k.keys;
  }
  for (const Effect& e : kEffects) {
    std::string key(e.endedBy);
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    EXPECT_NE(Section(help, "Keys:").find("  " + key + " "), std::string::npos) << e.endedBy;
    EXPECT_NE(manKeys.find("\\fB" + key + "\\fR"), std::string::npos) << e.endedBy;
  }
  const std::string exits = Section(help, "Exit status:");
  const std::string manExits = man.substr(man.find("[EXIT STATUS]"));
  for (const char* code : {"0", "2", "64", "65", "66", "69", "74", "203", "255"}) {
    EXPECT_NE(exits.find("\n  " + std::string(code) + " "), std::string::npos) << code << "\n"
                                                                               << exits;
    EXPECT_NE(manExits.find("\\fB" + std::string(code) + "\\fR"), std::string::npos) << code;
  }
  // Without the sections, as help2man reads it: the man page has them of its own.
  const std::string forMan = Qel({"--help-for-man"}).out;
  EXPECT_EQ(forMan.find("Keys:"), std::string::npos);
  EXPECT_EQ(forMan.find("Exit status:"), std::string::npos);
  EXPECT_NE(forMan.find("Options of run"), std::string::npos);
}

// ---- the real programs

std::vector<std::string> Frames(const std::string& dir) {
  std::vector<std::string> frames;
  for (const auto& f : fs::directory_iterator(dir)) frames.push_back(f.path().filename().string());
  std::sort(frames.begin(), frames.end());
  return frames;
}

TEST(QelRun, TheSameFramesAsTheEnvironmentForm) {
  TempDir dir;
  ProgramRun run = RunProgramBinary("qel", {}, dir.path(),
                                    {"run", "shadebob", "--host", "headless", "--seed", "1",
                                     "--keys", "key@10", "--capture", "D"});
  ASSERT_EQ(run.code, 0) << run.err;
  ProgramRun direct = RunProgramBinary("shadebob", {{"QEL_HOST", "headless"},
                                                    {"QEL_SEED", "1"},
                                                    {"QEL_KEYS", "key@10"},
                                                    {"QEL_CAPTURE", dir / "E"}});
  ASSERT_EQ(direct.code, 0) << direct.err;
  const std::vector<std::string> frames = Frames(dir / "D");
  ASSERT_EQ(frames.size(), 10U);
  EXPECT_EQ(frames, Frames(dir / "E"));
  for (const std::string& f : frames)
    EXPECT_EQ(ReadFile(dir / "D/" + f), ReadFile(dir / "E/" + f)) << f;
}

// --print-link prints the link to the run, the seed it uses among its settings; qel open of
// that link is the same run, frame for frame, and prints the same link.
TEST(QelRun, ThePrintedLinkOpensTheSameRun) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string link;  // the whole link, or its start when the seed is the run's own
  } cases[] = {
      {{"zoom", "--seed", "9", "--keys", "esc@40", "--fps", "0", "--osd", "off"},
       "http://127.0.0.1:8070/?effect=zoom&fps=0&seed=9&keys=esc%4040&osd=off"},
      // A length is the key that ends the run there; the page's address as given.
      {{"goldbob", "--seed", "4", "--frames", "40", "--page", "https://example.org/qel/"},
       "https://example.org/qel/?effect=goldbob&seed=4&keys=key%4040"},
      {{"flat", "--keys", "esc@40"}, "http://127.0.0.1:8070/?effect=flat&seed="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    std::vector<std::string> args{"run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--host", "headless", "--print-link", "-q", "--capture", "a"});
    const ProgramRun run = RunProgramBinary("qel", {}, dir.path(), args);
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    const std::string link = run.out.substr(0, run.out.find('\n'));
    EXPECT_EQ(run.out, link + "\n") << "the link alone, on a line";
    if (c.link.ends_with("seed=")) {
      EXPECT_TRUE(link.starts_with(c.link)) << link;
      EXPECT_NE(link.find_first_of("0123456789", c.link.size()), std::string::npos) << link;
    } else {
      EXPECT_EQ(link, c.link);
    }
    const ProgramRun opened = RunProgramBinary(
        "qel", {}, dir.path(),
        {"open", link, "--host", "headless", "--print-link", "-q", "--capture", "b"});
    ASSERT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, run.out);
    const std::vector<std::string> frames = Frames(dir / "a");
    EXPECT_EQ(frames.size(), 40U);
    EXPECT_EQ(frames, Frames(dir / "b"));
    for (const std::string& f : frames) {
      ASSERT_EQ(ReadFile(dir / "a/" + f), ReadFile(dir / "b/" + f)) << f;
    }
    fs::remove_all(dir / "a");
    fs::remove_all(dir / "b");
  }
}

TEST(QelRun, AllWithOneRecordingAndCaptureGivesEachEffectItsOwn) {
  TempDir dir;
  ProgramRun run =
      RunProgramBinary("qel", {}, dir.path(),
                       {"run", "all", "-q", "--host", "headless", "--seed", "2", "--frames", "40",
                        "--size", "320x200", "--record", "all.gif", "--capture", "c"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::vector<std::vector<uint8_t>> lastFrames;
  for (const Effect& e : kEffects) {
    const std::string name(e.name);
    SCOPED_TRACE(name);
    const std::vector<IndexedImage> captured = ReadCapture(dir / ("c/" + name));
    ASSERT_EQ(captured.size(), 40U) << "--frames 40 ends each";
    ExpectGifIsFrames(dir / ("all-" + name + ".gif"), captured, 70);
    for (const auto& other : lastFrames)
      EXPECT_NE(other, captured.back().pixels) << "its own frames";
    lastFrames.push_back(captured.back().pixels);
    EXPECT_NE(run.err.find("qel: saved " + Canonical(dir / ("all-" + name + ".gif")) +
                           " (40 frames, 0.6 s)\n"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("qel: saved 40 frames in " + Canonical(dir / ("c/" + name)) + "\n"),
              std::string::npos)
        << run.err;
  }
  EXPECT_FALSE(fs::exists(dir / "all.gif"));
}

TEST(QelRun, SecondsEndFlatAsEscWouldWithItsCredits) {
  TempDir dir;
  ProgramRun run = RunProgramBinary(
      "qel", {}, dir.path(),
      {"run", "flat", "--host", "headless", "--seconds", "2", "--capture", "c", "--text", "t"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Frames(dir / "c").size(), 140U) << "2 s at 70 keyboard tests a second";
  EXPECT_NE(ReadFile(dir / "t").find("coded by"), std::string::npos) << "the credits still come";
  // goldbob ends on any key; seconds count at the pace asked.
  run = RunProgramBinary("qel", {}, dir.path(),
                         {"run", "goldbob", "--host", "headless", "--fps", "1000", "--seconds",
                          "0.07", "--capture", "g"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(Frames(dir / "g").size(), 70U);
}

TEST(QelRun, AllInTurnAndCtrlBreakStops) {
  TempDir dir;
  ProgramRun run =
      RunProgramBinary("qel", {}, dir.path(),
                       {"run", "all", "--host", "headless", "--keys", "esc@3", "--text", "t"});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, LineOf("shadebob") + LineOf("goldbob") + LineOf("flat") + LineOf("zoom"));
  EXPECT_NE(ReadFile(dir / "t-zoom").find("coded by"), std::string::npos) << "zoom's credits";
  EXPECT_NE(ReadFile(dir / "t-flat").find("coded by"), std::string::npos) << "flat's, not lost";

  run = RunProgramBinary("qel", {}, dir.path(),
                         {"run", "all", "--host", "headless", "--keys", "break@2"});
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(run.out, LineOf("shadebob"));
}

TEST(QelRun, ImportedPictureRunsAsTheTexture) {
  TempDir dir;
  // A picture of two colours: what flat shows must come from its palette.
  qel_cmd::PaletteImage image;
  image.side = 128;
  image.palette[1] = {200, 40, 8};
  image.palette[2] = {12, 160, 252};
  for (int i = 0; i < 128 * 128; ++i) image.pixels.push_back(1 + (i / 128 / 16) % 2);
  qel_cmd::WritePaletteImage(dir / "my.TEX", image);
  ProgramRun run = RunProgramBinary(
      "qel", {}, dir.path(),
      {"flat", "--texture", "my.TEX", "--host", "headless", "--keys", "esc@2", "--capture", "cap"});
  ASSERT_EQ(run.code, 0) << run.err;
  const IndexedImage frame = ReadIndexedPng(dir / "cap/000001.png");
  ASSERT_EQ(frame.paletteSize, 256);
  EXPECT_EQ(frame.palette[1], (std::array<uint8_t, 3>{203, 40, 8})) << "200, 40, 8 in 6 bits";
  EXPECT_EQ(frame.palette[2], (std::array<uint8_t, 3>{12, 162, 255}));
  std::set<uint8_t> shown(frame.pixels.begin(), frame.pixels.end());
  EXPECT_EQ(shown, (std::set<uint8_t>{0, 1, 2}));
}

// The programs qel starts name the settings by qel's options in what they say as they run,
// and what qel did in a folder of its own is not spoken of.
TEST(QelRun, TheProgramsSpeakInOptions) {
  TempDir dir;
  ProgramRun run =
      RunProgramBinary("qel", {}, dir.path(),
                       {"flat", "--host", "headless", "--heap", "1000", "--frames", "3", "-q"});
  EXPECT_EQ(run.code, 203);
  EXPECT_EQ(run.err, "qel: out of memory: --heap is 1000 bytes, this program needs 226997\n");

  std::ofstream(dir / "taken") << "a file where the capture's folder would go";
  run = RunProgramBinary("qel", {}, dir.path(),
                         {"zoom", "--host", "headless", "--frames", "3", "--capture", "taken"});
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("qel: --capture: cannot write to"), std::string::npos) << run.err;

  // No display at all (no DISPLAY, no terminal): how to run without one, in options.
  run = RunProgramBinary("qel", {{"SDL_VIDEODRIVER", "x11"}}, dir.path(), {"shadebob", "-q"});
  EXPECT_EQ(run.code, 69);
  EXPECT_NE(run.err.find("(--host headless runs with no display at all; flat and zoom then run "
                         "until --seconds S, --frames N or --keys esc@N ends them)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("QEL_"), std::string::npos) << run.err;

  ASSERT_EQ(RunProgramBinary("qel", {}, dir.path(), {"data", "d", "--preview"}).code, 0);
  run = RunProgramBinary(
      "qel", {}, dir.path(),
      {"import", "d/qel-zoom.TEX.png", "my.TEX", "--for", "zoom", "--preview", "zoom.png"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "") << "the frames saved in qel's own folder are not the user's";
}

// The preview holds what a run with the imported file shows: four moments, each at 4:3 (the
// 200 rows shown on 240), with a dark gap between them.
TEST(QelRun, PreviewShowsWhatTheRunShows) {
  TempDir dir;
  png_image picture{};
  picture.version = PNG_IMAGE_VERSION;
  picture.width = 64;
  picture.height = 48;
  picture.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(64 * 48 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 7) % 251);
  ASSERT_NE(
      png_image_write_to_file(&picture, (dir / "photo.png").c_str(), 0, rgb.data(), 0, nullptr), 0);
  ProgramRun run =
      RunProgramBinary("qel", {}, dir.path(),
                       {"import", "photo.png", "my.TEX", "--for", "zoom", "--preview", "zoom.png"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.out.find("zoom.png: what zoom shows with my.TEX"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "") << "nothing of the run that drew it (its frames, in a folder now gone)";
  // The same where the temporary folders are named from the current one.
  fs::create_directory(dir / "tmp");
  const ProgramRun relative = RunProgramBinary(
      "qel", {{"TMPDIR", "tmp"}}, dir.path(),
      {"import", "photo.png", "my2.TEX", "--for", "zoom", "--preview", "zoom2.png"});
  EXPECT_EQ(relative.code, 0) << relative.err;
  EXPECT_EQ(ReadFile(dir / "zoom2.png").substr(0, 4), "\x89PNG") << relative.err;
  run = RunProgramBinary("qel", {}, dir.path(),
                         {"zoom", "--texture", "my.TEX", "--host", "headless", "--seed", "1",
                          "--keys", "esc@300", "--capture", "cap"});
  ASSERT_EQ(run.code, 0) << run.err;

  png_image preview{};
  preview.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&preview, (dir / "zoom.png").c_str()), 0);
  preview.format = PNG_FORMAT_RGB;
  ASSERT_EQ(preview.width, 4U * 320 + 3 * 8);
  ASSERT_EQ(preview.height, 240U);
  std::vector<uint8_t> shown(PNG_IMAGE_SIZE(preview));
  ASSERT_NE(png_image_finish_read(&preview, nullptr, shown.data(), 0, nullptr), 0);
  const int tests[] = {40, 120, 200, 280};
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(tests[f]);
    char name[32];
    std::snprintf(name, sizeof name, "cap/%06d.png", tests[f]);
    const IndexedImage frame = ReadIndexedPng(dir / name);
    int wrong = 0;
    const std::vector<int> rows = PixelsUnderCentres(240, 200);
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        const auto& want = frame.palette[frame.pixels[static_cast<size_t>(rows[y]) * 320 + x]];
        const uint8_t* got = &shown[(static_cast<size_t>(y) * preview.width + f * 328 + x) * 3];
        wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
      }
    }
    EXPECT_EQ(wrong, 0);
    if (f < 3) {
      EXPECT_EQ(shown[(100 * preview.width + f * 328 + 323) * 3], 64) << "the gap";
    }
  }

  // A preview that cannot be written stops the import before anything is written.
  run = RunProgramBinary(
      "qel", {}, dir.path(),
      {"import", "photo.png", "other.TEX", "--for", "flat", "--preview", "no/such/x.png"});
  EXPECT_EQ(run.code, 64) << run.err;
  EXPECT_NE(run.err.find("--preview"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dir / "other.TEX"));
}

// Started in a folder that was removed meanwhile: a relative path cannot be placed, and qel
// says so instead of aborting; an absolute one still runs.
TEST(QelRun, AGoneCurrentFolderIsNamedNotFatal) {
  TempDir dir;
  const auto inGoneFolder = [&dir] {
    if (::mkdir("g", 0700) != 0 || ::chdir("g") != 0 || ::rmdir((dir / "g").c_str()) != 0)
      ::_exit(123);
  };
  ProgramRun run = RunProgramBinary(
      "qel", {}, dir.path(),
      {"run", "shadebob", "--host", "headless", "--keys", "key@3", "--capture", "x"}, inGoneFolder);
  EXPECT_EQ(run.code, 64) << run.err;
  EXPECT_NE(
      run.err.find("--capture: 'x' is taken from the current folder, which is no longer there"),
      std::string::npos)
      << run.err;
  run =
      RunProgramBinary("qel", {{"QEL_TEXT", "t"}}, dir.path(),
                       {"run", "shadebob", "--host", "headless", "--keys", "key@3"}, inGoneFolder);
  EXPECT_EQ(run.code, 64) << run.err;
  EXPECT_NE(run.err.find("QEL_TEXT: 't'"), std::string::npos) << run.err;
  run = RunProgramBinary(
      "qel", {}, dir.path(),
      {"run", "shadebob", "--host", "headless", "--keys", "key@3", "--capture", dir / "frames"},
      inGoneFolder);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir / "frames/000003.png"));
}

// A line a file written, naming it as the user would: from the folder given, or alone for the
// current folder.
TEST(QelRun, DataWritesTheDataFiles) {
  const struct {
    std::vector<std::string> args;
    std::string folder, prefix;  // where the files go, and how their names are shown
    bool previews;
  } cases[] = {
      {{"data"}, "", "", false},
      {{"data", "new"}, "new/", "new/", false},
      {{"data", "--preview", "."}, "", "", true},
      {{"data",
        "a\x1b]2;x\x07"
        "b"},
       "a\x1b]2;x\x07"
       "b/",
       "a\\x1b]2;x\\x07b/",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    TempDir dir;
    ProgramRun run = RunProgramBinary("qel", {}, dir.path(), c.args);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<std::string> said;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);)
      said.push_back(line.substr(0, line.find(':')));
    std::vector<std::string> written;
    for (const Effect& e : kEffects) {
      if (e.dataFile.empty()) continue;
      const std::string name(e.dataFile);
      EXPECT_EQ(ReadFile(dir / (c.folder + name)), ReadFile(BinDir() + "/" + name));
      written.push_back(c.prefix + name);
      if (c.previews) written.push_back(c.prefix + name + ".png");
    }
    std::sort(said.begin(), said.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(said, written) << "a line a file written: " << run.out;
  }
}

// A command whose standard output cannot take what it prints (a full device, a closed
// descriptor) fails with 74 and a line, having lost nothing else: the files it was to write are
// written.
TEST(QelRun, OutputThatCannotBeWrittenFailsWith74) {
  // A 1x1 BMP, 24 bits: the smallest picture to import.
  const std::string bmp =
      std::string("BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\1\0\0\0\1\0\0\0\1\0\x18\0", 30) +
      std::string(24, '\0') + std::string("\x10\x20\x30\0", 4);
  const struct {
    std::vector<std::string> args;
    const char* writes;  // a file the command writes all the same
  } commands[] = {
      {{"--help"}, nullptr},         {{"--version"}, nullptr},
      {{"help", "import"}, nullptr}, {{"import", "in.bmp", "out.TEX", "--for", "flat"}, "out.TEX"},
      {{"data"}, "goldbob.raw"},
  };
  for (const char* sink : {"a full device", "a closed descriptor"}) {
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(sink) + ": qel " + c.args[0]);
      TempDir dir;
      std::ofstream(dir / "in.bmp", std::ios::binary) << bmp;
      const std::string full = dir / "full";
      if (sink[2] == 'f' && ::mknod(full.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0) {
        GTEST_SKIP() << "making a device node needs root";
      }
      const ProgramRun run = RunProgramBinary("qel", {}, dir.path(), c.args, [&] {
        if (sink[2] == 'f') {
          ::dup2(::open(full.c_str(), O_WRONLY), 1);
        } else {
          ::close(1);
        }
      });
      EXPECT_EQ(run.code, 74) << run.err;
      EXPECT_NE(run.err.find("cannot write to standard output: "), std::string::npos) << run.err;
      if (c.writes != nullptr) {
        EXPECT_TRUE(fs::is_regular_file(dir / c.writes)) << c.writes;
      }
    }
  }
}

// ---- the programs' messages

TEST(ProgramMessages, OutOfMemoryGivesTheFigures) {
  for (const Effect& e : kEffects) {
    SCOPED_TRACE(e.name);
    const std::string program(e.name);
    ProgramRun run = RunProgramBinary(
        program,
        {{"QEL_HOST", "headless"}, {"QEL_KEYS", "esc@2"}, {"QEL_HEAP", std::to_string(e.heapNeed)}},
        BinDir());
    EXPECT_EQ(run.code, 0) << "the table's figure is enough: " << run.err;
    run = RunProgramBinary(program,
                           {{"QEL_HOST", "headless"},
                            {"QEL_KEYS", "esc@2"},
                            {"QEL_HEAP", std::to_string(e.heapNeed - 1)}},
                           BinDir());
    EXPECT_EQ(run.code, 203);
    EXPECT_TRUE(IsErrorStopOutput(run.out, 203));
    EXPECT_EQ(run.err, "qel: out of memory: QEL_HEAP is " + std::to_string(e.heapNeed - 1) +
                           " bytes, this program needs " + std::to_string(e.heapNeed) + "\n");
  }
}

TEST(ProgramMessages, AMissingDataFileSaysWhereTheyAre) {
  TempDir empty;
  ProgramRun run = RunProgramBinary("flat", {{"QEL_HOST", "headless"}}, empty.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(IsErrorStopOutput(run.out, 2));
  EXPECT_NE(run.err.find("\n(the data files are in " + BinDir() + "; qel run flat finds them)\n"),
            std::string::npos)
      << run.err;

  // A program where no data files stand beside it says only what it has always said.
  fs::copy_file(BinDir() + "/zoom", empty / "zoom");
  fs::permissions(empty / "zoom", fs::perms::owner_all);
  TempDir elsewhere;
  run = RunProgramBinary(empty / "zoom", {{"QEL_HOST", "headless"}}, elsewhere.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(ProgramMessages, NoDisplay) {
  ProgramRun run = RunProgramBinary("shadebob", {});
  EXPECT_EQ(run.code, 69);
  EXPECT_NE(run.err.find("QEL_HOST=headless"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("flat and zoom then run until QEL_KEYS=esc@N ends them"),
            std::string::npos)
      << run.err;

  // Only the display's own name: nothing from SDL or the Wayland library.
  run = RunProgramBinary("shadebob", {{"QEL_HOST", "window"}, {"DISPLAY", ":59"}});
  EXPECT_EQ(run.code, 69);
  EXPECT_EQ(run.err, "qel: no window can be opened: cannot open display :59\n");
}

// The window is a module that a program loads only when it opens one: a headless run loads
// none of SDL's libraries, a window run loads them, and a program whose module is missing
// says so and ends as with no display.
TEST(ProgramMessages, OnlyAWindowLoadsTheWindowLibraries) {
  TempDir dir;
  auto loaded = [](const ProgramRun& run) {
    return run.err.find("libSDL2") != std::string::npos;  // the loader's own record of each file
  };
  const ProgramRun headless = RunProgramBinary(
      "shadebob", {{"QEL_HOST", "headless"}, {"QEL_KEYS", "key@1"}, {"LD_DEBUG", "files"}},
      dir.path());
  EXPECT_EQ(headless.code, 0) << headless.err.substr(0, 2000);
  EXPECT_FALSE(loaded(headless)) << "headless loaded SDL";
  const ProgramRun window = RunProgramBinary(
      "shadebob", {{"QEL_HOST", "window"}, {"DISPLAY", ":59"}, {"LD_DEBUG", "files"}}, dir.path());
  EXPECT_EQ(window.code, 69);
  EXPECT_TRUE(loaded(window)) << "the window's module is where SDL comes from";

  fs::copy_file(BinDir() + "/shadebob", dir / "shadebob");
  const ProgramRun alone = RunProgramBinary(dir / "shadebob", {{"QEL_HOST", "window"}}, dir.path());
  EXPECT_EQ(alone.code, 69);
  EXPECT_NE(alone.err.find("no window can be opened: "), std::string::npos) << alone.err;
  EXPECT_NE(alone.err.find("qel_window.so"), std::string::npos) << alone.err;
  const ProgramRun fallback = RunProgramBinary(dir / "shadebob", {}, dir.path());
  EXPECT_EQ(fallback.code, 69) << "no window and no terminal";
  EXPECT_NE(fallback.err.find("QEL_HOST=headless"), std::string::npos) << fallback.err;
}

}  // namespace
}  // namespace qel::test
