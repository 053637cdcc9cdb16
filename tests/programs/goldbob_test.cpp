/*
 * Tests the gold bob trail at three levels: goldbob::DrawBob on plain buffers, RunGoldbob and Main
 * inside the test process, and the built program in a folder of its own. The in-process fixture
 * writes a small goldbob.raw with known colours and pixels, so that DAC entries and whole frames
 * can be predicted. The frame test replays the bob's path with a second Wanderer from the same
 * seed and draws the expected frames with DrawBob itself, so it relies on the DrawBob tests for
 * the drawing.
 */
#include "goldbob/goldbob.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/wanderer.h"
#include "tests/support/support.h"
#include "vga/vga.h"

namespace qel::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A sprite whose pixels tell their place (1 + r + c, never 0) except for a transparent hole.
Bytes Sprite(uint8_t base = 1) {
  // r + c is at most 62, so base 1 gives the values 1..63 and base 101 gives 101..163. The two
  // ranges do not overlap, which lets a test tell from a pixel's value which bob it came from.
  Bytes bob(1024);
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) bob[r * 32 + c] = static_cast<uint8_t>(base + (r + c) % 100);
  }
  for (int r = 10; r < 20; ++r) {
    for (int c = 10; c < 20; ++c) bob[r * 32 + c] = 0;
  }
  return bob;
}

TEST(DrawBob, CopiesNonZeroPixelsOnly) {
  Bytes screen(64001, 0xEE);
  const Bytes bob = Sprite();
  goldbob::DrawBob(screen.data(), bob.data(), 100, 60);
  EXPECT_EQ(screen[60 * 320 + 100], bob[0]);
  EXPECT_EQ(screen[91 * 320 + 131], bob[31 * 32 + 31]);
  EXPECT_EQ(screen[75 * 320 + 115], 0xEE) << "colour 0 leaves the screen alone";
  EXPECT_EQ(screen[59 * 320 + 100], 0xEE) << "above";
  EXPECT_EQ(screen[92 * 320 + 100], 0xEE) << "below";
  EXPECT_EQ(screen[60 * 320 + 99], 0xEE) << "left";
  EXPECT_EQ(screen[60 * 320 + 132], 0xEE) << "right";
  int changed = 0;
  for (uint8_t b : screen) changed += b != 0xEE;
  // Counting works because no sprite value equals the 0xEE background: 1024 pixels less the 10 by
  // 10 hole leave 924 changed bytes.
  EXPECT_EQ(changed, 1024 - 100);
}

TEST(DrawBob, NewerCoversOlderExceptWhereItIsZero) {
  Bytes screen(64001, 0);
  const Bytes older = Sprite(101), newer = Sprite(1);
  goldbob::DrawBob(screen.data(), older.data(), 100, 60);
  // The second bob lies 5 columns right of the first and 2 rows below it, so screen pixel (110,
  // 65) is row 3, column 5 of the newer one and row 5, column 10 of the older one.
  goldbob::DrawBob(screen.data(), newer.data(), 105, 62);
  // Inside the newer bob's hole (rows 72..81, columns 115..124) the older one shows through.
  EXPECT_EQ(screen[75 * 320 + 118], older[15 * 32 + 18]);
  // Elsewhere in the overlap the newer one covers it.
  EXPECT_EQ(screen[65 * 320 + 110], newer[3 * 32 + 5]);
  // This is the older bob's last pixel, with value 101 + 62 = 163. The newer bob puts 1 + 29 + 26
  // = 56 over it.
  EXPECT_EQ(screen[91 * 320 + 131], newer[29 * 32 + 26]);
  // Where only the older lies it stays.
  EXPECT_EQ(screen[60 * 320 + 100], older[0]);
}

TEST(DrawBob, ExtremePathPositionsStayInTheFrame) {
  Bytes screen(64001, 0);
  Bytes solid(1024, 9);
  const struct {
    int16_t x, y;
    int left, right, top, bottom;
  } cases[] = {{100, 50, 260, 291, 150, 181}, {-100, -50, 60, 91, 50, 81}};
  for (auto c : cases) {
    std::fill(screen.begin(), screen.end(), 0);
    // Path positions are relative to the screen point (160, 100). At the far end x = 100 gives the
    // left edge 260 and the right edge 260 + 31 = 291.
    goldbob::DrawBob(screen.data(), solid.data(), static_cast<int16_t>(c.x + 160),
                     static_cast<int16_t>(c.y + 100));
    EXPECT_EQ(screen[c.top * 320 + c.left], 9);
    EXPECT_EQ(screen[c.bottom * 320 + c.right], 9);
    EXPECT_EQ(screen[c.bottom * 320 + c.right + 1], 0);
    EXPECT_EQ(screen[c.top * 320 + c.left - 1], 0);
  }
  // A corner off the frame is clipped, never written outside the buffer; at Left 288 the bob
  // ends at column 319, at 289 its last column would be column 0 of the next row.
  const struct {
    int16_t left, top;
    // The expected count is visible columns times visible rows: at (-20, -20) 32 - 20 = 12 of
    // each, at (300, 190) 320 - 300 = 20 columns and 200 - 190 = 10 rows.
    int written;
  } corners[] = {{-20, -20, 12 * 12}, {300, 190, 20 * 10}, {-32, 0, 0},
                 {320, 0, 0},         {288, 0, 1024},      {289, 0, 31 * 32}};
  for (auto c : corners) {
    std::fill(screen.begin(), screen.end(), 0);
    goldbob::DrawBob(screen.data(), solid.data(), c.left, c.top);
    int written = 0, inside = 0;
    for (int i = 0; i < 64001; ++i) {
      if (screen[i] == 0) continue;
      ++written;
      // The place is worked out from the buffer offset, so a pixel that wrapped into the next
      // screen row lands outside the square and is missing from inside. Byte 64000, past the
      // visible screen, counts as row 200, column 0.
      const int x = i % 320 - c.left, y = i / 320 - c.top;
      inside += x >= 0 && x < 32 && y >= 0 && y < 32;
    }
    EXPECT_EQ(written, c.written) << c.left << "," << c.top;
    EXPECT_EQ(inside, c.written) << c.left << "," << c.top << ": written outside the bob's square";
  }
}

// The effect run in-process, in a folder that holds a goldbob.raw made here.
class Goldbob : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    palette.assign(768, 0);
    palette[0] = 40, palette[1] = 80, palette[2] = 255;  // background: entry 0 not black
    // The other entries are a ramp of red alone. The DAC takes the upper six bits of each level,
    // so entry 200 shows up as 200 >> 2 = 50.
    for (int i = 1; i < 256; ++i) palette[3 * i] = static_cast<uint8_t>(i);
    WriteImage(Sprite());
  }
  // Writes the file as 32 header bytes, 768 palette bytes and then the sprite, replacing an
  // earlier one. The palette must be filled before the call.
  void WriteImage(const Bytes& bob) {
    std::ofstream out("goldbob.raw", std::ios::binary | std::ios::trunc);
    out << std::string(32, '\0');
    out.write(reinterpret_cast<const char*>(palette.data()), 768);
    out.write(reinterpret_cast<const char*>(bob.data()), static_cast<std::streamsize>(bob.size()));
  }
  static bool AllZero(const std::vector<uint8_t>& frame) {
    return std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; });
  }

  // The order of these members matters: here is built from dir's path, so dir must exist first,
  // and it is destroyed last.
  TempDir dir;
  InDir here{dir.path()};
  Bytes palette;
};

TEST_F(Goldbob, KeyWaitingAtTheStartShowsOnlyTheBackground) {
  SetMode(0x13);
  m->KeyDown(PcKey::kSpace, kSpaceKeystroke);
  // A count of 0 stands for 65536 frames, so it is the waiting key that ends this run.
  goldbob::RunGoldbob(0, 70);
  EXPECT_EQ(m->keyboardTests, 1U);
  EXPECT_TRUE(std::all_of(m->video.begin(), m->video.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(m->dac[0], (Rgb6{10, 20, 63})) << "entry 0 keeps the file's colour";
  EXPECT_EQ(m->dac[200], (Rgb6{50, 0, 0}));
  // A key leaves the three blocks allocated, whereas a run that reaches its frame count releases
  // them.
  EXPECT_EQ(m->blocks.size(), 3U) << "returns without releasing its blocks";
  EXPECT_EQ(m->keyBuffer.size(), 1U) << "the key is left unread";
}

TEST_F(Goldbob, EachFrameShowsTheSixEvenTrailPositions) {
  display->keepFrames = true;
  SetMode(0x13);
  goldbob::RunGoldbob(400, 70);
  ASSERT_EQ(display->frames.size(), 400U);
  EXPECT_TRUE(AllZero(display->frames[0])) << "the first test comes before any drawing";
  EXPECT_TRUE(m->blocks.empty()) << "all three blocks released";

  // Replay the path from the same seed: frame f shows Advance calls f+1, f+3, ..., f+11.
  Randomize();
  Wanderer path{.AmpX = 100, .AmpY = 50};
  path.Start(70);
  std::vector<std::pair<int16_t, int16_t>> positions;  // positions[i]: call i + 1
  for (int call = 1; call <= 411; ++call) {
    path.Advance();
    // The first 11 calls fill the trail before any frame is drawn and do without the peak check.
    // From call 12 on, one call with its check belongs to each frame, which makes 11 + 400 = 411
    // calls.
    if (call > 11) path.CheckPeaks();
    positions.emplace_back(path.X, path.Y);
  }
  const Bytes bob = Sprite();
  for (int f = 1; f < 400; ++f) {
    std::vector<uint8_t> expected(64001, 0);
    // The positions run from the oldest to the newest, so newer bobs cover older ones. Frame 1
    // uses positions[1], [3] and so on up to [11], which are calls 2, 4, ..., 12.
    for (int k = 0; k <= 10; k += 2) {
      auto [x, y] = positions[f + k];
      goldbob::DrawBob(expected.data(), bob.data(), static_cast<int16_t>(x + 160),
                       static_cast<int16_t>(y + 100));
    }
    // DrawBob works on the 64001-byte buffer, while a kept frame holds only the 64000 visible
    // pixels.
    expected.resize(64000);
    ASSERT_TRUE(expected == display->frames[f])
        << "frame " << f << " (shown at test " << f + 1 << ")";
  }
  // After 400 frames the trail holds calls 401..411, the odd entries too.
  for (int k = 0; k <= 10; ++k) {
    EXPECT_EQ(goldbob::TrailX[k], positions[400 + k].first) << k;
    EXPECT_EQ(goldbob::TrailY[k], positions[400 + k].second) << k;
  }
  EXPECT_EQ(goldbob::FrameCount, 400);
}

TEST_F(Goldbob, AllZeroSpriteDrawsNothing) {
  WriteImage(Bytes(1024, 0));
  display->keepFrames = true;
  SetMode(0x13);
  goldbob::RunGoldbob(200, 70);
  ASSERT_EQ(display->frames.size(), 200U);
  for (const auto& frame : display->frames) ASSERT_TRUE(AllZero(frame));
  EXPECT_TRUE(AllZero(std::vector<uint8_t>(m->video.begin(), m->video.begin() + 64000)));
}

TEST_F(Goldbob, FramesCountsFramesAndZeroMeans65536) {
  SetMode(0x13);
  for (uint16_t frames : {1, 2, 777}) {
    // The counter is cleared so that each count belongs to one run.
    m->keyboardTests = 0;
    goldbob::RunGoldbob(frames, 70);
    EXPECT_EQ(m->keyboardTests, frames);
    EXPECT_EQ(goldbob::FrameCount, frames);
    EXPECT_TRUE(m->blocks.empty());
  }
  m->keyboardTests = 0;
  goldbob::RunGoldbob(0, 70);
  EXPECT_EQ(m->keyboardTests, 65536U);
  // The 16-bit counter passes 65535, comes back to 0 and so matches the requested 0 only after
  // 65536 frames.
  EXPECT_EQ(goldbob::FrameCount, 0) << "wrapped";
}

TEST_F(Goldbob, MainSequence) {
  Script({ScriptedKey::Kind::kKey, 50});
  EXPECT_EQ(RunMain(goldbob::Main), 0);
  EXPECT_EQ(display->modes, (std::vector<int>{0x13, 0x03}));
  EXPECT_EQ(m->keyboardTests, 50U);
}

TEST_F(Goldbob, FailuresStopInMode13h) {
  const struct {
    const char* what;
    uint64_t heap;
    bool file;
    int code;
  } cases[] = {{"no room for ScreenBuf", 1024 + 768 + 64000, true, 203},
               {"no room for PaletteBuf", 1024 + 767, true, 203},
               {"no goldbob.raw", 1024 + 768 + 64001, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    m->heapLimit = c.heap;
    if (!c.file) ::unlink("goldbob.raw");
    EXPECT_EQ(RunMain(goldbob::Main), c.code);
    EXPECT_EQ(m->mode, 0x13);
    EXPECT_EQ(display->modes, std::vector<int>{0x13}) << "no switch back to text mode";
  }
}

// The built program, as a user starts it, in a folder with qel's own data files.
class GoldbobProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ProgramRun made = RunProgramBinary("qel_data", {}, dir.path());
    // A fatal failure in SetUp keeps the test body from running without its data files.
    ASSERT_EQ(made.code, 0) << made.err;
  }
  TempDir dir;
};

TEST_F(GoldbobProgram, KeyAtFirstTestShowsTheFilesBackgroundColour) {
  ProgramRun run = RunProgramBinary(
      "goldbob", {{"QEL_HOST", "headless"}, {"QEL_KEYS", "key@1"}, {"QEL_CAPTURE", dir / "cap"}},
      dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, "");
  IndexedImage frame = ReadIndexedPng(dir / "cap/000001.png");
  ASSERT_EQ(frame.paletteSize, 256);
  EXPECT_TRUE(
      std::all_of(frame.pixels.begin(), frame.pixels.end(), [](uint8_t p) { return p == 0; }));
  const std::string file = ReadFile(dir / "goldbob.raw");
  for (int i = 0; i < 3; ++i) {
    const int level = static_cast<uint8_t>(file[32 + i]) >> 2;
    // Six bits are widened to eight by repeating the top two at the bottom: a file byte of 200
    // becomes level 50 and is shown as 200 | 3 = 203.
    EXPECT_EQ(frame.palette[0][i], (level << 2) | (level >> 4)) << "component " << i;
  }
  EXPECT_NE(frame.palette[0], (std::array<uint8_t, 3>{0, 0, 0})) << "the background is not black";
}

TEST_F(GoldbobProgram, TrailOfGoldOverTheBackground) {
  ProgramRun run = RunProgramBinary("goldbob",
                                    {{"QEL_HOST", "headless"},
                                     {"QEL_KEYS", "key@200"},
                                     {"QEL_SEED", "5"},
                                     {"QEL_CAPTURE", dir / "cap"}},
                                    dir.path());
  ASSERT_EQ(run.code, 0) << run.err;
  IndexedImage frame = ReadIndexedPng(dir / "cap/000199.png");
  int background = 0;
  for (uint8_t p : frame.pixels) background += p == 0;
  // Six discs of about 750 pixels each, overlapping: between one and six discs' worth.
  const int covered = 64000 - background;
  EXPECT_GT(covered, 750) << covered;
  // The upper bound counts six full 32 by 32 squares, 6144 pixels, which holds however little the
  // bobs overlap.
  EXPECT_LE(covered, 6 * 1024) << covered;
}

TEST_F(GoldbobProgram, MissingFileIsRuntimeError2) {
  ::unlink((dir / "goldbob.raw").c_str());
  ProgramRun run = RunProgramBinary("goldbob", {{"QEL_HOST", "headless"}}, dir.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(IsErrorStopOutput(run.out, 2));
  // Then the line that says where the data files are (ProgramMessages tests it).
  EXPECT_TRUE(
      run.err.starts_with("qel: cannot open goldbob.raw in " + dir.path() + ": no such file\n"))
      << run.err;
}

TEST_F(GoldbobProgram, CtrlBreakEndsWith255) {
  ProgramRun run = RunProgramBinary(
      "goldbob", {{"QEL_HOST", "headless"}, {"QEL_KEYS", "break@3"}, {"QEL_TEXT", dir / "text"}},
      dir.path());
  EXPECT_EQ(run.code, 255);
  EXPECT_EQ(ReadFile(dir / "text").substr(0, 3), "^C\n");
}

}  // namespace
}  // namespace qel::test
