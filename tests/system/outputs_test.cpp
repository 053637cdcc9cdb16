// Where the programs write: every output checked before the run, every failed write ending
// the run with exit 74 and the file's name, nothing written through a link, nothing hung.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/layout.h"
#include "tests/support/support.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// shadebob for `frames` frames with a fixed seed on the headless host, plus `env`.
ProgramRun RunShadebob(std::map<std::string, std::string> env, int frames = 5,
                       const std::function<void()>& inChild = {}) {
  env["QEL_HOST"] = "headless";
  env["QEL_SEED"] = "3";
  env["QEL_KEYS"] = "key@" + std::to_string(frames);
  return RunProgramBinary("shadebob", env, "", {}, inChild);
}

size_t Lines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST(Outputs, BadPathsAreRefusedBeforeTheRun) {
  TempDir dir;
  std::ofstream(dir / "file") << "a file";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // Another user's folders that others may write into: anyone, or the folder's group.
  for (const auto& [name, mode] :
       {std::pair{"theirs", fs::perms::all}, std::pair{"their-group", fs::perms(0775)}}) {
    fs::create_directory(dir / name);
    ASSERT_EQ(::chown((dir / name).c_str(), 65534, 65534), ::geteuid() == 0 ? 0 : -1);
    fs::permissions(dir / name, mode);
  }
  // Devices of the test's own (the machine's /dev/full is never at stake): the null and the
  // full device, made where the right to is (root).
  const bool devices = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 &&
                       ::mknod((dir / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;
  const struct {
    const char* setting;
    std::string value;
    const char* reason;
    bool asRootOnly;
  } cases[] = {
      {"QEL_CAPTURE", dir / "file", "it is a file", false},
      {"QEL_CAPTURE", dir / "null", "it is a device", true},
      {"QEL_CAPTURE", dir / "full", "it is a device", true},
      {"QEL_CAPTURE", dir / "fifo", "it is a FIFO", false},
      {"QEL_CAPTURE", dir / "dangling", "a link to nowhere", false},
      {"QEL_CAPTURE", dir / "missing/frames", "the folder cannot be made", false},
      {"QEL_CAPTURE", "/proc/self", "no file can be made there", false},
      {"QEL_CAPTURE", dir / "theirs", "belongs to another user", true},
      {"QEL_CAPTURE", dir / "their-group", "belongs to another user", true},
      {"QEL_TEXT", dir.path(), "it is a folder", false},
      {"QEL_TEXT", dir / "fifo", "it is a FIFO", false},
      {"QEL_TEXT", dir / "full", "it is a device", true},
      {"QEL_TEXT", dir / "missing/text", "no file can be made in", false},
      {"QEL_TEXT", dir / "file/", "names a folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + "=" + c.value);
    if (c.asRootOnly && (::geteuid() != 0 || !devices)) continue;
    const ProgramRun run = RunShadebob({{c.setting, c.value}});
    EXPECT_EQ(run.code, 64) << run.err;
    EXPECT_EQ(Lines(run.err), 1U) << run.err;
    EXPECT_NE(run.err.find(c.setting), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadFile(dir / "file"), "a file");
  struct stat st {};
  if (devices) {
    EXPECT_TRUE(::stat((dir / "full").c_str(), &st) == 0 && S_ISCHR(st.st_mode))
        << "still a device";
  }
}

// Each output is a file of its own: the text screen is not the recording, and neither is the
// data file the program reads (nor, through qel, the texture standing for it). Refused before
// the run, nothing written.
TEST(Outputs, EachOutputIsAFileOfItsOwn) {
  TempDir dir;
  fs::copy_file(ExecutableFolder() + "/qel-flat.TEX", dir / "qel-flat.TEX");
  std::ofstream(dir / "my.TEX") << "my texture";
  const std::string data = ReadFile(dir / "qel-flat.TEX");
  const struct {
    const char* why;
    std::string program;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {"the text screen as the recording",
       "shadebob",
       {{"QEL_TEXT", "x.gif"}, {"QEL_RECORD", "./x.gif"}, {"QEL_KEYS", "key@2"}},
       {},
       "QEL_TEXT: 'x.gif' is QEL_RECORD itself"},
      {"the text screen over the data file",
       "flat",
       {{"QEL_TEXT", "qel-flat.TEX"}, {"QEL_KEYS", "esc@2"}},
       {},
       "QEL_TEXT: 'qel-flat.TEX' is the data file flat reads"},
      {"the text screen over the texture",
       "qel",
       {},
       {"run", "flat", "--keys", "esc@2", "--texture", "my.TEX", "--text", "my.TEX"},
       "my.TEX' is the data file flat reads"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::map<std::string, std::string> env = c.env;
    env["QEL_HOST"] = "headless";
    const ProgramRun run = RunProgramBinary(c.program, env, dir.path(), c.args);
    EXPECT_EQ(run.code, 64) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir / "x.gif"));
    EXPECT_EQ(ReadFile(dir / "qel-flat.TEX"), data);
    EXPECT_EQ(ReadFile(dir / "my.TEX"), "my texture");
  }
}

TEST(Outputs, CaptureNeverWritesThroughALinkOrWaitsOnAFifo) {
  TempDir dir;
  fs::create_directory(dir / "frames");
  std::ofstream(dir / "victim") << "someone's file";
  fs::create_symlink(dir / "victim", dir / "frames/000001.png");
  ASSERT_EQ(::mkfifo((dir / "frames/000003.png").c_str(), 0600), 0);
  const ProgramRun run = RunShadebob({{"QEL_CAPTURE", dir / "frames"}});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadFile(dir / "victim"), "someone's file");
  for (const char* name : {"000001.png", "000003.png", "000005.png"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / ("frames/" + std::string(name)))))
        << name;
    EXPECT_EQ(ReadIndexedPng(dir / ("frames/" + std::string(name))).width, 320) << name;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "frames"), fs::directory_iterator{}), 5)
      << "no temporary is left";
}

// A write past the file size limit fails (it does not kill the program): the run ends with
// 74 and names the file, and the user's file is as it was. The limit leaves room for the
// message on standard error, but not for the credits or a frame.
TEST(Outputs, AFailedWriteEndsTheRunWith74) {
  TempDir dir;
  ASSERT_EQ(RunProgramBinary("qel_data", {}, dir.path()).code, 0);
  std::ofstream(dir / "text") << "the user's text";
  const auto limit = [] {
    const rlimit small{150, 150};
    ::setrlimit(RLIMIT_FSIZE, &small);
  };
  ProgramRun run = RunProgramBinary(
      "flat", {{"QEL_HOST", "headless"}, {"QEL_KEYS", "esc@2"}, {"QEL_TEXT", dir / "text"}},
      dir.path(), {}, limit);
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_EQ(run.err, "qel: QEL_TEXT: cannot write " + dir / "text" + ": File too large\n");
  EXPECT_EQ(ReadFile(dir / "text"), "the user's text");

  run = RunShadebob({{"QEL_CAPTURE", dir / "frames"}}, 50, limit);
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_EQ(run.err,
            "qel: QEL_CAPTURE: cannot write " + dir / "frames/000001.png" + ": File too large\n");
  EXPECT_TRUE(fs::is_empty(dir / "frames")) << "no half frame, no temporary";
}

// A run that ended otherwise than well keeps its own exit code when the text file then
// cannot be written: the failure is said, but the code is the Ctrl-Break's or the error
// stop's. Standard error goes through a pipe, which the file size limit does not reach.
TEST(Outputs, AFailedTextFileKeepsTheCodeOfARunThatEndedOtherwise) {
  TempDir dir;
  ASSERT_EQ(RunProgramBinary("qel_data", {}, dir.path()).code, 0);
  fs::create_directory(dir / "empty");
  const struct {
    const char* why;
    const char* program;
    const char* keys;
    std::string in;
    int code;
  } cases[] = {
      {"a normal end", "flat", "esc@2", dir.path(), 74},
      {"Ctrl-Break", "flat", "break@3,esc@6", dir.path(), 255},
      {"an error stop", "goldbob", "key@2", dir / "empty", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const ProgramRun run = RunProgramBinary(
        c.program, {{"QEL_HOST", "headless"}, {"QEL_KEYS", c.keys}, {"QEL_TEXT", dir / "text"}},
        c.in, {}, [&err] {
          const rlimit tiny{10, 10};  // less than any text screen
          ::setrlimit(RLIMIT_FSIZE, &tiny);
          ::dup2(err[1], STDERR_FILENO);
        });
    ::close(err[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
      said.append(buffer, static_cast<size_t>(n));
    ::close(err[0]);
    EXPECT_EQ(run.code, c.code) << said;
    EXPECT_NE(said.find("qel: QEL_TEXT: cannot write " + dir / "text" + ": File too large\n"),
              std::string::npos)
        << said;
    EXPECT_FALSE(fs::exists(dir / "text"));
  }
}

TEST(Outputs, AFullDiskEndsTheRunWith74) {
  TinyDisk disk("48k");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const ProgramRun run = RunShadebob({{"QEL_CAPTURE", disk.Path()}}, 400);
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_EQ(Lines(run.err), 1U) << run.err;
  EXPECT_NE(run.err.find("qel: QEL_CAPTURE: cannot write " + disk.Path() + "/0"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(": No space left on device"), std::string::npos) << run.err;
  for (const auto& entry : fs::directory_iterator(disk.Path())) {
    EXPECT_GT(entry.file_size(), 0U) << entry.path() << ": every frame kept is whole";
    EXPECT_NE(entry.path().filename().string()[0], '.') << "no temporary is left";
  }
}

// Every name the folder takes can be written, up to the longest (255 bytes here), though
// the temporary beside it would be longer; a longer one is refused before the run.
TEST(Outputs, NamesUpToTheLongestAreWritten) {
  for (const size_t length : {244, 250, 255}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const std::string text = dir / std::string(length, 't');
    const std::string record = dir / (std::string(length - 4, 'r') + ".gif");
    const ProgramRun run = RunShadebob({{"QEL_TEXT", text}, {"QEL_RECORD", record}});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(Lines(ReadFile(text)), 25U);
    EXPECT_GT(ReadFile(record).size(), 0U);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2)
        << "no temporary is left";
  }
  TempDir dir;
  for (const char* setting : {"QEL_TEXT", "QEL_RECORD"}) {
    SCOPED_TRACE(setting);
    const ProgramRun run = RunShadebob({{setting, dir / (std::string(252, 'x') + ".gif")}});
    EXPECT_EQ(run.code, 64) << run.err;
    EXPECT_NE(run.err.find(setting), std::string::npos) << run.err;
  }
}

// A run ended by a signal leaves no temporary behind, in any host: the recording never
// completed is gone, and the user's file of that name is as it was. The signals include
// those whose default ends a process though few lists name them.
TEST(Outputs, AnEndingSignalLeavesNoTemporary) {
  for (const int signal : {SIGALRM, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(strsignal(signal));
    TempDir dir;
    std::ofstream(dir / "run.gif") << "the user's recording";
    const ProgramRun run = RunProgramBinary(
        "shadebob", {{"QEL_HOST", "headless"}, {"QEL_FPS", "100"}, {"QEL_RECORD", dir / "run.gif"}},
        "", {}, [signal] {
          // A helper of the program's own sends the signal a second in.
          if (::fork() == 0) {
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
            ::sleep(1);
            ::kill(::getppid(), signal);
            ::_exit(0);
          }
        });
    EXPECT_EQ(run.code, 128 + signal) << run.err;
    EXPECT_EQ(ReadFile(dir / "run.gif"), "the user's recording");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1)
        << "no temporary is left";
  }
}

// Standard output a pipe nobody reads: the error stop's line is lost, but the program still
// ends with its code and the line on standard error (no SIGPIPE).
TEST(Outputs, AnErrorStopIntoAClosedPipeStillExplains) {
  TempDir dir;
  const ProgramRun run =
      RunProgramBinary("goldbob", {{"QEL_HOST", "headless"}}, dir.path(), {}, [] {
        int ends[2];
        if (::pipe(ends) != 0) ::_exit(122);
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
      });
  EXPECT_EQ(run.code, 2);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "qel: cannot open goldbob.raw in " + dir.path() + ": no such file\n");
}

}  // namespace
}  // namespace qel::test
