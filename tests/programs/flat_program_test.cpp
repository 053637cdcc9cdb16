#include "flat/flat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "flat/plane.h"
#include "flat/tables.h"
#include "tests/support/flat_support.h"
#include "vga/vga.h"

namespace qel::test {
namespace {

// A fixed noise texture, so that no two steps draw the same frame (with texels of offset & 255,
// steps two apart look alike: two rows down is 256 offsets on).
std::vector<uint8_t> NoiseTexture() {
  std::vector<uint8_t> texture(flat::kTextureSize);
  std::minstd_rand noise(4711);
  for (uint8_t& texel : texture) texel = static_cast<uint8_t>(noise() >> 8);
  return texture;
}

// A complete texture file: the noise texture, and a palette whose entry 0 is bright red.
void WriteTextureFile(const std::string& path) {
  std::string file(32, 'H');
  for (int i = 0; i < 256; ++i) {
    file += static_cast<char>(255 - i);
    file += static_cast<char>(i);
    file += static_cast<char>((i * 7) & 255);
  }
  const std::vector<uint8_t> texture = NoiseTexture();
  file.append(texture.begin(), texture.end());
  std::ofstream(path, std::ios::binary) << file;
}

// The tables of all 128 steps, on the program's blocks of the machine as it stands.
void MakeTables() {
  flat::AllocateBlocks();
  flat::TablePass();
}

// What the screen shows for each step 1..128, drawn on a cleared buffer from the noise
// texture with the tables in place.
std::vector<std::vector<uint8_t>> ReferenceFrames() {
  std::vector<uint8_t> texture = NoiseTexture();
  std::vector<uint8_t> buf(flat::kScreenBufSize);
  uint8_t* const oldTexture = flat::Texture;
  uint8_t* const oldBuffer = flat::Buffers[0];
  flat::Texture = texture.data();
  flat::Buffers[0] = buf.data();
  std::vector<std::vector<uint8_t>> frames(129);
  for (int16_t s = 1; s <= 128; ++s) {
    std::fill(buf.begin(), buf.end(), 0);
    flat::DrawPlane(1, s);
    frames[s].assign(buf.begin(), buf.begin() + 64000);
  }
  flat::Texture = oldTexture;
  flat::Buffers[0] = oldBuffer;
  return frames;
}

TEST(FlatReference, NoTwoStepsLookAlike) {
  MakeTables();
  const auto references = ReferenceFrames();
  for (int a = 1; a <= 128; ++a) {
    for (int b = a + 1; b <= 128; ++b) ASSERT_NE(references[a], references[b]) << a << " and " << b;
  }
}

// The step a shown frame belongs to, or 0 when it is none of them.
int StepOf(const std::vector<uint8_t>& frame, const std::vector<std::vector<uint8_t>>& references) {
  for (int s = 1; s <= 128; ++s) {
    if (frame == references[s]) return s;
  }
  return 0;
}

class FlatFrames : public FlatTables {
 protected:
  void SetUp() override {
    FlatTables::SetUp();
    flat::TablePass();
    flat::Texture = texture.data();
    flat::ScreenBuf = screen.data();
    flat::Buffers[0] = screen.data();
    SetMode(0x13);
    flat::Step = 2;
    flat::Dir = 0;
  }
  std::vector<uint8_t> texture = NoiseTexture();
  std::vector<uint8_t> screen = std::vector<uint8_t>(flat::kScreenBufSize);
};

TEST_F(FlatFrames, EscHeldDrawsExactlyOneFrameOfStep3) {
  const auto references = ReferenceFrames();
  display->keepFrames = true;
  Script({ScriptedKey::Kind::kEsc, 1});
  flat::RunFrames();
  ASSERT_EQ(m->keyboardTests, 1U);
  EXPECT_EQ(StepOf(display->frames[0], references), 3);
  EXPECT_EQ(flat::Step, 3);
}

TEST_F(FlatFrames, StepSwingsBetween127And1) {
  const auto references = ReferenceFrames();
  display->keepFrames = true;
  Script({ScriptedKey::Kind::kEsc, 400});
  flat::RunFrames();
  ASSERT_EQ(display->frames.size(), 400U);
  // 3..127, then 126..1, then 2..127, then down again from 126.
  std::vector<int> expected;
  for (int s = 3; s <= 127; ++s) expected.push_back(s);
  for (int s = 126; s >= 1; --s) expected.push_back(s);
  for (int s = 2; s <= 127; ++s) expected.push_back(s);
  for (int s = 126; expected.size() < 400; --s) expected.push_back(s);
  for (size_t f = 0; f < display->frames.size(); ++f) {
    ASSERT_EQ(StepOf(display->frames[f], references), expected[f]) << "frame " << f + 1;
  }
}

TEST_F(FlatFrames, MarginsStayBlackOnEveryFrame) {
  display->keepFrames = true;
  Script({ScriptedKey::Kind::kEsc, 260});
  flat::RunFrames();
  for (size_t f = 0; f < display->frames.size(); ++f) {
    const auto& frame = display->frames[f];
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (y >= 50 && y <= 149 && x >= 60 && x <= 260) continue;
        ASSERT_EQ(frame[320 * y + x], 0) << "frame " << f + 1 << " pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(FlatFrames, OnlyEscsPressCodeEndsTheLoop) {
  // Another key passes through port 60h and waits in the BIOS buffer; neither ends the loop.
  Script({ScriptedKey::Kind::kKey, 2});
  Script({ScriptedKey::Kind::kEsc, 5});
  screen[64000] = 0x5A;
  flat::RunFrames();
  EXPECT_EQ(m->keyboardTests, 5U);
  EXPECT_EQ(m->video[64000], 0x5A) << "all 64001 bytes are copied";
  EXPECT_EQ(m->keyBuffer.size(), 2U) << "keystrokes stay for the shell";
}

using FlatMain = MachineTest;

TEST_F(FlatMain, HeapBoundary) {
  TempDir dir;  // no texture file here
  InDir in(dir.path());
  m->heapLimit = 226996;
  EXPECT_EQ(RunMain(flat::Main), 203);
  EXPECT_EQ(report.substr(0, 18), "Runtime error 203 ");
  EXPECT_EQ(m->text.Line(0), "") << "the stop comes before any progress line";
  EXPECT_TRUE(display->modes.empty()) << "still in text mode";

  Reset();
  m->heapLimit = 226997;
  EXPECT_EQ(RunMain(flat::Main), 2) << "every block fits; the missing file stops it";
  EXPECT_EQ(m->heapUsed, 226997U);
}

TEST_F(FlatMain, MissingFileStopsAfterTheTablePassIn13h) {
  TempDir dir;
  InDir in(dir.path());
  EXPECT_EQ(RunMain(flat::Main), 2);
  EXPECT_TRUE(IsErrorStopLine(report, 2));
  EXPECT_EQ(m->text.Line(0), "128 / 128 ... please wait while calculating");
  EXPECT_EQ(display->modes, (std::vector<int>{0x13}));
  EXPECT_EQ(m->blocks.size(), 361U * 2 + 3) << "nothing is released";
  EXPECT_EQ(m->keyboardTests, 0U);
}

// A console that sends the process SIGINT as the first progress line is put: a Ctrl-C typed
// at the terminal during the table pass.
struct InterruptedConsole : RecordingConsole {
  void TextPut(std::string_view text) override {
    if (!typed) ::raise(SIGINT);
    typed = true;
    RecordingConsole::TextPut(text);
  }
  bool typed = false;
};

TEST_F(FlatMain, CtrlBreakInTheTablePassEndsAtTheFirstLineEnd) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "Ctrl-C from the terminal" : "Ctrl-Break recorded");
    Reset();
    if (typed) {
      auto shown = std::make_unique<RecordingDisplay>();
      display = shown.get();
      frontend = std::make_unique<HostFrontend>(std::move(shown),
                                                std::make_unique<InterruptedConsole>(), 0);
      m->frontend = frontend.get();
      frontend->CatchCtrlC();
    } else {
      m->CtrlBreak();
    }
    EXPECT_EQ(RunMain(flat::Main), 255);
    EXPECT_EQ(m->text.Line(0), "1 / 128 ... please wait while calculating");
    EXPECT_EQ(m->text.Line(1), "^C");
    EXPECT_TRUE(display->modes.empty()) << "still in text mode";
  }
}

// The built program, as a user starts it. These need the texture loader.
ProgramRun RunFlat(const TempDir& dir, std::map<std::string, std::string> env) {
  env["QEL_HOST"] = "headless";
  return RunProgramBinary("flat", env, dir.path());
}

TEST(FlatProgram, EscAtFirstTestShowsStep3WithBlackEntry0AndTheCredits) {
  TempDir dir;
  WriteTextureFile(dir / "qel-flat.TEX");
  ProgramRun run = RunFlat(
      dir, {{"QEL_KEYS", "esc@1"}, {"QEL_CAPTURE", dir / "cap"}, {"QEL_TEXT", dir / "text"}});
  ASSERT_EQ(run.code, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  IndexedImage frame = ReadIndexedPng(dir / "cap/000001.png");
  ASSERT_EQ(frame.pixels.size(), 64000U);
  EXPECT_FALSE(std::ifstream(dir / "cap/000002.png").good()) << "exactly one frame";
  MakeTables();
  EXPECT_EQ(StepOf(frame.pixels, ReferenceFrames()), 3);
  ASSERT_EQ(frame.paletteSize, 256);
  EXPECT_EQ(frame.palette[0], (std::array<uint8_t, 3>{0, 0, 0})) << "the file says bright red";
  // File levels 254, 1, 7 become DAC levels 63, 0, 1, shown as 255, 0, 4.
  EXPECT_EQ(frame.palette[1], (std::array<uint8_t, 3>{255, 0, 4}));

  // The credits from row 1, trailing blanks cut; mode 3 has cleared the progress line.
  std::vector<std::string> rows;
  std::istringstream text(ReadFile(dir / "text"));
  for (std::string row; std::getline(text, row);) rows.push_back(row);
  ASSERT_EQ(rows.size(), 25U);
  const std::vector<std::string> top(rows.begin(), rows.begin() + 5);
  EXPECT_EQ(top, (std::vector<std::string>{" -= coded by M0RiLX.J4X.vukl =-", "",
                                           " greetinx kicking out to :", " all membaz of J4X",
                                           " all membaz of vukl"}));
  EXPECT_EQ(rows[5].substr(0, 15), " all Points of ");
  EXPECT_EQ(rows[6].substr(0, 15), " all Points of ");
  for (size_t row = 7; row < rows.size(); ++row) EXPECT_EQ(rows[row], "") << "row " << row + 1;
}

TEST(FlatProgram, CtrlBreakInTheFrameLoopActsAtTheFirstCreditsLine) {
  TempDir dir;
  WriteTextureFile(dir / "qel-flat.TEX");
  ProgramRun run = RunFlat(dir, {{"QEL_KEYS", "break@3,esc@6"}, {"QEL_TEXT", dir / "text"}});
  EXPECT_EQ(run.code, 255) << run.out << run.err;
  EXPECT_EQ(ReadFile(dir / "text").substr(0, 36), " -= coded by M0RiLX.J4X.vukl =-\n^C\n\n");
}

TEST(FlatProgram, MissingFileAndSmallHeap) {
  TempDir dir;
  ProgramRun run = RunFlat(dir, {{"QEL_TEXT", dir / "text"}});
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(IsErrorStopOutput(run.out, 2));
  EXPECT_EQ(ReadFile(dir / "text").substr(0, 44), "128 / 128 ... please wait while calculating\n");

  run = RunFlat(dir, {{"QEL_HEAP", "226996"}, {"QEL_TEXT", dir / "text"}});
  EXPECT_EQ(run.code, 203);
  EXPECT_TRUE(IsErrorStopOutput(run.out, 203));
  EXPECT_EQ(ReadFile(dir / "text"), std::string(25, '\n'));

  run = RunFlat(dir, {{"QEL_HEAP", "226997"}});
  EXPECT_EQ(run.code, 2) << "all blocks fit; then the file is missing";
}

}  // namespace
}  // namespace qel::test
