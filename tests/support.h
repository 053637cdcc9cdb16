// Shared test fixtures: a fresh machine with a host that counts keyboard tests and can keep
// the frames it was shown, a way to run a program's main sequence in-process, and a way to
// start a built program as a user would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/machine.h"

namespace qel::test {

struct RecordingHost : Host {
  bool keepFrames = false;
  std::vector<std::vector<uint8_t>> frames;  // what each keyboard test showed
  std::vector<int> modes;                    // every mode switch
  void ModeSet(Machine& m) override { modes.push_back(m.mode); }
  void KeyboardTest(Machine& m) override {
    if (keepFrames) frames.emplace_back(m.video.begin(), m.video.begin() + 64000);
  }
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

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = &ResetMachine();
    m->host = &host;
    m->seed = 12345;
  }
  void TearDown() override { m->host = nullptr; }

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
  RecordingHost host;
  std::string report;
};

// A built program run in a fresh process, in `dir`, with the environment given plus PATH.
struct ProgramRun {
  int code = -1;
  std::string out, err;
};
ProgramRun RunProgramBinary(const std::string& program, const std::map<std::string, std::string>& env,
                     const std::string& dir = "");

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

// An indexed PNG as the capture writes it.
struct IndexedImage {
  int width = 0, height = 0, bitDepth = 0, paletteSize = 0;
  std::vector<uint8_t> pixels;                 // one index a pixel
  std::vector<std::array<uint8_t, 3>> palette;
};
IndexedImage ReadIndexedPng(const std::string& path);

std::string ReadFile(const std::string& path);

}  // namespace qel::test
