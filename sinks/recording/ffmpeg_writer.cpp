#include "sinks/recording/ffmpeg_writer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "machine/palette.h"
#include "settings/settings.h"
#include "sinks/capture/indexed_png.h"
#include "sinks/capture/scale.h"
#include "sinks/recording/workers.h"
#include "system/output_file.h"

extern char** environ;

namespace qel {
namespace {

constexpr size_t kErrorLines = 6;

// The x264 CRF for a quality from 0 (smallest) to 100 (truest): 40 down to 20.
int Crf(int quality) { return 40 - quality / 5; }

std::vector<std::string> Arguments(const std::string& ffmpeg, RecordFormat format, int fps,
                                   FrameSize size, int quality) {
  std::vector<std::string> args = {ffmpeg,     "-nostdin",  "-hide_banner",
                                   "-nostats", "-loglevel", "error"};
  if (format == RecordFormat::kMp4) {
    // yuv420p wants even sides; the pixels' aspect keeps whatever size shows at 4:3.
    size.width &= ~1;
    size.height &= ~1;
    const FrameSize pixel = PixelAspect(size);
    // Nearest-neighbour blocks, then BT.709 as players assume for a picture this size.
    const std::string filters = "scale=" + std::to_string(size.width) + ":" +
                                std::to_string(size.height) +
                                ":flags=neighbor:out_color_matrix=bt709:out_range=tv,"
                                "format=yuv420p,setsar=" +
                                std::to_string(pixel.width) + "/" + std::to_string(pixel.height);
    // x264's fastest preset keeps ahead of 70 frames a second of zoom on two cores; CABAC and
    // B-frames back in make it a third smaller for a little of that speed.
    args.insert(args.end(), {"-f",
                             "rawvideo",
                             "-pixel_format",
                             "rgb24",
                             "-video_size",
                             "320x200",
                             "-framerate",
                             std::to_string(fps),
                             "-i",
                             "pipe:0",
                             "-vf",
                             filters,
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             "-x264-params",
                             "cabac=1:bframes=3:b-adapt=0:weightb=1",
                             "-crf",
                             std::to_string(Crf(quality)),
                             "-colorspace",
                             "bt709",
                             "-color_primaries",
                             "bt709",
                             "-color_trc",
                             "bt709",
                             "-movflags",
                             "+faststart",
                             "-f",
                             "mp4"});
  } else {
    // The frames come as the capture's indexed PNGs, which Matroska holds as they are: the
    // exact pixels, no bigger than the capture, shown at 4:3.
    args.insert(args.end(), {"-f", "png_pipe", "-framerate", std::to_string(fps), "-i", "pipe:0",
                             "-c:v", "copy", "-aspect", "4:3", "-f", "matroska"});
  }
  // The temporary the recording made, passed as descriptor 3: ffmpeg never opens a name.
  args.insert(args.end(), {"-y", "file:/proc/self/fd/3"});
  return args;
}

class FfmpegEncoder : public FrameEncoder {
 public:
  FfmpegEncoder(const std::string& ffmpeg, RecordFormat format, int fps, int outputFd,
                FrameSize size, int quality)
      : args_(Arguments(ffmpeg, format, fps, size, quality)),
        png_(format == RecordFormat::kMkv),
        outputFd_(outputFd) {
    if (png_) workers_ = std::make_unique<Workers>();
  }
  ~FfmpegEncoder() override {
    if (const pid_t group = pid_.load(); group > 0) {
      ::kill(-group, SIGKILL);  // abandoned: the file is thrown away
      Wait();
    }
    CloseInput();
    if (errors_ >= 0) ::close(errors_);
  }

  // ffmpeg's group, with anything it started: ended at once.
  void Abandon() override {
    const pid_t group = pid_.load();
    if (group > 0) ::kill(-group, SIGKILL);
  }

  // The output's size and the processor time ffmpeg has used: either grows while it works.
  uint64_t Activity() const override {
    uint64_t activity = 0;
    struct stat st {};
    if (::fstat(outputFd_, &st) == 0) activity += static_cast<uint64_t>(st.st_size);
    activity += packed_.load();
    const pid_t pid = pid_.load();
    if (pid <= 0) return activity;
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return activity;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return activity;
    text[n] = '\0';
    // After the name in parentheses: fields 3 onwards; utime and stime are 14 and 15.
    const char* at = std::strrchr(text, ')');
    for (int field = 2; at != nullptr && field < 14; ++field) at = std::strchr(at + 1, ' ');
    if (at == nullptr) return activity;
    char* end = nullptr;
    const unsigned long long user = std::strtoull(at + 1, &end, 10);
    const unsigned long long system = end != nullptr ? std::strtoull(end, nullptr, 10) : 0;
    return activity + user + system;
  }
  FfmpegEncoder(const FfmpegEncoder&) = delete;
  FfmpegEncoder& operator=(const FfmpegEncoder&) = delete;

  void Put(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t /*index*/) override {
    if (pid_ < 0) Spawn();
    if (png_) {
      // Each frame's PNG made on a helper thread of its own, sent in turn.
      auto frame = std::make_unique<PngFrame>();
      frame->pixels.assign(pixels, pixels + kScreenBytes);
      frame->dac = dac;
      PngFrame* job = frame.get();
      packing_.push_back(std::move(frame));
      workers_->Run([this, job] {
        job->png = EncodeFramePng(job->pixels.data(), job->dac);
        packed_.fetch_add(1);
      });
      while (workers_->given() > static_cast<size_t>(workers_->threads()) + 1) SendOldest();
      return;
    }
    const std::array<uint32_t, 256> colours = Rgb8Palette(dac);
    rgb_.resize(kScreenBytes * 3);
    uint8_t* to = rgb_.data();
    for (size_t i = 0; i < kScreenBytes; ++i) {
      const uint32_t c = colours[pixels[i]];
      *to++ = static_cast<uint8_t>(c >> 16);
      *to++ = static_cast<uint8_t>(c >> 8);
      *to++ = static_cast<uint8_t>(c);
    }
    Send(rgb_.data(), rgb_.size());
  }

  void End(uint32_t /*frames*/) override {
    while (!packing_.empty()) SendOldest();
    CloseInput();
    const int status = Wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(Why(status));
    struct stat st {};
    if (::fstat(outputFd_, &st) != 0 || st.st_size == 0) {
      throw std::runtime_error("ffmpeg ended without writing anything");
    }
  }

 private:
  void Spawn() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
    input_ = pipe[1];
    errors_ = ::memfd_create("ffmpeg-stderr", MFD_CLOEXEC);
    // Descriptors above the ones the child takes, so that no dup2 is onto itself.
    const int childIn = ::fcntl(pipe[0], F_DUPFD_CLOEXEC, 10);
    const int childOut = ::fcntl(outputFd_, F_DUPFD_CLOEXEC, 10);
    const int childErr = errors_ >= 0 ? ::fcntl(errors_, F_DUPFD_CLOEXEC, 10) : -1;
    ::close(pipe[0]);
    std::string failure = childIn < 0 || childOut < 0 || childErr < 0 ? std::strerror(errno) : "";
    if (failure.empty()) {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, childIn, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, childErr, 2);
      posix_spawn_file_actions_adddup2(&actions, childOut, 3);
      posix_spawn_file_actions_addclosefrom_np(&actions, 4);
      posix_spawnattr_t attributes;
      posix_spawnattr_init(&attributes);
      // Its own process group (no Ctrl-C from the terminal), no signals blocked or ignored.
      posix_spawnattr_setflags(
          &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
      posix_spawnattr_setpgroup(&attributes, 0);
      sigset_t none, defaults;
      sigemptyset(&none);
      posix_spawnattr_setsigmask(&attributes, &none);
      sigemptyset(&defaults);
      for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
      posix_spawnattr_setsigdefault(&attributes, &defaults);
      std::vector<char*> argv;
      for (std::string& a : args_) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attributes);
      if (error != 0) {
        failure = "ffmpeg could not be started: " + std::string(std::strerror(error));
      } else {
        pid_ = pid;
        RememberWriterGroup(pid);  // a fatal signal ends it with the temporary
      }
    }
    for (int fd : {childIn, childOut, childErr}) {
      if (fd >= 0) ::close(fd);
    }
    if (!failure.empty()) throw std::runtime_error(failure);
  }

  struct PngFrame {
    std::vector<uint8_t> pixels;
    std::array<Rgb6, 256> dac;
    std::string png;
  };

  void SendOldest() {
    const std::unique_ptr<PngFrame> frame = std::move(packing_.front());
    packing_.pop_front();
    workers_->WaitOldest();
    Send(frame->png.data(), frame->png.size());
  }

  void Send(const void* bytes, size_t size) {
    if (const int error = WriteAll(input_, bytes, size)) {
      CloseInput();
      // A broken pipe means ffmpeg has ended: what it said tells why.
      const int status = Wait();
      throw std::runtime_error(error == EPIPE ? Why(status) : std::strerror(error));
    }
  }

  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // Once ffmpeg has ended, anything it started that is still in its group is ended too. The
  // group is forgotten before ffmpeg is reaped: until then its number is ffmpeg's, so that no
  // other group of the same number is ever ended in its place.
  int Wait() {
    const pid_t pid = pid_.load();
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);
    pid_ = -1;
    ForgetWriterGroup(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  // "ffmpeg ended with exit code 1:" and its last lines of standard error.
  std::string Why(int status) const {
    std::string why = WIFEXITED(status)
                          ? "ffmpeg ended with exit code " + std::to_string(WEXITSTATUS(status))
                          : "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
    struct stat st {};
    if (errors_ < 0 || ::fstat(errors_, &st) != 0) return why;
    const off_t size = st.st_size;
    const off_t from = size > 4096 ? size - 4096 : 0;
    std::string text(static_cast<size_t>(size - from), '\0');
    const ssize_t n = ::pread(errors_, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = std::min(text.find('\n', at), text.size());
      if (end > at) lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    if (lines.empty()) return why;
    why += ":";
    const size_t first = lines.size() > kErrorLines ? lines.size() - kErrorLines : 0;
    // Its words as text: a control byte in them is shown, not sent to the terminal.
    for (size_t i = first; i < lines.size(); ++i) why += "\n  " + Printable(lines[i]);
    return why;
  }

  std::vector<std::string> args_;
  bool png_;  // MKV: the frames go as PNGs, else as raw RGB
  int outputFd_;
  std::atomic<pid_t> pid_{-1};
  int input_ = -1, errors_ = -1;
  std::vector<uint8_t> rgb_;
  std::deque<std::unique_ptr<PngFrame>> packing_;
  std::atomic<uint64_t> packed_{0};
  std::unique_ptr<Workers> workers_;  // last: stopped before what its jobs use goes
};

}  // namespace

std::string FindProgram(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + std::string(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return "";
    dirs.remove_prefix(colon + 1);
  }
}

std::unique_ptr<FrameEncoder> MakeFfmpegEncoder(const std::string& ffmpeg, RecordFormat format,
                                                int fps, int outputFd, FrameSize size,
                                                int quality) {
  return std::make_unique<FfmpegEncoder>(ffmpeg, format, fps, outputFd, size, quality);
}

}  // namespace qel
