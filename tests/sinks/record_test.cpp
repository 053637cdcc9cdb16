// QEL_RECORD end to end: the built programs record while they capture, and the recording
// read back must be the captured frames (GIF and MKV exactly; MP4 its size, count and rate).
// A recording that cannot be made stops the program first; one that fails mid-run ends it
// with exit code 74 and leaves the user's file as it was. The ffmpeg tests skip without
// ffmpeg, except in CI.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/demux.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "machine/palette.h"
#include "sinks/capture/capture.h"
#include "sinks/capture/scale.h"
#include "sinks/recording/ffmpeg_writer.h"
#include "sinks/recording/gif_writer.h"
#include "sinks/recording/recording.h"
#include "system/signals.h"
#include "tests/support/record_support.h"

namespace qel::test {
namespace {

namespace fs = std::filesystem;

#define SKIP_WITHOUT_FFMPEG()                                              \
  do {                                                                     \
    if (FindProgram("ffmpeg").empty() || FindProgram("ffprobe").empty()) { \
      if (InCi()) FAIL() << "ffmpeg and ffprobe are needed in CI";         \
      GTEST_SKIP() << "no ffmpeg or ffprobe";                              \
    }                                                                      \
  } while (0)

std::map<std::string, std::string> Probe(const std::string& path) {
  const std::string command =
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
      "stream=codec_name,width,height,pix_fmt,sample_aspect_ratio,display_aspect_ratio,"
      "r_frame_rate,nb_read_frames -of default=noprint_wrappers=1 '" +
      path + "'";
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

// The video's frames as ffmpeg decodes them, 320x200 RGB each, each once however long it lasts.
std::vector<std::vector<std::array<uint8_t, 3>>> DecodeVideo(const std::string& path) {
  const std::string command = "ffmpeg -v error -nostdin -i '" + path +
                              "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -";
  std::vector<std::vector<std::array<uint8_t, 3>>> frames;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return frames;
  std::vector<std::array<uint8_t, 3>> frame(320 * 200);
  while (std::fread(frame.data(), 3, frame.size(), pipe) == frame.size()) frames.push_back(frame);
  ::pclose(pipe);
  return frames;
}

// The exact pixels unless a test says otherwise, so a recording compares with the capture.
std::map<std::string, std::string> Env(std::map<std::string, std::string> extra) {
  extra.emplace("QEL_HOST", "headless");
  extra.emplace("QEL_SEED", "3");
  extra.emplace("QEL_SIZE", "320x200");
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

// A WebP's frames as a browser shows them: each whole picture, in RGB, and when it ends (ms).
struct WebpFrames {
  int width = 0, height = 0;
  bool loopsForever = false;
  std::vector<std::vector<std::array<uint8_t, 3>>> pictures;
  std::vector<int> ends;
};

WebpFrames DecodeWebp(const std::string& path) {
  const std::string bytes = ReadFile(path);
  WebpFrames out;
  WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
  if (decoder == nullptr) return out;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(decoder, &info);
  out.width = static_cast<int>(info.canvas_width);
  out.height = static_cast<int>(info.canvas_height);
  out.loopsForever = info.loop_count == 0;
  while (WebPAnimDecoderHasMoreFrames(decoder) != 0) {
    uint8_t* rgba = nullptr;
    int end = 0;
    if (WebPAnimDecoderGetNext(decoder, &rgba, &end) == 0) break;
    std::vector<std::array<uint8_t, 3>> picture(static_cast<size_t>(out.width) * out.height);
    for (size_t i = 0; i < picture.size(); ++i) {
      picture[i] = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
    }
    out.pictures.push_back(std::move(picture));
    out.ends.push_back(end);
  }
  WebPAnimDecoderDelete(decoder);
  return out;
}

// Every frame a GIF at `fps` would keep shows at its time in the WebP, colour for colour, at
// `size`, and the whole lasts the frames' time.
void ExpectWebpIsFrames(const std::string& path, const std::vector<IndexedImage>& frames, int fps,
                        FrameSize size) {
  const WebpFrames webp = DecodeWebp(path);
  ASSERT_FALSE(webp.pictures.empty()) << "no WebP in " << path;
  EXPECT_EQ(webp.width, size.width);
  EXPECT_EQ(webp.height, size.height);
  EXPECT_TRUE(webp.loopsForever);
  EXPECT_NEAR(webp.ends.back(), frames.size() * 1000.0 / fps, 1.0);
  const GifClock clock(fps);
  size_t shown = 0;
  std::vector<uint8_t> scaled;
  for (uint32_t n = 0; n < frames.size(); ++n) {
    if (!clock.Keeps(n)) continue;
    const double start = n * 1000.0 / fps;
    while (shown + 1 < webp.pictures.size() && webp.ends[shown] <= start + 0.5) ++shown;
    ScaleScreen(frames[n].pixels.data(), size, scaled);
    IndexedImage expected = frames[n];
    expected.pixels = scaled;
    ASSERT_TRUE(webp.pictures[shown] == Rgb(expected)) << "frame " << n + 1;
  }
}

// --from N --to M: the run goes unseen to N, so the capture and the recording hold exactly
// the frames of tests N to M of a plain run (and the recording's time starts at N); a start
// past the program's end is said, with nothing written.
TEST(Record, ARangeIsThePlainRunsFramesFromOneTestToAnother) {
  for (const char* program : {"flat", "shadebob"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    ProgramRun run = RunProgramBinary(
        program, Env({{"QEL_LENGTH", "700"}, {"QEL_CAPTURE", dir / "plain"}}), QEL_BIN_DIR);
    ASSERT_EQ(run.code, 0) << run.err;
    run = RunProgramBinary(program,
                           Env({{"QEL_FROM", "300"},
                                {"QEL_LENGTH", "700"},
                                {"QEL_CAPTURE", dir / "range"},
                                {"QEL_RECORD", dir / "x.webp"}}),
                           QEL_BIN_DIR);
    ASSERT_EQ(run.code, 0) << run.err;
    const std::vector<std::string> names = Names(dir / "range");
    ASSERT_EQ(names.size(), 401U);
    EXPECT_EQ(names.front(), "000300.png");
    EXPECT_EQ(names.back(), "000700.png");
    for (const std::string& name : names) {
      ASSERT_EQ(ReadFile(dir / ("range/" + name)), ReadFile(dir / ("plain/" + name))) << name;
    }
    const std::vector<IndexedImage> plain = ReadCapture(dir / "plain");
    ExpectWebpIsFrames(dir / "x.webp", {plain.begin() + 299, plain.end()}, 70, kScreenSize);
  }
  TempDir dir;
  const ProgramRun late = RunProgramBinary(
      "shadebob",
      Env({{"QEL_FROM", "300"}, {"QEL_KEYS", "key@100"}, {"QEL_RECORD", dir / "x.gif"}}),
      QEL_BIN_DIR);
  EXPECT_EQ(late.code, 0);
  EXPECT_NE(late.err.find("QEL_FROM: shadebob ended at keyboard test 100, before 300"),
            std::string::npos)
      << late.err;
  EXPECT_FALSE(fs::exists(dir / "x.gif"));
}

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

TEST(Record, GifAndWebpAreScaledTo640By480ByDefault) {
  struct Case {
    const char* program;
    const char* keys;
    const char* record;
  };
  // flat's plane changes nearly everywhere; goldbob's balls only where they move.
  const Case cases[] = {
      {"flat", "esc@30", "x.gif"}, {"goldbob", "key@30", "x.webp"}, {"flat", "esc@30", "x.webp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.record);
    TempDir dir;
    auto env =
        Env({{"QEL_KEYS", c.keys}, {"QEL_CAPTURE", dir / "cap"}, {"QEL_RECORD", dir / c.record}});
    env.erase("QEL_SIZE");
    const ProgramRun run = RunProgramBinary(c.program, env, QEL_BIN_DIR);
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<IndexedImage> frames = ReadCapture(dir / "cap");
    ASSERT_EQ(frames.size(), 30U);
    if (std::string(c.record).ends_with(".webp")) {
      ExpectWebpIsFrames(dir / c.record, frames, 70, kPictureSize);
      continue;
    }
    for (IndexedImage& frame : frames) {
      std::vector<uint8_t> scaled;
      ScaleScreen(frame.pixels.data(), kPictureSize, scaled);
      frame.pixels = scaled;
      frame.width = 640;
      frame.height = 480;
    }
    EXPECT_EQ(DecodeGifFile(dir / c.record).width, 640);
    EXPECT_EQ(DecodeGifFile(dir / c.record).height, 480);
    ExpectGifIsFrames(dir / c.record, frames, 70);
  }
}

TEST(Record, WebpIsTheCapturesColoursExactly) {
  // At 50 a second every frame is kept; shadebob's ramps use many colours of the DAC.
  TempDir dir;
  const ProgramRun run = RunProgramBinary("shadebob", Env({{"QEL_FPS", "50"},
                                                           {"QEL_KEYS", "key@120"},
                                                           {"QEL_CAPTURE", dir / "cap"},
                                                           {"QEL_RECORD", dir / "x.webp"}}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("qel: saved " + (dir / "x.webp") + " (120 frames, 2.4 s)"),
            std::string::npos)
      << run.err;
  ExpectWebpIsFrames(dir / "x.webp", ReadCapture(dir / "cap"), 50, kScreenSize);
}

// Each kept frame starts at its time rounded to the millisecond, so that the delays never
// drift from the machine's time: at 70 a second every second frame, 28.57 ms apart.
TEST(Record, WebpFrameTimesAreRoundedToTheMillisecond) {
  TempDir dir;
  std::vector<uint8_t> pixels(kScreenBytes, 0);
  const std::array<Rgb6, 256> dac = DefaultPalette();
  {
    Recording recording(dir / "x.webp", RecordFormat::kWebp, 70, kScreenSize);
    for (uint32_t beat = 1; beat <= 7; ++beat) {
      pixels[beat * 321] = 15;  // every frame differs from the one before
      ASSERT_TRUE(recording.Add({beat, pixels.data(), dac}));
    }
    ASSERT_TRUE(recording.Complete()) << recording.failure();
  }
  // Frames 0, 2, 4 and 6 start at 0, 28.57, 57.14 and 85.71 ms; the seventh ends at 100.
  EXPECT_EQ(DecodeWebp(dir / "x.webp").ends, (std::vector<int>{29, 57, 86, 100}));
}

// How long ffmpeg shows each frame of an animated PNG, in its 1/100000 s.
std::vector<int> PngDurations(const std::string& path) {
  const std::string command =
      "ffprobe -v error -show_entries frame=pkt_duration -of csv=p=0 '" + path + "'";
  std::vector<int> durations;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return durations;
  for (int d = 0; std::fscanf(pipe, "%d", &d) == 1;) durations.push_back(d);
  ::pclose(pipe);
  return durations;
}

// An animated PNG keeps every frame for 1/fps s, exactly; one that shows what the one before
// showed (the same pixels, or other indices of the same colours) makes it last longer, and one
// that differs only in its DAC is a frame of its own.
TEST(Record, PngHoldsEveryFrameForItsTime) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  std::vector<uint8_t> pixels(kScreenBytes, 0);
  std::array<Rgb6, 256> dac = DefaultPalette();
  std::vector<std::vector<std::array<uint8_t, 3>>> shown;
  auto colours = [&] {
    std::vector<std::array<uint8_t, 3>> rgb(kScreenBytes);
    for (size_t i = 0; i < rgb.size(); ++i) {
      const Rgb6 c = dac[pixels[i]];
      rgb[i] = {Level8(c.red), Level8(c.green), Level8(c.blue)};
    }
    return rgb;
  };
  {
    Recording recording(dir / "x.png", RecordFormat::kPng, 70, kScreenSize);
    for (uint32_t beat = 1; beat <= 8; ++beat) {
      if (beat == 4) {
        dac[31] = dac[15];  // the same colour under another index: no change
        pixels[3 * 321] = 31;
      } else if (beat == 6) {
        dac[15] = {0, 63, 0};  // the DAC alone
      } else if (beat != 5) {
        pixels[beat * 321] = 15;
      }
      ASSERT_TRUE(recording.Add({beat, pixels.data(), dac}));
      if (beat != 4 && beat != 5) shown.push_back(colours());
    }
    ASSERT_TRUE(recording.Complete()) << recording.failure();
  }
  const auto video = DecodeVideo(dir / "x.png");
  ASSERT_EQ(video.size(), shown.size());
  for (size_t n = 0; n < video.size(); ++n) EXPECT_TRUE(video[n] == shown[n]) << "frame " << n;
  // 1/70 s is 1429 of ffmpeg's units; the third frame lasts three frames.
  EXPECT_EQ(PngDurations(dir / "x.png"), (std::vector<int>{1429, 1429, 4286, 1429, 1429, 1429}));
}

TEST(Record, PngIsTheCapturesColoursExactly) {
  SKIP_WITHOUT_FFMPEG();
  // shadebob's ramps use many colours of the DAC; each frame differs from the one before.
  TempDir dir;
  const ProgramRun run = RunProgramBinary(
      "shadebob",
      Env({{"QEL_KEYS", "key@120"}, {"QEL_CAPTURE", dir / "cap"}, {"QEL_RECORD", dir / "x.png"}}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("qel: saved " + (dir / "x.png") + " (120 frames, 1.7 s)"),
            std::string::npos)
      << run.err;
  const auto captured = ReadCapture(dir / "cap");
  const auto video = DecodeVideo(dir / "x.png");
  ASSERT_EQ(video.size(), captured.size());
  for (size_t n = 0; n < video.size(); ++n) {
    ASSERT_EQ(video[n], Rgb(captured[n])) << "frame " << n + 1;
  }
  EXPECT_EQ(PngDurations(dir / "x.png"), std::vector<int>(120, 1429));
}

// Frames past the memory for frames as they are wait compressed, and past the whole budget
// the program waits for room: either way the file holds every frame as it was.
TEST(Record, FramesWaitingCompressedOrForRoomComeOutAsTheyWere) {
  const struct {
    const char* why;
    Recording::Budget budget;
  } cases[] = {{"every frame compressed", {0, size_t{64} << 20}},
               {"no room: each frame waits for the one before", {0, 1}},
               {"some of each", {5 * kScreenBytes, 20 * kScreenBytes}}};
  const std::array<Rgb6, 256> dac = DefaultPalette();
  std::vector<IndexedImage> frames;
  for (int n = 0; n < 60; ++n) {
    IndexedImage frame{320, 200, 8, 256, std::vector<uint8_t>(kScreenBytes), {}};
    for (size_t i = 0; i < kScreenBytes; ++i) {
      frame.pixels[i] = static_cast<uint8_t>((i % 320) * (n + 1) / 7 + i / 320 * n);
    }
    for (const Rgb6& c : dac)
      frame.palette.push_back({Level8(c.red), Level8(c.green), Level8(c.blue)});
    frames.push_back(std::move(frame));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    Recording recording(dir / "x.gif", RecordFormat::kGif, 70, kScreenSize, kDefaultQuality,
                        c.budget);
    for (uint32_t n = 0; n < frames.size(); ++n) {
      ASSERT_TRUE(recording.Add({n + 1, frames[n].pixels.data(), dac}));
    }
    ASSERT_TRUE(recording.Complete()) << recording.failure();
    ExpectGifIsFrames(dir / "x.gif", frames, 70);
  }
}

// A signal mid-run: the recording is completed with every frame so far, the capture's first
// frames, and the program then ends by that signal.
TEST(Record, ASignalCompletesTheRecordingWithTheFramesSoFar) {
  struct Case {
    const char* name;
    int signal;
    bool ffmpeg;
  };
  const Case cases[] = {{"x.gif", SIGTERM, false},
                        {"x.webp", SIGTERM, false},
                        {"x.mkv", SIGTERM, true},
                        {"x.gif", SIGINT, false},
                        {"x.webp", SIGHUP, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + strsignal(c.signal));
    if (c.ffmpeg && (FindProgram("ffmpeg").empty() || FindProgram("ffprobe").empty())) {
      if (InCi()) ADD_FAILURE() << "ffmpeg is needed in CI";
      continue;
    }
    TempDir dir;
    const std::string pidFile = dir / "pid";
    ProgramRun run;
    // Paced, so it is still running when the signal comes; shadebob alone would end only
    // after 65536 frames.
    std::thread program([&] {
      run = RunProgramBinary(
          "shadebob",
          Env({{"QEL_FPS", "100"}, {"QEL_CAPTURE", dir / "cap"}, {"QEL_RECORD", dir / c.name}}), "",
          {}, [&] {
            // Between fork and exec only calls that allocate nothing: the test has threads.
            char text[16];
            const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(::getpid()));
            const int fd = ::open(pidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0 && ::write(fd, text, static_cast<size_t>(n)) == n) ::close(fd);
          });
    });
    bool enough = false;
    for (int i = 0; i < 2000 && !enough; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      enough = fs::exists(dir / "cap") &&
               std::distance(fs::directory_iterator(dir / "cap"), fs::directory_iterator()) >= 30;
    }
    const pid_t pid = static_cast<pid_t>(std::stol("0" + ReadFile(pidFile)));
    ASSERT_GT(pid, 0);
    ::kill(pid, enough ? c.signal : SIGKILL);
    program.join();
    ASSERT_TRUE(enough) << "no 30 frames captured in 20 s";
    EXPECT_EQ(run.code, 128 + c.signal) << run.err;
    EXPECT_NE(run.err.find("qel: saved " + (dir / c.name)), std::string::npos) << run.err;
    const auto captured = ReadCapture(dir / "cap");
    ASSERT_GE(captured.size(), 30U);
    const std::string name = c.name;
    if (name.ends_with(".gif")) {
      ExpectGifIsFrames(dir / c.name, captured, 100);
    } else if (name.ends_with(".webp")) {
      ExpectWebpIsFrames(dir / c.name, captured, 100, kScreenSize);
    } else {
      const auto video = DecodeVideo(dir / c.name);
      ASSERT_EQ(video.size(), captured.size());
      for (size_t n = 0; n < video.size(); ++n) {
        ASSERT_EQ(video[n], Rgb(captured[n])) << "frame " << n + 1;
      }
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"cap", "pid", c.name}))
        << "no temporary left";
  }
}

// A program started as a user would from a terminal: on a pseudo-terminal of its own, which
// the test reads (the picture) and types into; standard error to a file.
class TerminalProgram {
 public:
  TerminalProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, const std::string& pidFile) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 40;
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) return;
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
    const std::string slaveName = ::ttyname(slave_);
    thread_ = std::thread([this, program, args, env, pidFile, slaveName] {
      run_ = RunProgramBinary(program, env, "", args, [&] {
        // Between fork and exec only calls that allocate nothing: the test has threads. A
        // session leader opening a terminal takes it as its own.
        const int fd = ::open(slaveName.c_str(), O_RDWR);
        ::ioctl(fd, TIOCSCTTY, 0);
        ::dup2(fd, STDIN_FILENO);
        ::dup2(fd, STDOUT_FILENO);
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%d", static_cast<int>(::getpid()));
        const int out = ::open(pidFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0 && ::write(out, text, static_cast<size_t>(n)) == n) ::close(out);
      });
      ended_ = true;
    });
  }
  ~TerminalProgram() {
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  TerminalProgram(const TerminalProgram&) = delete;
  TerminalProgram& operator=(const TerminalProgram&) = delete;

  // Reads what it draws until `done` holds or `seconds` pass; whether it held.
  bool ReadUntil(const std::function<bool()>& done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char bytes[65536];
        const ssize_t n = ::read(master_, bytes, sizeof bytes);
        if (n > 0) output.append(bytes, static_cast<size_t>(n));
      }
    }
    return done();
  }
  void Type(std::string_view bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  bool Ended() const { return ended_; }
  // Once ended.
  const ProgramRun& Run() {
    thread_.join();
    return run_;
  }

  std::string output;

 private:
  int master_ = -1, slave_ = -1;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  ProgramRun run_;
};

// A run that records, held in the terminal by Ctrl+S: SIGTERM ends it at once (the hold no
// longer swallows it), the recording is completed with every frame shown before the hold and
// says why it ended, and nothing is left beside it.
TEST(Record, SigtermEndsARunHeldInTheTerminalAndKeepsEveryFrame) {
  TempDir dir;
  const std::string pidFile = dir / "pid";
  TerminalProgram program(std::string(QEL_BIN_DIR) + "/qel",
                          {"run", "shadebob", "--record", dir / "x.webp", "--capture", dir / "cap",
                           "--size", "320x200", "--seed", "3", "--terminal-image", "cells"},
                          {{"TERM", "xterm-256color"}, {"HOME", dir.path()}}, pidFile);
  auto captured = [&] {
    std::error_code ec;
    return fs::exists(dir / "cap", ec)
               ? std::distance(fs::directory_iterator(dir / "cap", ec), fs::directory_iterator())
               : 0;
  };
  ASSERT_TRUE(program.ReadUntil([&] { return captured() >= 30 || program.Ended(); }))
      << "no 30 frames shown in a minute";
  program.Type("\x13");  // Ctrl+S
  const std::regex held("\x1b\\]2;qel \u00b7 shadebob \u00b7 paused at ([0-9]+)\x07");
  std::smatch at;
  ASSERT_TRUE(program.ReadUntil([&] {
    return std::regex_search(program.output, at, held) || program.Ended();
  })) << "the title never said it was held";
  const size_t heldAt = std::stoul(at[1]);
  program.ReadUntil([] { return false; }, 1);  // a moment held, for the encoder to catch up
  const pid_t pid = static_cast<pid_t>(std::stol("0" + ReadFile(pidFile)));
  ASSERT_GT(pid, 0);
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  // Generous, for a busy machine: a held run that swallowed the signal would stay held.
  if (!program.ReadUntil([&] { return program.Ended(); }, 30)) {
    ::kill(pid, SIGKILL);
    program.Run();
    FAIL() << "still held 30 s after SIGTERM";
  }
  std::cout << "SIGTERM to the end of the held run: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - signalled)
                   .count()
            << " ms\n";
  const ProgramRun& run = program.Run();
  EXPECT_EQ(run.code, 128 + SIGTERM) << run.err;
  EXPECT_NE(
      run.err.find("qel: saved " + (dir / "x.webp") + " (" + std::to_string(heldAt) + " frames, "),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(", the frames shown until SIGTERM ended the run\n"), std::string::npos)
      << run.err;
  const auto frames = ReadCapture(dir / "cap");
  ASSERT_EQ(frames.size(), heldAt) << "a frame captured while held";
  ExpectWebpIsFrames(dir / "x.webp", frames, 70, kScreenSize);
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"cap", "pid", "x.webp"}));
  EXPECT_NE(program.output.find("\x1b[?1049l"), std::string::npos) << "the terminal given back";
}

// A file's name in a line is shown, never acted on: a name that would set the terminal's title
// or start a line of its own (ESC, BEL, a line end) is written out in the lines that name it,
// each line one.
TEST(Record, NamesInTheLinesAreShownNotActedOn) {
  TempDir dir;
  const std::string hostile = "a\x1b]2;owned\x07\nb";
  const std::string folder = dir / hostile, shown = dir / "a\\x1b]2;owned\\x07\\x0ab";
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  const std::string fake = dir / "ffmpeg";
  WriteText(fake, "#!/bin/sh\nhead -c 1000 >/dev/null\nexit 3\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  const struct {
    const char* record;
    int code;
    std::vector<std::string> lines;
  } cases[] = {
      {"x.gif",
       0,
       {"qel: saved 5 frames in " + shown + "/cap",
        "qel: saved " + shown + "/x.gif (5 frames, 0.1 s)"}},
      {"x.mkv",
       74,
       {"qel: QEL_RECORD: cannot write " + shown + "/x.mkv: ffmpeg ended with exit code 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    fs::remove_all(folder + "/cap");
    const ProgramRun run =
        RunProgramBinary("shadebob", Env({{"QEL_KEYS", "key@5"},
                                          {"QEL_CAPTURE", folder + "/cap"},
                                          {"QEL_RECORD", folder + "/" + c.record},
                                          {"PATH", dir.path() + ":/usr/bin:/bin"}}));
    EXPECT_EQ(run.code, c.code) << run.err;
    std::vector<std::string> lines;
    std::istringstream in(run.err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (c.code == 74) lines.erase(lines.begin());  // the capture's frames, shown before
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(run.err.find_first_of("\x1b\x07"), std::string::npos) << run.err;
  }
}

TEST(Record, GifRunsOnMachineTime) {
  // 50 beats a second keeps every frame, 2 cs each, though headless runs unpaced at that.
  TempDir dir;
  const ProgramRun run = RunProgramBinary("shadebob", Env({{"QEL_FPS", "50"},
                                                           {"QEL_KEYS", "key@30"},
                                                           {"QEL_CAPTURE", dir / "cap"},
                                                           {"QEL_RECORD", dir / "x.gif"}}));
  ASSERT_EQ(run.code, 0) << run.err;
  ExpectGifIsFrames(dir / "x.gif", ReadCapture(dir / "cap"), 50);
  EXPECT_EQ(DecodeGifFile(dir / "x.gif").frames.size(), 30U);
}

// A sink that never has room, as a recording whose encoder has stopped reading: a Ctrl-C
// during the wait still reaches the machine, a stop asked by a signal still ends the run, and
// the frame is still handed over.
struct NeverReady : FrameSink {
  std::function<void()> giveUp;  // what the user does on the third look
  int asked = 0, taken = 0;
  bool Ready(std::chrono::milliseconds /*wait*/) override {
    if (++asked == 3) giveUp();
    return false;
  }
  std::string Take(const Frame& /*frame*/) override {
    ++taken;
    return "";
  }
};

class RecordWait : public MachineTest {
 protected:
  void TearDown() override {
    AskStop(0);
    MachineTest::TearDown();
  }
};

TEST_F(RecordWait, CtrlCAndAStopStillWorkWhileASinkHoldsTheBeat) {
  const struct {
    const char* why;
    std::function<void()> giveUp;
    int code;  // the Halt the beat ends with, or -1
  } cases[] = {
      {"Ctrl-C: a Ctrl-Break for the program", [] { ::raise(SIGINT); }, -1},
      {"SIGTERM while recording: the run ends", [] { AskStop(SIGTERM); }, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Reset();
    auto sink = std::make_unique<NeverReady>();
    NeverReady* never = sink.get();
    never->giveUp = c.giveUp;
    frontend->AddSink(std::move(sink));
    frontend->CatchCtrlC();
    m->SetMode(0x13);
    EXPECT_EQ(HaltCode([&] { m->KeyboardTest(); }), c.code);
    EXPECT_EQ(m->breakPending, c.code == -1);
    EXPECT_EQ(never->taken, 1) << "the frame is not lost";
    EXPECT_EQ(never->asked, 3);
    frontend->Release(*m);  // Ctrl-C as it was
    AskStop(0);
  }
}

// A program on the seam that changes its DAC half-way: the GIF carries the change.
class RecordDac : public MachineTest {};

TEST_F(RecordDac, ADacChangeMidwayIsRecorded) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "cap").c_str(), 0777), 0);
  frontend->AddSink(MakeCaptureSink(dir / "cap"));
  frontend->AddSink(MakeRecordSink(
      std::make_unique<Recording>(dir / "x.gif", RecordFormat::kGif, 70, kScreenSize)));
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
  frontend->AddSink(
      MakeRecordSink(std::make_unique<Recording>(dir / "x.gif", RecordFormat::kGif, 70)));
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
  // flat's coloured plane: frames where red and blue differ, so that the channels' order
  // shows. The size is for pictures to share: the MKV keeps the exact pixels whatever it says.
  const ProgramRun run = RunProgramBinary("flat",
                                          Env({{"QEL_KEYS", "esc@40"},
                                               {"QEL_CAPTURE", dir / "cap"},
                                               {"QEL_RECORD", dir / "x.mkv"},
                                               {"QEL_SIZE", "640x480"}}),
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
  for (size_t n = 0; n < video.size(); ++n)
    ASSERT_EQ(video[n], Rgb(captured[n])) << "frame " << n + 1;
  const auto probe = Probe(dir / "x.mkv");
  EXPECT_EQ(probe.at("codec_name"), "png");
  EXPECT_EQ(probe.at("width") + "x" + probe.at("height"), "320x200");
  // Pixels 1.2 times as tall as wide.
  EXPECT_EQ(probe.at("sample_aspect_ratio"), "5:6");
  EXPECT_EQ(probe.at("display_aspect_ratio"), "4:3");
  EXPECT_EQ(probe.at("r_frame_rate"), "70/1");
  // The capture's own PNGs, and the container's few bytes a frame beside them.
  uintmax_t pngs = 0;
  for (const auto& f : fs::directory_iterator(dir / "cap")) pngs += f.file_size();
  EXPECT_LE(fs::file_size(dir / "x.mkv"), pngs + pngs / 10);
}

TEST(Record, Mp4IsH264AtItsSizeAndTheRecordingsRate) {
  SKIP_WITHOUT_FFMPEG();
  struct Case {
    const char* fps;   // QEL_FPS, or empty
    const char* size;  // QEL_SIZE, or empty for the MP4's own default
    const char* rate;
    const char* shape;
    const char* pixel;  // the sample aspect, so that every size plays at 4:3
  };
  // yuv420p needs even sides: an odd size is recorded a pixel smaller, still at 4:3.
  const Case cases[] = {{"", "", "70/1", "1280x960", "1:1"},
                        {"35", "320x200", "35/1", "320x200", "5:6"},
                        {"", "641x481", "70/1", "640x480", "1:1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    TempDir dir;
    auto env = Env({{"QEL_KEYS", "key@24"}, {"QEL_RECORD", dir / "x.mp4"}});
    if (*c.fps != 0) env["QEL_FPS"] = c.fps;
    env["QEL_SIZE"] = c.size;
    if (*c.size == 0) env.erase("QEL_SIZE");
    const ProgramRun run = RunProgramBinary("shadebob", env);
    ASSERT_EQ(run.code, 0) << run.err;
    const auto probe = Probe(dir / "x.mp4");
    ASSERT_FALSE(probe.empty());
    EXPECT_EQ(probe.at("codec_name"), "h264");
    EXPECT_EQ(probe.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(probe.at("width") + "x" + probe.at("height"), c.shape);
    EXPECT_EQ(probe.at("sample_aspect_ratio"), c.pixel);
    EXPECT_EQ(probe.at("display_aspect_ratio"), "4:3");
    EXPECT_EQ(probe.at("nb_read_frames"), "24");
    EXPECT_EQ(probe.at("r_frame_rate"), c.rate);
  }
}

// QEL_QUALITY from 0 (smallest) to 100 (truest) is x264's CRF from 40 down to 20, a step
// every 5; x264 writes the options it ran with into the stream.
TEST(Record, Mp4QualityIsTheCrfFrom40To20) {
  SKIP_WITHOUT_FFMPEG();
  const struct {
    const char* quality;  // or empty for the default
    const char* crf;
  } cases[] = {{"0", "crf=40.0 "}, {"", "crf=32.0 "}, {"73", "crf=26.0 "}, {"100", "crf=20.0 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    TempDir dir;
    auto env = Env({{"QEL_KEYS", "key@4"}, {"QEL_RECORD", dir / "x.mp4"}});
    if (*c.quality != 0) env["QEL_QUALITY"] = c.quality;
    const ProgramRun run = RunProgramBinary("shadebob", env);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(ReadFile(dir / "x.mp4").find(c.crf), std::string::npos);
  }
}

// The frames go to the encoder as RGB: red stays red. flat's plane is coloured, so the
// frames decoded come near the captured ones and far from them with red and blue swapped.
TEST(Record, Mp4ColoursAreTheFramesColours) {
  SKIP_WITHOUT_FFMPEG();
  TempDir dir;
  const ProgramRun run = RunProgramBinary("flat",
                                          Env({{"QEL_KEYS", "esc@12"},
                                               {"QEL_CAPTURE", dir / "cap"},
                                               {"QEL_RECORD", dir / "x.mp4"},
                                               {"QEL_QUALITY", "100"}}),
                                          QEL_BIN_DIR);
  ASSERT_EQ(run.code, 0) << run.err;
  const auto captured = ReadCapture(dir / "cap");
  const auto video = DecodeVideo(dir / "x.mp4");
  ASSERT_EQ(video.size(), captured.size());
  for (size_t n = 0; n < video.size(); n += 5) {
    const auto want = Rgb(captured[n]);
    double off = 0, swapped = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      for (int k = 0; k < 3; ++k) {
        off += std::abs(video[n][i][k] - want[i][k]);
        swapped += std::abs(video[n][i][k] - want[i][2 - k]);
      }
    }
    off /= 3.0 * want.size();
    swapped /= 3.0 * want.size();
    EXPECT_LT(off, 8) << "frame " << n + 1 << ": off by " << off << " a channel on average";
    EXPECT_GT(swapped, 4 * off) << "frame " << n + 1;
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
      {dir / "x.avi", "", ".gif, .webp, .png, .mp4 or .mkv"},
      {dir / "x", "", ".gif, .webp, .png, .mp4 or .mkv"},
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
  const ProgramRun run = RunProgramBinary(
      "flat", Env({{"QEL_RECORD", dir / "x.gif"}, {"QEL_KEYS", "esc@50"}}), dir.path());
  EXPECT_EQ(run.code, 2);
  EXPECT_NE(run.err.find("no frame was shown"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "x.gif"), "precious");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"x.gif"});
}

TEST(Record, AnEncoderThatFailsEndsTheRunWithItsWords) {
  TempDir dir;
  // An ffmpeg that takes a little and gives up: qel must not die of SIGPIPE.
  const std::string fake = dir / "ffmpeg";
  WriteText(fake,
            "#!/bin/sh\nhead -c 1000 >/dev/null\necho 'no encoder for you' >&2\n"
            "printf '\\033]2;owned\\007\\n' >&2\nexit 3\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  WriteText(dir / "x.mkv", "precious");
  const ProgramRun run =
      RunProgramBinary("shadebob", Env({{"QEL_KEYS", "key@300"},
                                        {"QEL_RECORD", dir / "x.mkv"},
                                        {"PATH", dir.path() + ":/usr/bin:/bin"}}));
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_NE(run.err.find("qel: QEL_RECORD: cannot write " + (dir / "x.mkv")), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("exit code 3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no encoder for you"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\\x1b]2;owned\\x07"), std::string::npos)
      << "its words as text: " << run.err;
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "x.mkv"), "precious");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"ffmpeg", "x.mkv"}));
}

// Whether process `pid` has ended (gone, or a zombie nobody has reaped yet).
bool Ended(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const auto paren = stat.rfind(')');
  return stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z");
}

// An "ffmpeg" that never reads: the run must not wait on it for ever, whatever ends it, and
// the encoder's group goes with the run.
TEST(Record, AStalledEncoderEndsTheRunAndIsEnded) {
  const struct {
    const char* why;
    int signal;  // sent two seconds in, or 0
    int code;
    const char* said;
  } cases[] = {
      {"left alone: a stall ends the run with 74", 0, 74, "the encoder stalled"},
      {"a SIGINT headless (no Ctrl-Break there) ends it, and the encoder too", SIGINT, 128 + SIGINT,
       ""},
      {"a SIGTERM ends it, and the encoder too", SIGTERM, 128 + SIGTERM, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string fake = dir / "ffmpeg";
    WriteText(fake, "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 1000\n");
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    WriteText(dir / "h.mkv", "precious");
    const int signal = c.signal;
    const ProgramRun run = RunProgramBinary(
        "shadebob",
        Env({{"QEL_KEYS", "key@2000"},
             {"QEL_RECORD", dir / "h.mkv"},
             {"PATH", dir.path() + ":/usr/bin:/bin"}}),
        "", {}, [signal] {
          ::alarm(60);                // a hang ends here, and fails
          ::signal(SIGINT, SIG_DFL);  // as a shell's background job, the tests may ignore it
          if (signal != 0 && ::fork() == 0) {
            ::close(STDOUT_FILENO);
            ::close(STDERR_FILENO);
            ::sleep(2);
            ::kill(::getppid(), signal);
            ::_exit(0);
          }
        });
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "h.mkv"), "precious");
    const std::string pid = ReadFile(dir / "pid");
    ASSERT_FALSE(pid.empty()) << "the encoder was started";
    bool ended = false;
    for (int i = 0; i < 1500 && !ended; ++i) {  // 30 s, room for a busy machine
      ended = Ended(std::stoi(pid));
      if (!ended) ::usleep(20000);
    }
    if (!ended) ::kill(-std::stoi(pid), SIGKILL);
    EXPECT_TRUE(ended) << "the encoder is left running";
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"ffmpeg", "h.mkv", "pid"}));
  }
}

// An encoder of the test's own that takes `put` a frame, writing a byte for each, and whose
// end, when `endWaits`, never comes unless it is abandoned; busy all the while.
struct SlowEncoder : FrameEncoder {
  SlowEncoder(OutputFile& into, std::chrono::milliseconds each, bool waits)
      : file(into), put(each), endWaits(waits) {}
  void Put(const uint8_t* /*pixels*/, const std::array<Rgb6, 256>& /*dac*/,
           uint32_t /*index*/) override {
    std::this_thread::sleep_for(put);
    file.Write("x", 1);
    ++activity;
  }
  void End(uint32_t frames) override {
    endedWith = frames;
    while (endWaits && !abandoned) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ++activity;
    }
    if (abandoned) throw std::runtime_error("abandoned");
  }
  uint64_t Activity() const override { return activity; }
  void Abandon() override { abandoned = true; }

  OutputFile& file;
  std::chrono::milliseconds put;
  bool endWaits;
  std::atomic<uint64_t> activity{0};
  std::atomic<bool> abandoned{false};
  std::atomic<uint32_t> endedWith{0};
};

// Once a signal asks the run to stop, completing its recording never waits on a slow encoder
// for long: the frames it has not reached in a few seconds are left out, and an encoder that
// cannot end the file even then is given up, the file with it.
TEST(Record, AfterAStopTheEncoderHasAFewSecondsNotForEver) {
  const struct {
    const char* why;
    std::chrono::milliseconds put;
    bool endWaits;
  } cases[] = {{"ten seconds of frames: those not reached are left out",
                std::chrono::milliseconds(50), false},
               {"an end that never comes: given up", std::chrono::milliseconds(0), true}};
  const std::array<Rgb6, 256> dac = DefaultPalette();
  const std::vector<uint8_t> pixels(kScreenBytes, 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    SlowEncoder* encoder = nullptr;
    auto recording = std::make_unique<Recording>(
        dir / "x.bin",
        [&](OutputFile& file) {
          auto made = std::make_unique<SlowEncoder>(file, c.put, c.endWaits);
          encoder = made.get();
          return made;
        },
        70);
    for (uint32_t n = 1; n <= 200; ++n) ASSERT_TRUE(recording->Add({n, pixels.data(), dac}));
    AskStop(SIGTERM);
    auto completed = std::async(std::launch::async, [&] { return recording->Complete(); });
    // Generous, for a busy machine: an end that never comes is a hang.
    if (completed.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
      encoder->abandoned = true;
      completed.wait();
      AskStop(0);
      FAIL() << "the recording waited on its encoder";
    }
    const bool saved = completed.get();
    AskStop(0);
    if (!c.endWaits) {
      ASSERT_TRUE(saved) << recording->failure();
      EXPECT_GT(recording->kept(), 0U);
      EXPECT_LT(recording->kept(), 200U);
      EXPECT_EQ(encoder->endedWith, recording->kept()) << "the file ends after the frames kept";
      EXPECT_EQ(ReadFile(dir / "x.bin"), std::string(recording->kept(), 'x'));
    } else {
      EXPECT_FALSE(saved);
      EXPECT_NE(recording->failure().find("had not ended the file 6 s after SIGTERM"),
                std::string::npos)
          << recording->failure();
      recording.reset();
      EXPECT_TRUE(Names(dir.path()).empty()) << "no file, no temporary";
    }
  }
}

// The slow encoder of a real run: an "ffmpeg" that takes a kilobyte a second. SIGTERM ends the
// run at once, and the recording within seconds more: kept with the frames the encoder
// reached, or given up with a line saying why; never a wait for all of them.
TEST(Record, ASigtermDoesNotWaitOnAnEncoderThatTakesAKilobyteASecond) {
  TempDir dir;
  const std::string fake = dir / "ffmpeg";
  WriteText(fake,
            "#!/bin/sh\nfor a; do out=$a; done\nout=${out#file:}\n"
            "while [ \"$(head -c 1024 | wc -c)\" -gt 0 ]; do printf . >> \"$out\"; sleep 1; "
            "done\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  WriteText(dir / "x.mkv", "precious");
  const ProgramRun run =
      RunProgramBinary("shadebob",
                       Env({{"QEL_FPS", "100"},
                            {"QEL_RECORD", dir / "x.mkv"},
                            {"PATH", dir.path() + ":/usr/bin:/bin"}}),
                       "", {}, [] {
                         ::alarm(60);  // a wait for every frame ends here, and fails
                         if (::fork() == 0) {
                           ::close(STDOUT_FILENO);
                           ::close(STDERR_FILENO);
                           ::sleep(2);
                           ::kill(::getppid(), SIGTERM);
                           ::_exit(0);
                         }
                       });
  EXPECT_EQ(run.code, 128 + SIGTERM) << run.err;
  const bool kept = run.err.find("the frames encoded within 3 s of SIGTERM") != std::string::npos;
  const bool givenUp =
      run.err.find("qel: QEL_RECORD: cannot write " + (dir / "x.mkv") +
                   ": the encoder had not ended the file 6 s after SIGTERM") != std::string::npos;
  EXPECT_TRUE(kept || givenUp) << run.err;
  if (givenUp) {
    EXPECT_EQ(ReadFile(dir / "x.mkv"), "precious");
  }
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"ffmpeg", "x.mkv"}));
}

// An encoder that dies, or ends, leaving a process of its own behind: that one is ended with
// it, whatever the recording's fate.
TEST(Record, NothingAnEncoderStartedOutlivesIt) {
  const struct {
    const char* why;
    const char* end;  // how the "ffmpeg" ends after starting its child
    int code;
  } cases[] = {{"it fails", "exit 3", 74},
               {"it is killed", "kill -9 $$", 74},
               {"it ends well, having written the file", "cat > \"${out#file:}\"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    const std::string fake = dir / "ffmpeg";
    WriteText(fake, "#!/bin/sh\nfor a; do out=$a; done\nsleep 1000 &\necho $! > '" +
                        (dir / "child") + "'\n" + c.end + "\n");
    ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
    const ProgramRun run =
        RunProgramBinary("shadebob", Env({{"QEL_KEYS", "key@30"},
                                          {"QEL_RECORD", dir / "x.mkv"},
                                          {"PATH", dir.path() + ":/usr/bin:/bin"}}));
    EXPECT_EQ(run.code, c.code) << run.err;
    const std::string child = ReadFile(dir / "child");
    ASSERT_FALSE(child.empty()) << "the encoder started its child";
    const pid_t pid = std::stoi(child);
    bool ended = false;
    for (int i = 0; i < 1500 && !ended; ++i) {  // 30 s, room for a busy machine
      ended = Ended(pid);
      if (!ended) ::usleep(20000);
    }
    if (!ended) ::kill(pid, SIGKILL);
    EXPECT_TRUE(ended) << "the encoder's child outlived it";
  }
}

TEST(Record, AnEncoderThatWritesNothingHasFailed) {
  TempDir dir;
  const std::string fake = dir / "ffmpeg";
  WriteText(fake, "#!/bin/sh\ncat > /dev/null\nexit 0\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  WriteText(dir / "x.mkv", "precious");
  const ProgramRun run =
      RunProgramBinary("shadebob", Env({{"QEL_KEYS", "key@30"},
                                        {"QEL_RECORD", dir / "x.mkv"},
                                        {"PATH", dir.path() + ":/usr/bin:/bin"}}));
  EXPECT_EQ(run.code, 74) << run.err;
  EXPECT_NE(run.err.find("ffmpeg ended without writing anything"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(dir / "x.mkv"), "precious");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"ffmpeg", "x.mkv"}));
}

// The PNGs of an MKV's frames as ffmpeg was given them, one after another.
std::vector<IndexedImage> ReadPngStream(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<IndexedImage> pictures;
  TempDir dir;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find("IEND", at);
    if (end == std::string::npos) break;
    std::ofstream(dir / "frame.png", std::ios::binary) << bytes.substr(at, end + 8 - at);
    pictures.push_back(ReadIndexedPng(dir / "frame.png"));
    at = end + 8;
  }
  return pictures;
}

// The run never waits for the encoder; the file is finished after it, and a line says how far
// the encoder is when that takes more than a second.
TEST(Record, ASlowEncoderLosesNoFrame) {
  TempDir dir;
  // An "ffmpeg" that waits until the run has captured its last frame and two seconds more, then
  // keeps the frames it is given as they come.
  const std::string fake = dir / "ffmpeg";
  WriteText(fake, "#!/bin/sh\nfor a; do out=$a; done\nwhile [ ! -e '" + (dir / "cap/000100.png") +
                      "' ]; do sleep 0.1; done\nsleep 2\nexec cat > \"${out#file:}\"\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  const ProgramRun run =
      RunProgramBinary("shadebob", Env({{"QEL_KEYS", "key@100"},
                                        {"QEL_CAPTURE", dir / "cap"},
                                        {"QEL_RECORD", dir / "x.mkv"},
                                        {"PATH", dir.path() + ":/usr/bin:/bin"}}));
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string writing = "qel: writing " + (dir / "x.mkv") + ": ";
  const auto said = run.err.find(writing), saved = run.err.find("qel: saved " + (dir / "x.mkv"));
  EXPECT_NE(said, std::string::npos) << run.err;
  EXPECT_LT(said, saved) << run.err;
  EXPECT_NE(run.err.find(" of 100 frames encoded\n", said), std::string::npos) << run.err;
  const auto captured = ReadCapture(dir / "cap");
  ASSERT_EQ(captured.size(), 100U);
  // The MKV's frames go as PNGs of the colours they show: every frame, in order.
  const auto sent = ReadPngStream(dir / "x.mkv");
  ASSERT_EQ(sent.size(), captured.size());
  for (size_t n = 0; n < sent.size(); ++n) {
    ASSERT_TRUE(Rgb(sent[n]) == Rgb(captured[n])) << "frame " << n + 1;
  }
}

// An encoder that takes no frame and writes nothing for longer than the stall bound, but
// works all the while (its processor time grows), is slow, not stalled: the file is made.
TEST(Record, ABusyEncoderIsNotTakenForAStalledOne) {
  TempDir dir;
  const std::string fake = dir / "ffmpeg";
  // bash's own clock: no process of its own is started (whose time would count as the
  // children's, not its own).
  WriteText(fake,
            "#!/bin/bash\nfor a; do out=$a; done\n"
            "while (( SECONDS < " +
                std::to_string(Recording::kStall.count() + 2) +
                " )); do :; done\nexec cat > \"${out#file:}\"\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  const ProgramRun run =
      RunProgramBinary("shadebob", Env({{"QEL_KEYS", "key@100"},
                                        {"QEL_CAPTURE", dir / "cap"},
                                        {"QEL_RECORD", dir / "x.mkv"},
                                        {"PATH", dir.path() + ":/usr/bin:/bin"}}));
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadCapture(dir / "cap").size(), 100U);
  EXPECT_FALSE(ReadFile(dir / "x.mkv").empty());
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
