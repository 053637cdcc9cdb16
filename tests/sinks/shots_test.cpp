// The host's own keys through the real frontend: a display hands it F12 and Shift+F12 at
// chosen keyboard tests; screenshots and recordings land in the folder under fresh names,
// show a notice, never reach the machine and never end the run. Also the files they go
// through, and where the folder is by default.
#include "sinks/shots/shots.h"
#include "sinks/capture/indexed_png.h"
#include "sinks/capture/scale.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>

#include "machine/palette.h"
#include "sinks/capture/capture.h"
#include "sinks/list/sink_list.h"
#include "system/output_file.h"
#include "tests/support/record_support.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

// A display that hands over host requests at given keyboard tests and keeps the notices.
struct KeyedDisplay : Display {
  std::map<uint32_t, std::vector<HostAction>> requests;
  std::vector<std::string> notices;
  std::vector<std::optional<int>> recordings;  // each length the display was told
  uint32_t test = 0;
  void TakeInput(Machine& m) override { test = m.keyboardTests; }
  std::vector<HostAction> TakeRequests() override {
    const auto it = requests.find(test);
    return it == requests.end() ? std::vector<HostAction>{} : it->second;
  }
  void Notice(std::string_view text) override { notices.emplace_back(text); }
  void Recording(std::optional<int> seconds) override { recordings.push_back(seconds); }
};

class ShotKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    m = &ResetMachine();
    auto keyed = std::make_unique<KeyedDisplay>();
    display = keyed.get();
    frontend = std::make_unique<HostFrontend>(std::move(keyed), nullptr, 0);
    m->frontend = frontend.get();
    ASSERT_EQ(::mkdir((dir / "cap").c_str(), 0777), 0);
    frontend->AddSink(MakeCaptureSink(dir / "cap"));
  }
  void TearDown() override { m->frontend = nullptr; }

  // `beats` frames of a line sweeping down, so that each frame differs.
  void Run(int beats) {
    m->SetMode(0x13);
    for (int beat = 0; beat < beats; ++beat) {
      for (int x = 0; x < 320; ++x)
        m->video[(beat % 200) * 320 + x] = static_cast<uint8_t>(beat + x);
      m->KeyboardTest();
    }
  }

  std::vector<std::string> Files(const std::string& extension) const {
    std::vector<std::string> names;
    if (!fs::exists(shots)) return names;
    for (const auto& e : fs::directory_iterator(shots)) {
      if (e.path().extension() == extension) names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  std::string shots = dir / "pictures/qel";  // made when first needed
  Machine* m = nullptr;
  KeyedDisplay* display = nullptr;
  std::unique_ptr<HostFrontend> frontend;
};

TEST_F(ShotKeys, F12SavesTheScreenAndShiftF12RecordsWhatCameBetween) {
  frontend->AddSink(std::make_unique<Shots>("demo", shots, 70, kScreenSize));
  display->requests[5] = {HostAction::kScreenshot};
  display->requests[10] = {HostAction::kRecordToggle};
  display->requests[30] = {HostAction::kRecordToggle};
  Run(40);
  ::testing::internal::CaptureStderr();
  frontend->Release(*m);
  const std::string said = ::testing::internal::GetCapturedStderr();

  const std::regex name("demo-[0-9]{8}-[0-9]{6}(-[0-9]+)?\\.(png|gif)");
  ASSERT_EQ(display->notices.size(), 3U);
  EXPECT_EQ(display->notices[0].rfind("saved demo-", 0), 0U) << display->notices[0];
  EXPECT_EQ(display->notices[1].rfind("\u25CF REC 0:00 demo-", 0), 0U) << display->notices[1];
  EXPECT_NE(display->notices[1].find("(Shift+F12 stops)"), std::string::npos);
  EXPECT_EQ(display->notices[2].rfind("saved demo-", 0), 0U) << display->notices[2];

  const auto captured = ReadCapture(dir / "cap");
  ASSERT_EQ(captured.size(), 40U);
  const auto pngs = Files(".png");
  ASSERT_EQ(pngs.size(), 1U);
  EXPECT_TRUE(std::regex_match(fs::path(pngs[0]).filename().string(), name)) << pngs[0];
  EXPECT_EQ(display->notices[0], "saved " + fs::path(pngs[0]).filename().string());
  // Each file saved, said on standard error once the display is given back.
  EXPECT_NE(said.find("qel: saved " + pngs[0] + "\n"), std::string::npos) << said;
  EXPECT_NE(said.find("qel: saved " + Files(".gif").at(0) + "\n"), std::string::npos) << said;
  // The screen as it was, with only the colours it shows.
  const IndexedImage shot = ReadIndexedPng(pngs[0]);
  EXPECT_TRUE(Rgb(shot) == Rgb(captured[4]));
  EXPECT_LT(shot.palette.size(), 256U);

  const auto gifs = Files(".gif");
  ASSERT_EQ(gifs.size(), 1U);
  EXPECT_TRUE(std::regex_match(fs::path(gifs[0]).filename().string(), name)) << gifs[0];
  // From the screen as the first key found it to the screen as the second did.
  ExpectGifIsFrames(gifs[0], {captured.begin() + 9, captured.begin() + 30}, 70);

  // The machine never saw a key.
  EXPECT_TRUE(m->keyBuffer.empty());
  EXPECT_EQ(m->port60, 0);
}

// The title's notices, and the length a display that keeps the state in view is told: at the
// start, at each second and at the stop, and never in between.
TEST_F(ShotKeys, TheDisplayKeepsRecAndTheTimeWhileRecording) {
  frontend->AddSink(std::make_unique<Shots>("demo", shots, 70, kScreenSize));
  display->requests[2] = {HostAction::kRecordToggle};
  display->requests[150] = {HostAction::kRecordToggle};
  Run(150);  // 2 s of machine time from the key on: the time changes twice
  ASSERT_EQ(display->notices.size(), 4U);
  EXPECT_EQ(display->notices[0].rfind("\u25CF REC 0:00 ", 0), 0U) << display->notices[0];
  EXPECT_EQ(display->notices[1], "\u25CF REC 0:01");
  EXPECT_EQ(display->notices[2], "\u25CF REC 0:02");
  EXPECT_EQ(display->notices[3].rfind("saved demo-", 0), 0U) << display->notices[3];
  EXPECT_EQ(display->recordings, (std::vector<std::optional<int>>{0, 1, 2, std::nullopt}));
  // The title's notice of each second is the clock alone; the others are messages.
  EXPECT_TRUE(IsRecordingClock(display->notices[1]));
  EXPECT_FALSE(IsRecordingClock(display->notices[0]));
  EXPECT_FALSE(IsRecordingClock("\u25CF REC 1:2"));
  EXPECT_TRUE(IsRecordingClock(RecordingClock(3725)));
  EXPECT_EQ(RecordingClock(3725), "\u25CF REC 62:05");
  frontend->Release(*m);
}

TEST_F(ShotKeys, ARecordingStillGoingAtTheEndIsSaved) {
  frontend->AddSink(std::make_unique<Shots>("demo", shots, 70, kScreenSize));
  display->requests[31] = {HostAction::kRecordToggle};
  Run(40);
  ::testing::internal::CaptureStderr();
  frontend->Release(*m);
  const std::string said = ::testing::internal::GetCapturedStderr();
  const auto gifs = Files(".gif");
  ASSERT_EQ(gifs.size(), 1U);
  EXPECT_NE(said.find("qel: saved " + gifs[0] + "\n"), std::string::npos) << said;
  const auto captured = ReadCapture(dir / "cap");
  ExpectGifIsFrames(gifs[0], {captured.begin() + 30, captured.end()}, 70);
}

// Recordings are named by the second they start in: a second one in the same second takes
// a name of its own and replaces nothing.
TEST_F(ShotKeys, TwoRecordingsInOneSecondAreTwoFiles) {
  frontend->AddSink(std::make_unique<Shots>("demo", shots, 70));
  for (uint32_t test : {3, 6, 9, 12}) display->requests[test] = {HostAction::kRecordToggle};
  Run(15);
  frontend->Release(*m);
  ASSERT_EQ(display->notices.size(), 4U);
  const std::regex started("● REC 0:00 (demo-[0-9-]+)\\.gif \\(Shift\\+F12 stops\\)");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(display->notices[0], first, started)) << display->notices[0];
  ASSERT_TRUE(std::regex_match(display->notices[2], second, started)) << display->notices[2];
  EXPECT_EQ(display->notices[1], "saved " + first[1].str() + ".gif");
  // Unless the clock's second turned between the two.
  if (first[1] == second[1]) {
    EXPECT_EQ(display->notices[3], "saved " + first[1].str() + "-2.gif");
  }
  EXPECT_EQ(Files(".gif").size(), 2U);
}

// The images in a GIF, counted without decoding them.
int GifImages(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return -1;
  int images = 0;
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    GifByteType* block = nullptr;
    int code = 0;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK || DGifGetCode(gif, &code, &block) != GIF_OK) break;
      ++images;
      while (block != nullptr && DGifGetCodeNext(gif, &block) == GIF_OK) {
      }
    } else if (type == EXTENSION_RECORD_TYPE) {
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      while (block != nullptr && DGifGetExtensionNext(gif, &block) == GIF_OK) {
      }
    }
  }
  DGifCloseFile(gif, &error);
  return images;
}

// Stopped while its encoder is behind (frames as fast as the machine makes them, each a
// fifth of a second of work at 2560x1920 for the recording's writer), a recording is finished
// while the run goes on: said as being saved, then saved, with every frame.
TEST_F(ShotKeys, ARecordingStoppedBehindIsFinishedWhileTheRunGoesOn) {
  // A frontend with no capture, which would hold the run back to the encoder's pace.
  auto keyed = std::make_unique<KeyedDisplay>();
  display = keyed.get();
  frontend = std::make_unique<HostFrontend>(std::move(keyed), nullptr, 0);
  m->frontend = frontend.get();
  frontend->AddSink(std::make_unique<Shots>("demo", shots, 70, FrameSize{2560, 1920}));
  display->requests[2] = {HostAction::kRecordToggle};
  display->requests[22] = {HostAction::kRecordToggle};
  m->SetMode(0x13);
  uint32_t noise = 1;
  for (int beat = 0; beat < 30; ++beat) {
    for (int i = 0; i < 64000; ++i) {
      noise = noise * 1664525 + 1013904223;
      m->video[i] = static_cast<uint8_t>(noise >> 24);
    }
    m->KeyboardTest();
  }
  ::testing::internal::CaptureStderr();
  frontend->Release(*m);
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_GE(display->notices.size(), 2U);
  const std::regex saving("saving (demo-[0-9-]+\\.gif) \\(21 frames\\)");
  std::smatch name;
  ASSERT_TRUE(std::regex_match(display->notices[1], name, saving)) << display->notices[1];
  // Saved before the run ended, or at its end.
  const auto gifs = Files(".gif");
  ASSERT_EQ(gifs.size(), 1U);
  EXPECT_EQ(fs::path(gifs[0]).filename().string(), name[1].str());
  EXPECT_NE(said.find("qel: saved " + gifs[0] + "\n"), std::string::npos) << said;
  if (display->notices.size() > 2) {
    EXPECT_EQ(display->notices[2], "saved " + name[1].str());
  }
  // Every second frame of the 21 (the last one, under 2 cs, gives its time to the one before).
  EXPECT_EQ(GifImages(gifs[0]), 10);
}

TEST_F(ShotKeys, AFailureIsANoticeAndTheRunGoesOn) {
  // A file where the folder should be.
  std::ofstream(dir / "pictures") << "not a folder";
  frontend->AddSink(std::make_unique<Shots>("demo", shots, 70, kScreenSize));
  display->requests[3] = {HostAction::kScreenshot, HostAction::kRecordToggle};
  Run(10);
  frontend->Release(*m);
  ASSERT_EQ(display->notices.size(), 2U);
  EXPECT_EQ(display->notices[0].rfind("cannot save the screen: cannot make the folder", 0), 0U)
      << display->notices[0];
  EXPECT_EQ(display->notices[1].rfind("cannot record: cannot make the folder", 0), 0U)
      << display->notices[1];
  EXPECT_EQ(m->keyboardTests, 10U);
}

TEST_F(ShotKeys, ARecordingThatFillsTheDiskIsANoticeAndTheRunGoesOn) {
  ASSERT_EQ(::mkdir((dir / "pictures").c_str(), 0777), 0);
  const TinyDisk disk("256k", dir / "pictures");
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  frontend->AddSink(std::make_unique<Shots>("demo", shots, 70, kScreenSize));
  display->requests[2] = {HostAction::kRecordToggle};
  m->SetMode(0x13);
  uint32_t noise = 1;
  // Long enough for the failure to come back from the encoder, a few frames behind the run.
  for (int beat = 0; beat < 100; ++beat) {
    for (int i = 0; i < 64000; ++i) {  // no GIF compresses this much
      noise = noise * 1664525 + 1013904223;
      m->video[i] = static_cast<uint8_t>(noise >> 24);
    }
    m->KeyboardTest();
  }
  frontend->Release(*m);
  EXPECT_EQ(m->keyboardTests, 100U);
  ASSERT_EQ(display->notices.size(), 2U);
  EXPECT_EQ(display->notices[1].rfind("cannot save demo-", 0), 0U) << display->notices[1];
  EXPECT_NE(display->notices[1].find("No space left on device"), std::string::npos)
      << display->notices[1];
  EXPECT_TRUE(Files(".gif").empty());
  EXPECT_TRUE(fs::is_empty(shots)) << "no temporary is left";
}

// Shift+F12 records as the key format says, here an animated PNG, from the settings as a run
// makes its sinks.
TEST_F(ShotKeys, ShiftF12RecordsInTheKeyFormat) {
  shots = dir / "shots";  // a run checks the folder, and makes only its last part
  Settings s;
  s.shots = shots;
  s.size = kScreenSize;
  s.keyFormat = "png";
  for (auto& sink : MakeSinks({s, "demo", true})) frontend->AddSink(std::move(sink));
  display->requests[3] = {HostAction::kRecordToggle};
  display->requests[9] = {HostAction::kRecordToggle};
  Run(12);
  frontend->Release(*m);
  ASSERT_EQ(Files(".png").size(), 1U);
  const std::string png = ReadFile(Files(".png")[0]);
  EXPECT_TRUE(png.starts_with("\x89PNG")) << Files(".png")[0];
  EXPECT_NE(png.find("acTL"), std::string::npos) << "not animated";
  EXPECT_TRUE(Files(".gif").empty());
  EXPECT_EQ(display->notices[0].rfind("\u25CF REC 0:00 demo-", 0), 0U) << display->notices[0];
  EXPECT_NE(display->notices[0].find(".png (Shift+F12 stops)"), std::string::npos);
}

TEST_F(ShotKeys, WithoutShotsTheKeysDoNothing) {
  display->requests[3] = {HostAction::kScreenshot, HostAction::kRecordToggle};
  Run(10);
  frontend->Release(*m);
  EXPECT_TRUE(display->notices.empty());
  EXPECT_FALSE(fs::exists(dir / "pictures"));
}

TEST(OutputFile, TheTargetChangesOnlyWhenTheNewFileIsComplete) {
  TempDir dir;
  const std::string target = dir / "x.gif";
  std::ofstream(target) << "old";
  {
    OutputFile file(target);
    ASSERT_TRUE(file.Write("new", 3));
    EXPECT_EQ(ReadFile(target), "old");  // the new bytes are elsewhere until committed
    // Beside it, hidden from a listing, one temporary named after it.
    std::vector<std::string> temporaries;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename() != "x.gif") temporaries.push_back(e.path().filename());
    }
    ASSERT_EQ(temporaries.size(), 1U);
    EXPECT_TRUE(std::regex_match(temporaries[0], std::regex("\\.x\\.gif\\.qel-[a-z0-9]{6}")))
        << temporaries[0];
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadFile(target), "new");
  {
    OutputFile file(target);
    ASSERT_TRUE(file.Write("abandoned", 9));
  }  // never committed
  EXPECT_EQ(ReadFile(target), "new");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"x.gif"}) << "no temporary is left";
}

TEST(OutputFile, AUniqueCommitNeverReplaces) {
  struct Case {
    const char* why;
    std::vector<std::string> existing;
    std::string path, taken;
  };
  const Case cases[] = {
      {"the number before the extension", {"a.png", "a-2.png"}, "a.png", "a-3.png"},
      {"a dot in a folder's name is no extension", {"a.d/name"}, "a.d/name", "a.d/name-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    ASSERT_EQ(::mkdir((dir / "a.d").c_str(), 0777), 0);
    for (const std::string& name : c.existing) std::ofstream(dir / name) << name;
    OutputFile file(dir / c.path);
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.CommitUnique());
    EXPECT_EQ(file.path(), dir / c.taken);
    EXPECT_EQ(ReadFile(dir / c.taken), "new");
    for (const std::string& name : c.existing) EXPECT_EQ(ReadFile(dir / name), name);
  }
}

// A file gives up its place in the list a fatal signal's clean-up goes through when it is
// committed, not only when it goes, so that files opened later are still cleaned up.
TEST(OutputFile, AFatalSignalsCleanUpRemovesATemporaryOpenedAfterManyCommits) {
  for (const bool unique : {false, true}) {
    SCOPED_TRACE(unique ? "CommitUnique" : "Commit");
    TempDir dir;
    std::vector<std::unique_ptr<OutputFile>> committed;  // still there, as a recording's is
    for (int n = 0; n < 9; ++n) {
      committed.push_back(std::make_unique<OutputFile>(dir / ("done" + std::to_string(n))));
      ASSERT_TRUE(committed.back()->Write("x", 1));
      ASSERT_TRUE(unique ? committed.back()->CommitUnique() : committed.back()->Commit());
    }
    OutputFile open(dir / "open");
    ASSERT_TRUE(open.Write("x", 1));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 10);
    RemoveTemporariesNow();  // what the handler of a fatal signal does
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 9)
        << "the tenth file's temporary is left";
  }
}

TEST(OutputFile, NoTemporaryWhereNoneCanBeMade) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0777), 0);
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {{dir / "missing/x.gif", ENOENT}, {dir / "folder", EISDIR}};
  for (const Case& c : cases) {
    try {
      OutputFile file(c.path);
      ADD_FAILURE() << c.path << " accepted";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.error) << c.path;
    }
  }
}

TEST(DefaultShotsFolder, PicturesFolderOfTheUser) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "config").c_str(), 0777), 0);
  std::ofstream(dir / "config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  ASSERT_EQ(::mkdir((dir / "absolute").c_str(), 0777), 0);
  std::ofstream(dir / "absolute/user-dirs.dirs") << "XDG_PICTURES_DIR=\"/srv/pics\"\n";
  struct Case {
    std::map<std::string, std::string> env;
    std::string folder;
  };
  const Case cases[] = {
      {{{"HOME", "/home/u"}, {"XDG_PICTURES_DIR", "/pics"}}, "/pics/qel"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", dir / "config"}}, "/home/u/Bilder/qel"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", dir / "absolute"}}, "/srv/pics/qel"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", dir / "none"}}, "/home/u/Pictures/qel"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultShotsFolder([&](const char* name) -> const char* {
                const auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
              }),
              c.folder);
  }
}

}  // namespace
}  // namespace qel::test

namespace qel::test {
namespace {

// Screenshots are scaled by whole pixels and carry the aspect that shows them at 4:3.
TEST(Screenshot, ScaledWithItsPixelAspect) {
  std::vector<uint8_t> screen(kScreenBytes);
  for (size_t i = 0; i < screen.size(); ++i) screen[i] = static_cast<uint8_t>(i % 320 + i / 320);
  std::array<Rgb6, 256> dac{};  // a colour of its own for every index
  for (int i = 0; i < 256; ++i) {
    dac[i] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>(i >> 6 << 4), 7};
  }
  const struct {
    FrameSize size;
    uint32_t across, down;  // pHYs: pixels per unit
  } cases[] = {{kScreenSize, 6, 5}, {kPictureSize, 1, 1}, {{960, 400}, 9, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    TempDir dir;
    const std::string png = EncodeScreenshot(screen.data(), dac, c.size);
    std::ofstream(dir / "s.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const IndexedImage image = ReadIndexedPng(dir / "s.png");
    ASSERT_EQ(image.width, c.size.width);
    ASSERT_EQ(image.height, c.size.height);
    const std::vector<int> columns = PixelsUnderCentres(c.size.width, 320);
    const std::vector<int> rows = PixelsUnderCentres(c.size.height, 200);
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = 0; x < c.size.width; ++x) {
        const Rgb6 want = dac[screen[rows[y] * 320 + columns[x]]];
        ASSERT_EQ(image.palette[image.pixels[static_cast<size_t>(y) * c.size.width + x]],
                  (std::array<uint8_t, 3>{Level8(want.red), Level8(want.green), Level8(want.blue)}))
            << x << "," << y;
      }
    }
    const std::string& bytes = png;
    const auto at = bytes.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    auto word = [&](size_t from) {
      return uint32_t{static_cast<uint8_t>(bytes[from])} << 24 |
             uint32_t{static_cast<uint8_t>(bytes[from + 1])} << 16 |
             uint32_t{static_cast<uint8_t>(bytes[from + 2])} << 8 |
             static_cast<uint8_t>(bytes[from + 3]);
    };
    EXPECT_EQ(word(at + 4), c.across);
    EXPECT_EQ(word(at + 8), c.down);
  }
}

// At 640x480 each row is 2 or 3 tall, the same pattern for every five rows, 12 in all.
TEST(Screenshot, RowsTwoOrThreeTallEvenly) {
  std::vector<uint8_t> screen(kScreenBytes);
  for (int y = 0; y < 200; ++y) std::memset(&screen[y * 320], y, 320);
  std::vector<uint8_t> scaled;
  ScaleScreen(screen.data(), kPictureSize, scaled);
  std::vector<int> tall(200);
  for (int y = 0; y < 480; ++y) ++tall[scaled[static_cast<size_t>(y) * 640]];
  for (int y = 0; y < 200; ++y) {
    ASSERT_TRUE(tall[y] == 2 || tall[y] == 3) << "row " << y;
    ASSERT_EQ(tall[y], tall[y % 5]) << "row " << y << ": the same five rows over and over";
  }
  EXPECT_EQ(tall[0] + tall[1] + tall[2] + tall[3] + tall[4], 12);
}

}  // namespace
}  // namespace qel::test
