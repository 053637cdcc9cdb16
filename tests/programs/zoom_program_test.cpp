#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "zoom/zoom.h"

namespace qel::test {
namespace {

constexpr uint32_t kHeapNeeded = 402 * 202 + 16384 + 768 + 16001;
static_assert(kHeapNeeded == 114357);

// Runs the test in an empty directory of its own, so no texture file is found.
struct InEmptyDir {
  TempDir dir;
  InDir here{dir.path()};
};

using ZoomMain = MachineTest;

TEST_F(ZoomMain, HeapOneByteShortStopsInTextModeBeforeTheTables) {
  InEmptyDir here;
  m->heapLimit = kHeapNeeded - 1;
  EXPECT_EQ(RunMain(zoom::Main), 203);
  EXPECT_TRUE(IsErrorStopLine(report, 203));
  EXPECT_TRUE(display->modes.empty()) << "still in text mode";
  EXPECT_EQ(m->blocks.size(), 404U) << "every block before ScreenBuf was allocated";
}

TEST_F(ZoomMain, MissingTextureStopsWith002AfterTheSilentTablePass) {
  InEmptyDir here;
  m->heapLimit = kHeapNeeded;  // exactly enough
  Write("C:\\QEL>zoom");
  WriteLn();
  EXPECT_EQ(RunMain(zoom::Main), 2);
  EXPECT_TRUE(IsErrorStopLine(report, 2));
  EXPECT_EQ(display->modes, std::vector<int>{0x13}) << "the stop comes in mode 13h";
  EXPECT_EQ(m->text.Line(0), "C:\\QEL>zoom") << "the text screen is neither cleared nor written";
  EXPECT_EQ(m->text.Row(), 1);
  EXPECT_EQ(m->text.Column(), 0);
  EXPECT_EQ(m->blocks.size(), 405U) << "nothing is released";
  EXPECT_EQ(m->heapUsed, kHeapNeeded);
  EXPECT_EQ(m->keyboardTests, 0U) << "no frame was drawn";
  // The table pass ran to its last level before the load.
  EXPECT_EQ((*zoom::ColMap[200])[100], 200);
  EXPECT_EQ((*zoom::RowMap[200])[49], 100);
  EXPECT_EQ((*zoom::ColMap[1])[50], 1);
}

// A texture file whose tile shows its level at tile column 100 of row 0: at level a that
// pixel reads texel 128 * RowMap[a][0] + ColMap[a][100] = 128 * round(a / 100) + a, and
// those 200 texels hold their level. Every other texel is 201, so no texel is 0. Palette
// entry 0 is not black in the file.
void WriteLevelTexture(const std::string& path) {
  std::string file(32, 'H');
  for (int i = 0; i <= 255; ++i) {
    const std::array<uint8_t, 3> rgb =
        i == 0 ? std::array<uint8_t, 3>{200, 100, 50}
               : std::array<uint8_t, 3>{uint8_t(i), uint8_t(255 - i), 255};
    file.append(rgb.begin(), rgb.end());
  }
  std::string texture(zoom::kTextureSize, char(201));
  for (int a = 1; a <= 200; ++a) texture[128 * (a <= 50 ? 0 : a <= 149 ? 1 : 2) + a] = char(a);
  std::ofstream(path, std::ios::binary) << file << texture;
}

// The level frame n draws: down from 99 to 1, up to 200, down to 1, up again.
int LevelOfFrame(int n) {
  if (n <= 99) return 100 - n;
  if (n <= 298) return n - 98;
  if (n <= 497) return 498 - n;
  return n - 496;
}

struct ZoomRun {
  TempDir dir;
  ProgramRun run;
  explicit ZoomRun(const std::string& keys) {
    WriteLevelTexture(dir / "qel-zoom.TEX");
    run = RunProgramBinary("zoom",
                           {{"QEL_HOST", "headless"},
                            {"QEL_KEYS", keys},
                            {"QEL_CAPTURE", dir / "cap"},
                            {"QEL_TEXT", dir / "text"}},
                           dir.path());
  }
  IndexedImage Frame(int n) const {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.png", n);
    return ReadIndexedPng(dir / "cap/" + name);
  }
};

// As the text file holds it: trailing blanks cut.
const std::string kFirstCreditsLine = " -= coded by M0RiLX.J4X.vukl =-";

TEST(ZoomProgram, EscBeforeTheFirstTestShowsExactlyOneFrameOfLevel99) {
  ZoomRun zoom("esc@1");
  EXPECT_EQ(zoom.run.code, 0) << zoom.run.out << zoom.run.err;
  EXPECT_EQ(zoom.run.out, "");
  IndexedImage frame = zoom.Frame(1);
  ASSERT_EQ(frame.width, 320);
  EXPECT_EQ(frame.pixels[300], 99);
  EXPECT_FALSE(std::ifstream(zoom.dir / "cap/000002.png").good()) << "one frame only";
  EXPECT_EQ(ReadFile(zoom.dir / "text"),
            kFirstCreditsLine +
                "\n\n greetinx kicking out to :\n all membaz of J4X\n"
                " all membaz of vukl\n all Points of 2:2480/3110\n all Points of 2:2410/5054\n" +
                std::string(18, '\n'));
}

TEST(ZoomProgram, LevelsSwingBetween1And200WithBlackMargins) {
  ZoomRun zoom("esc@500");
  ASSERT_EQ(zoom.run.code, 0) << zoom.run.out << zoom.run.err;
  for (int n = 1; n <= 500; ++n) {
    IndexedImage frame = zoom.Frame(n);
    ASSERT_EQ(frame.pixels.size(), 64000U) << "frame " << n;
    ASSERT_EQ(frame.palette[0], (std::array<uint8_t, 3>{0, 0, 0}))
        << "entry 0 is black, frame " << n;
    for (int y : {0, 49, 98, 147}) {
      ASSERT_EQ(frame.pixels[320 * y + 300], LevelOfFrame(n)) << "frame " << n << " row " << y;
    }
    for (int y = 0; y <= 199; ++y) {
      for (int x = 0; x <= 319; ++x) {
        const bool margin = x == 0 || x > 300 || y > 196;
        ASSERT_EQ(frame.pixels[320 * y + x] == 0, margin)
            << "frame " << n << " (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(zoom.Frame(1).palette[255], (std::array<uint8_t, 3>{255, 0, 255}));
}

TEST(ZoomProgram, CtrlBreakWaitsForTheFirstCreditsLine) {
  ZoomRun zoom("break@3,esc@10");
  EXPECT_EQ(zoom.run.code, 255) << zoom.run.out << zoom.run.err;
  EXPECT_TRUE(std::ifstream(zoom.dir / "cap/000010.png").good()) << "the frames went on";
  EXPECT_FALSE(std::ifstream(zoom.dir / "cap/000011.png").good());
  const std::string text = ReadFile(zoom.dir / "text");
  EXPECT_EQ(text.substr(0, kFirstCreditsLine.size() + 4), kFirstCreditsLine + "\n^C\n") << text;
}

}  // namespace
}  // namespace qel::test
