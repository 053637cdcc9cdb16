// qel's own data files, as qel_data draws them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace qel::test {
namespace {

// Runs qel_data with `args` in `dir`; returns its exit code and what it wrote to stderr.
std::pair<int, std::string> RunTool(const std::vector<std::string>& args, const std::string& dir) {
  const ProgramRun run = RunProgramBinary("qel_data", {}, dir, args);
  return {run.code, run.err};
}

// Pixels are palette indices. Levels are held as int so that sums and differences of colours do
// not wrap at 8 bits.
struct ImageFile {
  std::vector<std::array<int, 3>> palette;  // 8-bit levels
  std::vector<uint8_t> pixels;
};

// Splits a file into 32 header bytes, which are skipped, 256 palette entries of 3 bytes, and the
// pixels from 32 + 768 = 800 on. Entry 1, for example, is bytes 35..37. The input must hold at
// least 800 bytes.
ImageFile Parse(const std::string& bytes) {
  ImageFile f;
  for (int i = 0; i < 256; ++i) {
    // The cast to uint8_t comes first because char may be signed: a level of 200 would otherwise
    // turn into -56.
    f.palette.push_back({static_cast<uint8_t>(bytes[32 + 3 * i]),
                         static_cast<uint8_t>(bytes[33 + 3 * i]),
                         static_cast<uint8_t>(bytes[34 + 3 * i])});
  }
  f.pixels.assign(bytes.begin() + 800, bytes.end());
  return f;
}

// Straight-line distance between two colours in RGB space; black to white is about 442.
double Distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Runs the tool afresh for each test in a folder of its own and parses the three results. A failed
// assertion in SetUp keeps the test body from running on empty images.
class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no argument the tool writes into its working directory, which is dir here.
    auto [code, err] = RunTool({}, dir.path());
    ASSERT_EQ(code, 0) << err;
    bob = Parse(ReadFile(dir / "goldbob.raw"));
    flat = Parse(ReadFile(dir / "qel-flat.TEX"));
    zoom = Parse(ReadFile(dir / "qel-zoom.TEX"));
  }
  TempDir dir;
  ImageFile bob, flat, zoom;
};

TEST_F(DataFiles, ExactLengthsAndTheSameBytesEveryRun) {
  const struct {
    const char* name;
    // A length is 800 bytes plus one byte a pixel: 800 + 32 * 32 = 1824 and 800 + 128 * 128 =
    // 17184.
    size_t length;
  } files[] = {{"goldbob.raw", 1824}, {"qel-flat.TEX", 17184}, {"qel-zoom.TEX", 17184}};
  TempDir again;
  // The working directory is still dir, so finding the files in again shows that the argument
  // decides where they go.
  ASSERT_EQ(RunTool({again.path()}, dir.path()).first, 0) << "the folder as an argument";
  for (auto f : files) {
    const std::string bytes = ReadFile(dir / f.name);
    EXPECT_EQ(bytes.size(), f.length) << f.name;
    EXPECT_EQ(bytes, ReadFile(again / f.name)) << f.name;
  }
}

TEST_F(DataFiles, GoldBallIsADiscOverADeepBackground) {
  const auto background = bob.palette[0];
  EXPECT_NE(background, (std::array<int, 3>{0, 0, 0}));
  EXPECT_LT(background[0] + background[1] + background[2], 150) << "a deep colour";
  int brightest = 0, brightestAt = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      // Measured from the middle of the pixel to the centre of the 32 x 32 picture, which lies on
      // the corner between its four middle pixels.
      const double r = std::hypot(x + 0.5 - 16, y + 0.5 - 16);
      const uint8_t p = bob.pixels[y * 32 + x];
      // Pixels between 15 and 16 from the centre are not checked, so the rim may fall either way.
      if (r > 16) {
        EXPECT_EQ(p, 0) << "outside the disc at " << x << "," << y;
      }
      if (r < 15) {
        EXPECT_NE(p, 0) << "inside the disc at " << x << "," << y;
      }
      const auto& c = bob.palette[p];
      // The background is left out, and of equally bright pixels the first in reading order
      // counts.
      if (p != 0 && c[0] + c[1] + c[2] > brightest)
        brightest = c[0] + c[1] + c[2], brightestAt = y * 32 + x;
    }
  }
  EXPECT_LT(brightestAt % 32, 16) << "the highlight lies to the left";
  EXPECT_LT(brightestAt / 32, 16) << "and above the middle";
  // The colours the ball uses are one ramp, dark to light, gold (red over green over blue).
  std::set<uint8_t> used(bob.pixels.begin(), bob.pixels.end());
  used.erase(0);
  EXPECT_GT(used.size(), 40U) << "smoothly shaded";
  int previous = -1;
  // A std::set runs in rising order, so this walks the used entries by palette index; neighbours
  // may be equally bright, but never darker than the one before.
  for (uint8_t p : used) {
    const auto& c = bob.palette[p];
    EXPECT_GE(c[0] + c[1] + c[2], previous) << "entry " << int{p};
    previous = c[0] + c[1] + c[2];
    EXPECT_GE(c[0], c[1]) << "entry " << int{p};
    EXPECT_GE(c[1], c[2]) << "entry " << int{p};
  }
}

TEST_F(DataFiles, FlatTextureTilesSeamlesslyWithoutColourZero) {
  EXPECT_EQ(std::count(flat.pixels.begin(), flat.pixels.end(), 0), 0)
      << "flat shows colour 0 black";
  // The masks wrap coordinates at 128, so u = 128 reads column 0 again, as a repeated texture
  // does.
  const auto colour = [&](int u, int v) {
    return flat.palette[flat.pixels[(v & 127) * 128 + (u & 127)]];
  };
  // For each direction, the largest colour step across the repeat is no larger than inside.
  // The diagonal covers reading across a row end: the texel before (0, v) is (127, v - 1).
  std::vector<double> steps;
  for (auto [du, dv] : {std::pair{1, 0}, {0, 1}, {1, 1}}) {
    double inside = 0, seam = 0;
    for (int v = 0; v < 128; ++v) {
      for (int u = 0; u < 128; ++u) {
        const double step = Distance(colour(u, v), colour(u + du, v + dv));
        // A step that leaves the 128 x 128 square counts as seam: from u = 127 with du = 1 it
        // compares column 127 with column 0.
        double& largest = (u + du > 127 || v + dv > 127) ? seam : inside;
        largest = std::max(largest, step);
        // Only the horizontal direction has dv = 0, so steps holds one value for each texel, 16384
        // in all.
        if (dv == 0) steps.push_back(step);
      }
    }
    EXPECT_LE(seam, inside) << "a seam shows where the texture repeats, direction " << du << ","
                            << dv;
  }
  std::sort(steps.begin(), steps.end());
  // Once sorted, the middle element is the median, and the next check takes the 90th percentile.
  // Both need the sort above.
  EXPECT_LT(steps[steps.size() / 2], 25) << "smooth: most neighbours are close in colour";
  EXPECT_LT(steps[steps.size() * 9 / 10], 60);
  std::set<uint8_t> used(flat.pixels.begin(), flat.pixels.end());
  EXPECT_GT(used.size(), 200U) << "rich colour";
}

TEST_F(DataFiles, ZoomTextureHasDetailAtEveryScale) {
  EXPECT_EQ(zoom.palette[0], (std::array<int, 3>{0, 0, 0}));
  // At the deepest zoom only texels 0, 1, 128 and 129 fill the tile: they must not be one colour.
  std::set<uint8_t> corner{zoom.pixels[0], zoom.pixels[1], zoom.pixels[128], zoom.pixels[129]};
  EXPECT_GE(corner.size(), 2U);
  // Every square window from 4 to 128 texels at the anchored corner holds several colours.
  for (int size = 4; size <= 128; size *= 2) {
    std::set<uint8_t> seen;
    // The window is half as high as it is wide, like the tile with its 50 rows by 100 columns. At
    // size 4 it holds 2 rows of 4, so 8 texels must show at least 4 different indices.
    for (int v = 0; v < size / 2; ++v) {
      for (int u = 0; u < size; ++u) seen.insert(zoom.pixels[v * 128 + u]);
    }
    EXPECT_GE(seen.size(), 4U) << size << " texels across";
  }
}

TEST_F(DataFiles, PreviewsAndErrors) {
  TempDir out;
  ASSERT_EQ(RunTool({"--preview", out.path()}, dir.path()).first, 0);
  const struct {
    const char* name;
    // Previews are enlarged by whole factors: the 32-pixel ball 8 times, the 128-pixel textures 4
    // times.
    int size;
  } previews[] = {{"goldbob.raw.png", 256}, {"qel-flat.TEX.png", 512}, {"qel-zoom.TEX.png", 512}};
  for (auto p : previews) {
    IndexedImage image = ReadIndexedPng(out / p.name);
    EXPECT_EQ(image.width, p.size) << p.name;
    EXPECT_EQ(image.paletteSize, 256) << p.name;
  }
  auto [code, err] = RunTool({dir / "no/such/folder"}, dir.path());
  // A folder that cannot be written to ends with 74, and an unknown option, below, with 64. Each
  // message must name what was wrong.
  EXPECT_EQ(code, 74);
  EXPECT_NE(err.find(dir / "no/such/folder/goldbob.raw"), std::string::npos) << err;
  std::tie(code, err) = RunTool({"--colour"}, dir.path());
  EXPECT_EQ(code, 64);
  EXPECT_NE(err.find("--colour"), std::string::npos) << err;
}

// Whatever stands in the folder, every file qel_data leaves is whole: nothing is written
// through a planted link or waited on, and a run that fails leaves no half file and no
// temporary.
TEST(DataOutputs, NoLinkFollowedNoFifoWaitedOnNoHalfFile) {
  TempDir reference;
  ASSERT_EQ(RunTool({"--preview", reference.path()}, reference.path()).first, 0);
  // Compares each regular file in the folder with the file of the same name from an undisturbed
  // run. Files that are absent pass, so it also suits runs that failed halfway. It relies on the
  // tool writing the same bytes every time.
  const auto expectWhole = [&](const std::string& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      const std::string name = e.path().filename();
      EXPECT_NE(name[0], '.') << "a temporary is left: " << name;
      if (name[0] != '.' && e.is_regular_file()) {
        EXPECT_EQ(ReadFile(e.path()), ReadFile(reference / name)) << "not whole: " << name;
      }
    }
  };
  {
    SCOPED_TRACE("links planted under the names and beside them");
    TempDir dir;
    std::ofstream(dir / "victim") << "someone's file";
    std::filesystem::create_symlink(dir / "victim", dir / "goldbob.raw.part");
    std::filesystem::create_symlink(dir / "victim", dir / "qel-flat.TEX");
    auto [code, err] = RunTool({"--preview", dir.path()}, dir.path());
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(ReadFile(dir / "victim"), "someone's file");
    // symlink_status looks at the name itself and does not follow it, so this shows that the
    // planted link was replaced by a real file.
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "qel-flat.TEX")));
    // These planted names have no counterpart in the reference folder, so they go before the
    // comparison. Removing a link leaves its target alone.
    std::filesystem::remove(dir / "victim");
    std::filesystem::remove(dir / "goldbob.raw.part");
    expectWhole(dir.path());
  }
  {
    SCOPED_TRACE("a FIFO under a preview's name: refused before anything is written");
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "qel-flat.TEX.png").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader comes, so the alarm ends a run that waits,
    // and its exit code is then not 74.
    const ProgramRun run =
        RunProgramBinary("qel_data", {}, dir.path(), {"--preview"}, [] { ::alarm(120); });
    EXPECT_EQ(run.code, 74) << run.err;
    EXPECT_NE(run.err.find("qel-flat.TEX.png"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("it is a FIFO"), std::string::npos) << run.err;
    // The FIFO stands under the name of a preview, yet not even the first data file exists, so all
    // names are checked before the first write.
    EXPECT_FALSE(std::filesystem::exists(dir / "goldbob.raw"));
  }
  {
    SCOPED_TRACE("a disk that fills");
    // The three data files alone take 36192 bytes, so the previews cannot fit as well and the disk
    // fills partway through the run.
    TinyDisk disk("48k");
    // GTEST_SKIP returns from the whole test, so this block has to stay last; placed earlier, it
    // would drop the checks after it wherever the disk cannot be mounted.
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    auto [code, err] = RunTool({"--preview", disk.Path()}, disk.Path());
    EXPECT_EQ(code, 74) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    // Files finished before the disk was full may stay, but each must be complete.
    expectWhole(disk.Path());
  }
}

}  // namespace
}  // namespace qel::test
