// Shared test fixtures: a fresh machine with the real frontend over a display and a console
// that record what they are given, a way to run a program's main sequence in-process, and a
// way to start a built program as a user would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "machine/machine.h"

namespace qel::test {

// A display that keeps what it is shown: every mode switch, and the frames when asked.
struct RecordingDisplay : Display {
  bool keepFrames = false;
  std::vector<std::vector<uint8_t>> frames;  // what each keyboard test showed
  std::vector<int> modes;                    // every mode switch
  void ModeSet(const Machine& m) override { modes.push_back(m.mode); }
  void Show(const Machine& m) override {
    if (keepFrames) frames.emplace_back(m.video.begin(), m.video.begin() + 64000);
  }
};

// A console that logs what it is told, in order: "clear", "move 0,0", "put 'text'", "end".
struct RecordingConsole : Console {
  std::vector<std::string> calls;
  void TextCleared() override { calls.push_back("clear"); }
  void TextMoved(int c, int r) override {
    calls.push_back("move " + std::to_string(c) + "," + std::to_string(r));
  }
  void TextPut(std::string_view t) override { calls.push_back("put '" + std::string(t) + "'"); }
  void TextLineEnd() override { calls.push_back("end"); }
  // The text put, one entry a line end (and the line still open last).
  std::vector<std::string> Lines() const;
};

// The code of the Halt that `f` ends with, or -1 when it returns.
template <typename F>
int HaltCode(F f) {
  try {
    f();
  } catch (const Halt& halt) {
    return halt.code;
  }
  return -1;
}

// A fresh machine with a frontend of recording display and console, unpaced, seed 12345.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { m->frontend = nullptr; }

  // A fresh machine and frontend again, within one test.
  void Reset() {
    m = &ResetMachine();
    auto recording = std::make_unique<RecordingDisplay>();
    auto log = std::make_unique<RecordingConsole>();
    display = recording.get();
    console = log.get();
    frontend = std::make_unique<HostFrontend>(std::move(recording), std::move(log), 0);
    m->frontend = frontend.get();
    m->seed = 12345;
  }
  void Script(ScriptedKey key) { frontend->Script({key}); }

  // Runs a main sequence as RunProgram would, without a host of its own; returns the code.
  int RunMain(void (*main)()) {
    try {
      main();
      m->CheckBreak();
    } catch (const Halt& halt) {
      report = halt.report;
      return halt.code;
    }
    return 0;
  }

  Machine* m = nullptr;
  std::unique_ptr<HostFrontend> frontend;
  RecordingDisplay* display = nullptr;
  RecordingConsole* console = nullptr;
  std::string report;
};

// Whether `text` is the error stop's line "Runtime error NNN at SSSS:OOOO." for `code`, and
// nothing else (IsErrorStopOutput: followed by one line end, as on standard output).
::testing::AssertionResult IsErrorStopLine(const std::string& text, int code);
::testing::AssertionResult IsErrorStopOutput(const std::string& text, int code);

// A built program (or the one at an absolute path) run in a fresh process, in `dir`, with the
// environment given plus PATH (unless the environment given sets it) and the sanitizers'
// options.
struct ProgramRun {
  int code = -1;
  std::string out, err;
};
// `inChild` runs in the new process just before the program starts (to set a limit, say).
ProgramRun RunProgramBinary(const std::string& program,
                            const std::map<std::string, std::string>& env,
                            const std::string& dir = "", const std::vector<std::string>& args = {},
                            const std::function<void()>& inChild = {});

// A temporary directory removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The current folder is `dir` for this object's life, as when a program is started there.
class InDir {
 public:
  explicit InDir(const std::string& dir);
  ~InDir();
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  std::string previous_;
};

// A small tmpfs of `size` ("256k") mounted on `at`, or on a fresh folder: a disk that fills.
// Needs the right to mount (root); where there is none, Mounted() is false and Why() says
// why, and a test skips (in CI too, which may not run as root).
class TinyDisk {
 public:
  explicit TinyDisk(const std::string& size, const std::string& at = "");
  ~TinyDisk();
  TinyDisk(const TinyDisk&) = delete;
  TinyDisk& operator=(const TinyDisk&) = delete;
  bool Mounted() const { return mounted_; }
  const std::string& Path() const { return at_; }
  const std::string& Why() const { return why_; }

 private:
  TempDir dir_;
  std::string at_, why_;
  bool mounted_ = false;
};

// Nearest-neighbour scaling as every path must do it: for each of `targetLength` pixels, the
// one of `sourceLength` whose span holds the target pixel's centre. Found by walking the
// source pixels alongside, not by the product's formula.
inline std::vector<int> PixelsUnderCentres(int targetLength, int sourceLength) {
  std::vector<int> under(static_cast<size_t>(targetLength));
  int s = 0;
  for (int t = 0; t < targetLength; ++t) {
    // Centre (t + 1/2) * sourceLength / targetLength, in units of 1 / (2 * targetLength).
    const int64_t centre = (2 * int64_t{t} + 1) * sourceLength;
    while ((s + 1) * 2 * int64_t{targetLength} <= centre) ++s;
    under[static_cast<size_t>(t)] = s;
  }
  return under;
}

// An indexed PNG as the capture writes it.
struct IndexedImage {
  int width = 0, height = 0, bitDepth = 0, paletteSize = 0;
  std::vector<uint8_t> pixels;  // one index a pixel
  std::vector<std::array<uint8_t, 3>> palette;
};
IndexedImage ReadIndexedPng(const std::string& path);

std::string ReadFile(const std::string& path);

}  // namespace qel::test
