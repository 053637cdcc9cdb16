// The built programs run as a user would start them, on the headless host.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/support.h"

namespace qel::test {
namespace {

// The key is already there at the first keyboard test, so the single captured frame shows the
// screen before anything is drawn.
TEST(ShadebobProgram, KeyAtFirstTestShowsOnlyColourZero) {
  TempDir dir;
  ProgramRun run = RunProgramBinary("shadebob", {{"QEL_HOST", "headless"},
                                                 {"QEL_KEYS", "key@1"},
                                                 {"QEL_CAPTURE", dir / "cap"},
                                                 {"QEL_TEXT", dir / "text"}});
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  IndexedImage frame = ReadIndexedPng(dir / "cap/000001.png");
  EXPECT_EQ(frame.width, 320);
  EXPECT_EQ(frame.height, 200);
  EXPECT_EQ(frame.bitDepth, 8);
  EXPECT_EQ(frame.paletteSize, 256);
  EXPECT_TRUE(
      std::all_of(frame.pixels.begin(), frame.pixels.end(), [](uint8_t p) { return p == 0; }));
  EXPECT_FALSE(std::ifstream(dir / "cap/000002.png").good()) << "one test, one capture";
  // The text file has 25 rows with trailing blanks cut, so an empty text screen is 25 bare line
  // ends.
  EXPECT_EQ(ReadFile(dir / "text"), std::string(25, '\n'));
}

TEST(ShadebobProgram, CapturedFramesCarryTheRampPalette) {
  TempDir dir;
  ProgramRun run = RunProgramBinary("shadebob", {{"QEL_HOST", "headless"},
                                                 {"QEL_KEYS", "esc@40"},
                                                 {"QEL_SEED", "7"},
                                                 {"QEL_CAPTURE", dir.path()}});
  ASSERT_EQ(run.code, 0) << run.err;
  // The key arrives at test 40; the capture of the test before it is examined.
  IndexedImage frame = ReadIndexedPng(dir / "000039.png");
  ASSERT_EQ(frame.paletteSize, 256);
  // The captured levels are six-bit DAC levels widened to eight bits: 63 becomes 252 | 3 = 255,
  // and 1 becomes 4.
  EXPECT_EQ(frame.palette[63], (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(frame.palette[1], (std::array<uint8_t, 3>{4, 4, 4}));
  EXPECT_EQ(frame.palette[126], (std::array<uint8_t, 3>{255, 0, 255}));
  int lit = 0;
  for (uint8_t p : frame.pixels) lit += p != 0;
  EXPECT_GT(lit, 961) << "the trail is building up";
  // A fixed seed repeats the run.
  TempDir again;
  RunProgramBinary("shadebob", {{"QEL_HOST", "headless"},
                                {"QEL_KEYS", "esc@40"},
                                {"QEL_SEED", "7"},
                                {"QEL_CAPTURE", again.path()}});
  // Whole files are compared, so the palette and the encoding must repeat as well as the pixels.
  EXPECT_EQ(ReadFile(dir / "000039.png"), ReadFile(again / "000039.png"));
}

TEST(ShadebobProgram, CtrlBreakEndsWith255) {
  TempDir dir;
  ProgramRun run = RunProgramBinary(
      "shadebob", {{"QEL_HOST", "headless"}, {"QEL_KEYS", "break@5"}, {"QEL_TEXT", dir / "text"}});
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(ReadFile(dir / "text").substr(0, 3), "^C\n");
}

TEST(ShadebobProgram, HeapTooSmallIsErrorStop203) {
  // One byte less than the 64001 the program needs; the second run below has exactly enough and
  // ends normally on its key.
  ProgramRun run = RunProgramBinary("shadebob", {{"QEL_HOST", "headless"}, {"QEL_HEAP", "64000"}});
  EXPECT_EQ(run.code, 203);
  EXPECT_TRUE(IsErrorStopOutput(run.out, 203));
  run = RunProgramBinary("shadebob",
                         {{"QEL_HOST", "headless"}, {"QEL_HEAP", "64001"}, {"QEL_KEYS", "key@2"}});
  EXPECT_EQ(run.code, 0) << run.out << run.err;
}

TEST(ShadebobProgram, MalformedSettingStopsBeforeStart) {
  TempDir dir;
  ProgramRun run = RunProgramBinary(
      "shadebob", {{"QEL_HOST", "headless"}, {"QEL_FPS", "fast"}, {"QEL_TEXT", dir / "text"}});
  EXPECT_EQ(run.code, 64);
  EXPECT_NE(run.err.find("QEL_FPS"), std::string::npos) << run.err;
  // The complaint must be a single line that names the setting.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  // The text file is absent altogether, unlike after a run that started, which leaves one even
  // when the screen is blank.
  EXPECT_FALSE(std::ifstream(dir / "text").good()) << "nothing ran";
}

TEST(ShadebobProgram, NoDisplayIsSaidClearly) {
  ProgramRun run = RunProgramBinary("shadebob", {{"QEL_HOST", "window"}});
  // The exact exit code is left open here; it only has to differ from 0, and the message must
  // mention the window.
  EXPECT_NE(run.code, 0);
  EXPECT_NE(run.err.find("window"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace qel::test
