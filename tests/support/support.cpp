/*
 * Does the fixtures' work with the system: it runs built programs in child processes, makes and
 * removes temporary folders and mounts, and reads files and PNGs back. RunProgramBinary sends the
 * child's streams to files in a TempDir, waits for the child, and reads them before that folder
 * goes. TinyDisk likewise mounts on a TempDir of its own unless given another place.
 */
#include "tests/support/support.h"

#include <png.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace qel::test {

std::vector<std::string> RecordingConsole::Lines() const {
  std::vector<std::string> lines{""};
  for (const std::string& call : calls) {
    if (call == "end") lines.emplace_back();
    // For "put 'abc'", 9 characters long, this takes 3 from position 5, leaving out the quotes.
    // Each "end" has already opened a new last entry for later text.
    if (call.rfind("put '", 0) == 0) lines.back() += call.substr(5, call.size() - 6);
  }
  return lines;
}

::testing::AssertionResult IsErrorStopLine(const std::string& text, int code) {
  char expected[32];
  std::snprintf(expected, sizeof expected, "Runtime error %03d at ", code);
  const std::regex place("[0-9A-F]{4}:[0-9A-F]{4}\\.");
  // Code 2 must read "002". The pattern has to match all the rest, so text after the full stop
  // fails.
  if (text.rfind(expected, 0) == 0 && std::regex_match(text.substr(std::strlen(expected)), place)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "expected the line of error stop " << code << ", got '" << text << "'";
}

::testing::AssertionResult IsErrorStopOutput(const std::string& text, int code) {
  if (text.empty() || text.back() != '\n') {
    return ::testing::AssertionFailure()
           << "expected a line ending in a line end, got '" << text << "'";
  }
  // Only one line end is taken off; a second would stay and fail the match.
  return IsErrorStopLine(text.substr(0, text.size() - 1), code);
}

ProgramRun RunProgramBinary(const std::string& program,
                            const std::map<std::string, std::string>& env, const std::string& dir,
                            const std::vector<std::string>& args,
                            const std::function<void()>& inChild) {
  TempDir io;
  const std::string outPath = io / "out", errPath = io / "err", inPath = io / "in";
  const std::string path =
      program.starts_with('/') ? program : std::string(QEL_BIN_DIR) + "/" + program;
  const pid_t pid = ::fork();
  // The child must leave through execve or _exit: a normal return would run the destructor of `io`
  // and delete the folder the parent still has to read.
  if (pid == 0) {
    std::vector<std::string> vars;
    // PATH, unless the test sets its own, and the sanitizers' options with their leak
    // suppressions.
    for (const char* name : {"PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      const char* p = std::getenv(name);
      if (p != nullptr && env.count(name) == 0) vars.push_back(std::string(name) + "=" + p);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    // These pointers lead into the strings of `vars`, so it must be complete before the first is
    // taken.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    // Standard input an empty file of the test's own.
    if (std::freopen(outPath.c_str(), "w", stdout) == nullptr ||
        std::freopen(errPath.c_str(), "w", stderr) == nullptr ||
        std::freopen(inPath.c_str(), "w+", stdin) == nullptr) {
      ::_exit(121);
    }
    ::setsid();  // no controlling terminal: the text mirror stays off
    // Code 120 means the folder could not be entered; 121 means the streams could not be
    // redirected or the program could not be started.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(120);
    if (inChild) inChild();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(121);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramRun run;
  // Death by a signal is reported as a shell does: signal 11 gives 139.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(outPath);
  run.err = ReadFile(errPath);
  return run;
}

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so the pattern is a modifiable string and becomes
  // the path afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "qel-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a failed removal is ignored instead of thrown from the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The current folder belongs to the whole process, so nested objects must end in reverse order for
// each to restore the right one.
InDir::InDir(const std::string& dir) : previous_(std::filesystem::current_path().string()) {
  EXPECT_EQ(::chdir(dir.c_str()), 0) << dir;
}

InDir::~InDir() { EXPECT_EQ(::chdir(previous_.c_str()), 0) << previous_; }

// `dir_` is declared before `at_`, so its folder exists by the time `at_` takes the path.
TinyDisk::TinyDisk(const std::string& size, const std::string& at)
    : at_(at.empty() ? dir_.path() : at) {
  mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  if (!mounted_) why_ = std::string("a tmpfs cannot be mounted here: ") + std::strerror(errno);
}

TinyDisk::~TinyDisk() {
  // This runs before the destructor of `dir_`, so the folder is no longer a mount point when it is
  // removed. Detaching works even while files there are open.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

IndexedImage ReadIndexedPng(const std::string& path) {
  IndexedImage image;

  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return image;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  // libpng reports an error by jumping back here with a nonzero value, which skips the reading and
  // goes on to the cleanup. `rows` is declared outside so that the jump does not bypass its
  // destructor.
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.bitDepth = png_get_bit_depth(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // Without a palette chunk, `paletteSize` stays 0 and `palette` empty.
    if (png_get_PLTE(png, info, &colours, &count) != 0) {
      image.paletteSize = count;
      for (int i = 0; i < count; ++i) {
        image.palette.push_back({colours[i].red, colours[i].green, colours[i].blue});
      }
    }
    if (image.bitDepth < 8) png_set_packing(png);  // a byte a pixel, whatever the depth
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    rows.resize(image.height);
    // The rows point into `pixels`, which must have its final size first. Steps of `width` bytes
    // rely on one byte a pixel.
    for (int y = 0; y < image.height; ++y) rows[y] = image.pixels.data() + y * image.width;
    png_read_image(png, rows.data());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return image;
}

}  // namespace qel::test
