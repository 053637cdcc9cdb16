// QEL_RECORD end to end: the built programs record while they capture, and the recording
// read back must be the captured frames (GIF and MKV exactly; MP4 its size, count and rate).
// A recording that cannot be made stops the program first; one that fails mid-run ends it
// with exit code 74 and leaves the user's file as it was. The ffmpeg tests skip without
// ffmpeg, except in CI.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "sinks/capture/capture.h"
#include "sinks/recording/ffmpeg_writer.h"
#include "sinks/recording/gif_writer.h"
#include "sinks/recording/recording.h"
#include "tests/support/record_support.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT_FFMPEG()                                                   \
  do {                                                                          \
    if (FindProgram("ffmpeg").empty() || FindProgram("ffprobe").empty()) {      \
      if (InCi()) FAIL() << "ffmpeg and ffprobe are needed in CI";              \
      GTEST_SKIP() << "no ffmpeg or ffprobe";                                   \
    }                                                                           \
  } while (0)

std::map<std::string, std::string> Probe(const std::string& path) {
  const std::string command =
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,width,height,pix_fmt,sample_aspect_ratio,display_aspect_ratio,"
      "r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 '" + path + "'";
  std::map<std::string, std::string> values;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return values;
  char line[256];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  ::pclose(pipe);
  return values;
}

// The video's frames as ffmpeg decodes them, 320x200 RGB each.
std::vector<std::vector<std::array<uint8_t, 3>>> DecodeVideo(const std::string& path) {
  const std::string command =
      "ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt rgb24 -";
  std::vector<std::vector<std::array<uint8_t, 3>>> frames;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return frames;
  std::vector<std::array<uint8_t, 3>> frame(320 * 200);
  while (std::fread(frame.data(), 3, frame.size(), pipe) == frame.size()) frames.push_back(frame);
  ::pclose(pipe);
  return frames;
}

std::map<std::string, std::string> Env(std::map<std::string, std::string> extra) {
  extra.emplace("QEL_HOST", "headless");
  extra.emplace("QEL_SEED", "3");
  return extra;
}

// Names in `folder`: a failed recording leaves no temporary behind.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

TEST(Record, GifIsWhatTheCaptureSaw) {
  struct Case {
    const char* program;
    const char* keys;
    int code;
  };
  // shadebob's square over its trail, ended by Ctrl-Break (exit 255, still recorded);
  // flat's plane, which changes nearly everywhere at once, ended by Esc.
  const Case cases[] = {{"shadebob", "break@141", 255}, {"flat", "esc@50", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    const ProgramRun run = RunProgramBinary(
        c.program,
        Env({{"QEL_KEYS", c.keys}, {"QEL_CAPTURE", dir / "cap"}, {"QEL_RECORD", dir / "x.gif"}}),
        QEL_BIN_DIR);
    ASSERT_EQ(run.code, c.code) << run.err;
    ExpectGifIsFrames(dir / "x.gif", ReadCapture(dir / "cap"), 70);
  }
}

TEST(Record, GifRunsOnMachineTime) {
  // 50 beats a second keeps every frame, 2 cs each, though headless runs unpaced at that.
  TempDir dir;
  const ProgramRun run = RunProgramBinary(
      "shadebob",
      Env({{"QEL_FPS", "50"}, {"QEL_KEYS", "key@30"}, {"QEL_CAPTURE", dir / "cap"},
           {"QEL_RECORD", dir / "x.gif"}}));
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectGifIsFrames(dir / "x.gif", ReadCapture(dir / "cap"), 50);
  EXPECT_EQ(DecodeGifFile(dir / "x.gif").frames.size(), 30U);
}

// A program on the seam that changes its DAC half-way: the GIF carries the change.
class RecordDac : public MachineTest {};

TEST_F(RecordDac, ADacChangeMidwayIsRecorded) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "cap").c_str(), 0777), 0);
  frontend->AddSink(MakeCaptureSink(dir / "cap"));
  frontend->AddSink(MakeRecordSink(std::make_unique<Recording>(dir / "x.gif", 70)));
  m->SetMode(0x13);
  for (int beat = 0; beat < 40; ++beat) {
    for (int x = 0; x < 320; ++x) m->video[100 * 320 + (x + beat) % 320] = static_cast<uint8_t>(x);
    if (beat == 20) {
      m->DacWriteIndex(7);  // a colour on the screen fades to red
      for (uint8_t level : {63, 0, 0}) m->DacWriteData(level);
    }
    m->KeyboardTest();
  }
  frontend->Release(*m);
  const auto captured = ReadCapture(dir / "cap");
  ASSERT_EQ(captured.size(), 40U);
  ASSERT_NE(captured[19].palette[7], captured[20].palette[7]);
  ExpectGifIsFrames(dir / "x.gif", captured, 70);
  const DecodedGif gif = DecodeGifFile(dir / "x.gif");
  size_t local = 0;
  for (const GifFrame& f : gif.frames) local += f.localTable ? 1 : 0;
  EXPECT_GT(local, 0U);
}

// At 70 beats a second a GIF keeps every second frame, since browsers stretch a delay under
// 2 cs; onto an existing file, the recording replaces it.
TEST_F(RecordDac, AtSeventyFpsEverySecondFrameAndTheFileReplaced) {
  TempDir dir;
  WriteText(dir / "x.gif", "the last run's");
  frontend->AddSink(MakeRecordSink(std::make_unique<Recording>(dir / "x.gif", 70)));
  m->SetMode(0x13);
  for (int beat = 0; beat < 40; ++beat) {
    m->video[beat * 320 + beat] = 15;  // every frame differs from the one before
    m->KeyboardTest();
  }
  frontend->Release(*m);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.gif"}) << "replaced, no x-2.gif";
  const DecodedGif gif = DecodeGifFile(dir / "x.gif");
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.frames.size(), 20U) << "images for 40 frames";
  for (size_t n = 0; n < gif.frames.size(); ++n) EXPECT_GE(gif.frames[n].delay, 2) << "image " << n;
  EXPECT_EQ(gif.Duration(), 57) << "40 frames at 70 a second";
}

TEST(Record, MkvHoldsTheCapturedFramesAt4By3) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  // flat's coloured plane: frames where red and blue differ, so that the channels' order shows.
  const ProgramRun run = RunProgramBinary(
      "flat",
      Env({{"QEL_KEYS", "esc@40"}, {"QEL_CAPTURE", dir / "cap"}, {"QEL_RECORD", dir / "x.mkv"}}),
      QEL_BIN_DIR);
  ASSERT_EQ(run.code, 0) << run.err;
  const auto captured = ReadCapture(dir / "cap");
  ASSERT_EQ(captured.size(), 40U);
  const auto colours = Rgb(captured[20]);
  EXPECT_GT(std::count_if(colours.begin(), colours.end(),
                          [](const std::array<uint8_t, 3>& c) { return c[0] != c[2]; }),
            10000)
      << "pixels where red and blue differ";
  const auto video = DecodeVideo(dir / "x.mkv");
  ASSERT_EQ(video.size(), captured.size());
  for (size_t n = 0; n < video.size(); ++n) ASSERT_EQ(video[n], Rgb(captured[n])) << "frame " << n + 1;
  const auto probe = Probe(dir / "x.mkv");
  EXPECT_EQ(probe.at("codec_name"), "ffv1");
  EXPECT_EQ(probe.at("width") + "x" + probe.at("height"), "320x200");
  // Pixels 1.2 times as tall as wide.
  EXPECT_EQ(probe.at("sample_aspect_ratio"), "5:6");
  EXPECT_EQ(probe.at("display_aspect_ratio"), "4:3");
  EXPECT_EQ(probe.at("r_frame_rate"), "70/1");
}

TEST(Record, Mp4IsH264At1600By1200AndTheRecordingsRate) {
  SKIP_WITHOUT_FFMPEG();
  struct Case {
    const char* fps;  // QEL_FPS, or empty
    const char* rate;
  };
  const Case cases[] = {{"", "70/1"}, {"35", "35/1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    TempDir dir;
    auto env = Env({{"QEL_KEYS", "key@24"}, {"QEL_RECORD", dir / "x.mp4"}});
    if (*c.fps != 0) env["QEL_FPS"] = c.fps;
    const ProgramRun run = RunProgramBinary("shadebob", env);
    ASSERT_EQ(run.code, 0) << run.err;
    const auto probe = Probe(dir / "x.mp4");
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(probe.at("width") + "x" + probe.at("height"), "1600x1200");
    EXPECT_EQ(probe.at("nb_read_frames"), "24");
    EXPECT_EQ(probe.at("r_frame_rate"), c.rate);
  }
}

TEST(Record, ARecordingThatCannotBeMadeStopsTheProgramFirst) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder.gif").c_str(), 0777), 0);
  struct Case {
    std::string record;
    std::string path;  // PATH, or empty for the test's own
    const char* says;
  };
  const Case cases[] = {
      {dir / "x.avi", "", ".gif, .mp4 or .mkv"},
      {dir / "x", "", ".gif, .mp4 or .mkv"},
      {dir / "missing/x.gif", "", "No such file or directory"},
      {dir / "folder.gif", "", "it is a folder"},
      {dir / "x.mp4", dir.path(), "ffmpeg"},
      {dir / "x.MKV", dir.path(), "ffmpeg"},
  };
  for (const Case& c : cases) {
    auto env = Env({{"QEL_KEYS", "key@2"}, {"QEL_RECORD", c.record}});
    if (!c.path.empty()) env["PATH"] = c.path;
    const ProgramRun run = RunProgramBinary("shadebob", env);
    EXPECT_EQ(run.code, 64) << c.record;
    EXPECT_EQ(run.err.rfind("qel: QEL_RECORD: ", 0), 0U) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder.gif"});
}

TEST(Record, NothingShownWritesNothing) {
  TempDir dir;
  WriteText(dir / "x.gif", "precious");
  // No texture here: flat stops with error 2 before its first frame.
  const ProgramRun run = RunProgramBinary("flat", Env({{"QEL_RECORD", dir / "x.gif"}}), dir.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("no frame was shown"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "x.gif"), "precious");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.gif"});
}

TEST(Record, AnEncoderThatFailsEndsTheRunWithItsWords) {
  TempDir dir;
  // An ffmpeg that takes a little and gives up: qel must not die of SIGPIPE.
  const std::string fake = dir / "ffmpeg";
  WriteText(fake, "#!/bin/sh\nhead -c 1000 >/dev/null\necho 'no encoder for you' >&2\nexit 3\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  WriteText(dir / "x.mkv", "precious");
  const ProgramRun run = RunProgramBinary(
      "shadebob",
      Env({{"QEL_KEYS", "key@300"}, {"QEL_RECORD", dir / "x.mkv"},
           {"PATH", dir.path() + ":/usr/bin:/bin"}}));
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_NE(run.err.find("qel: QEL_RECORD: cannot write " + (dir / "x.mkv")), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("exit code 3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no encoder for you"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "x.mkv"), "precious");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"ffmpeg", "x.mkv"}));
}

TEST(Record, ASlowEncoderSlowsTheProgramAndLosesNoFrame) {
  TempDir dir;
  // An "ffmpeg" that waits half a second, then keeps the raw frames it is given as they come.
  const std::string fake = dir / "ffmpeg";
  WriteText(fake, "#!/bin/sh\nfor a; do out=$a; done\nsleep 0.5\nexec cat > \"${out#file:}\"\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  const ProgramRun run = RunProgramBinary(
      "shadebob",
      Env({{"QEL_KEYS", "key@100"}, {"QEL_CAPTURE", dir / "cap"}, {"QEL_RECORD", dir / "x.mkv"},
           {"PATH", dir.path() + ":/usr/bin:/bin"}}));
  ASSERT_EQ(run.code, 0) << run.err;
  const auto captured = ReadCapture(dir / "cap");
  ASSERT_EQ(captured.size(), 100U);
  const std::string raw = ReadFile(dir / "x.mkv");
  ASSERT_EQ(raw.size(), captured.size() * 320 * 200 * 3);
  for (size_t n = 0; n < captured.size(); ++n) {
    const auto rgb = Rgb(captured[n]);
    ASSERT_EQ(std::memcmp(raw.data() + n * rgb.size() * 3, rgb.data(), rgb.size() * 3), 0)
        << "frame " << n + 1;
  }
}

TEST_F(SmallDisk, ARecordingThatFillsTheDiskEndsWith74AndKeepsTheOldFile) {
  struct Case {
    const char* name;
    bool ffmpeg;
  };
  const Case cases[] = {{"x.gif", false}, {"x.mkv", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.ffmpeg && FindProgram("ffmpeg").empty()) {
      if (InCi()) ADD_FAILURE() << "ffmpeg is needed in CI";
      continue;
    }
    WriteText(*this / c.name, "precious");
    // flat changes most of the screen every frame: far more than 256 KiB.
    const ProgramRun run = RunProgramBinary(
        "flat", Env({{"QEL_KEYS", "esc@400"}, {"QEL_RECORD", *this / c.name}}), QEL_BIN_DIR);
    EXPECT_EQ(run.code, 74) << run.err;
    EXPECT_NE(run.err.find("qel: QEL_RECORD: cannot write " + (*this / c.name)), std::string::npos)
        << run.err;
    if (!c.ffmpeg) {
      EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    }
    EXPECT_EQ(ReadFile(*this / c.name), "precious");
    EXPECT_EQ(Names(path()), std::vector<std::string>{c.name});
    fs::remove(*this / c.name);
  }
}

TEST_F(SmallDisk, ACaptureThatFillsTheDiskEndsWith74) {
  const ProgramRun run = RunProgramBinary(
      "flat", Env({{"QEL_KEYS", "esc@400"}, {"QEL_CAPTURE", *this / "cap"}}), QEL_BIN_DIR);
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_NE(run.err.find("qel: QEL_CAPTURE: cannot write " + (*this / "cap/")), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  // Every frame left is whole: the one that did not fit is gone.
  const auto names = Names(*this / "cap");
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    EXPECT_EQ(ReadIndexedPng(*this / ("cap/" + name)).width, 320) << name;
  }
}

}  // namespace
}  // namespace qel::test
