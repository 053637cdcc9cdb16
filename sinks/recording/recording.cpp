/*
 * Frames pass from the thread that shows them, through a queue, to one writer thread that encodes
 * them into a file committed only once encoding has ended without failure. Recording::Add copies
 * or compresses a frame into queue_; WriterLoop takes the slots in order and calls the encoder's
 * Put, then End when it meets the slot Stop appends. The queue, its byte count and the progress
 * and failure state are shared under mutex_, and changed_ wakes both sides. Complete must come
 * before destruction for the file to be kept: a Recording destroyed without it abandons the
 * encoder. RecordSink wraps all this for the run and turns a failure into a Halt.
 */
#include "sinks/recording/recording.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "settings/exit_codes.h"
#include "sinks/capture/scale.h"
#include "sinks/recording/apng_writer.h"
#include "sinks/recording/ffmpeg_writer.h"
#include "sinks/recording/gif_writer.h"
#include "sinks/recording/webp_writer.h"
#include "sinks/recording/workers.h"
#include "system/signals.h"

namespace qel {
namespace {

// The recording's frames at the GIF's clock, scaled to the recording's size and written
// through the recording's file.
class GifEncoder : public FrameEncoder {
 public:
  GifEncoder(int fps, OutputFile& file, FrameSize size)
      : clock_(fps),
        file_(file),
        size_(size),
        writer_([&file](const uint8_t* bytes, size_t count) { return file.Write(bytes, count); },
                size) {}

  // The index counts every frame, dropped ones too, so times stay true. At 70 fps the stride is 2:
  // frames 0, 2 and 4 are kept and start at 0, 3 and 6 cs. The test comes before the scaling, so a
  // dropped frame costs nothing.
  void Put(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t index) override {
    if (!clock_.Keeps(index)) return;
    ScaleScreen(pixels, size_, scaled_);
    Guard([&] { writer_.Add(scaled_.data(), dac, clock_.Centiseconds(index)); });
  }
  void End(uint32_t frames) override {
    // A count of frames is also the index just past the last one, so its time is where the last
    // kept frame ends: 140 frames at 70 fps end at 200 cs.
    Guard([&] { writer_.Finish(clock_.Centiseconds(frames)); });
  }
  // Read by a waiting thread while the writer thread is inside the encoder. It rises as helpers
  // pack images, so one long End still shows progress to WaitWatching.
  uint64_t Activity() const override { return writer_.packed(); }

 private:
  // The file's own reason (disk full) rather than giflib's "failed to write".
  template <typename F>
  void Guard(F f) {
    try {
      f();
    } catch (const GifError& e) {
      if (file_.error() != 0) throw std::runtime_error(std::strerror(file_.error()));
      // With no error on the file the failure was giflib's own, and it goes on unchanged.
      throw;
    }
  }

  GifClock clock_;
  OutputFile& file_;
  FrameSize size_;
  GifWriter writer_;
  std::vector<uint8_t> scaled_;
};

// The frames a GIF would keep, at their times in milliseconds, as a lossless WebP.
class WebpEncoder : public FrameEncoder {
 public:
  WebpEncoder(int fps, OutputFile& file, FrameSize size)
      : clock_(fps), fps_(fps), file_(file), size_(size), writer_(size) {}

  void Put(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t index) override {
    if (!clock_.Keeps(index)) return;
    ScaleScreen(pixels, size_, scaled_);
    writer_.Add(scaled_.data(), dac, Milliseconds(index));
  }
  void End(uint32_t frames) override {
    // The WebP comes back whole in memory and reaches the file only here, so a full disk shows at
    // the end and not during Put.
    const std::vector<uint8_t> bytes = writer_.Finish(Milliseconds(frames));
    if (!file_.Write(bytes.data(), bytes.size())) {
      throw std::runtime_error(std::strerror(file_.error()));
    }
  }
  uint64_t Activity() const override { return writer_.packed(); }

 private:
  uint32_t Milliseconds(uint32_t frame) const {
    // Rounds to the nearest millisecond by adding half of the divisor: frame 2 at 70 fps is (4000
    // + 70) / 140 = 29, for 28.57. The product is taken in 64 bits because frame * 2000 would pass
    // 32 bits after some 2.1 million frames. fps_ must be above zero, which Recording's
    // constructor sees to before making the encoder.
    return static_cast<uint32_t>((uint64_t{frame} * 2000 + fps_) / (uint64_t{fps_} * 2));
  }

  GifClock clock_;
  uint32_t fps_;
  OutputFile& file_;
  FrameSize size_;
  WebpWriter writer_;
  std::vector<uint8_t> scaled_;
};

// Every frame, 1/fps s each, as a lossless animated PNG.
class ApngEncoder : public FrameEncoder {
 public:
  ApngEncoder(int fps, OutputFile& file, FrameSize size)
      : file_(file), size_(size), writer_(size, fps) {}

  void Put(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t index) override {
    ScaleScreen(pixels, size_, scaled_);
    // No clock here: the writer was given fps and takes plain frame numbers.
    writer_.Add(scaled_.data(), dac, index);
  }
  void End(uint32_t frames) override {
    const std::vector<uint8_t> bytes = writer_.Finish(frames);
    if (!file_.Write(bytes.data(), bytes.size())) {
      throw std::runtime_error(std::strerror(file_.error()));
    }
  }
  uint64_t Activity() const override { return writer_.packed(); }

 private:
  OutputFile& file_;
  FrameSize size_;
  ApngWriter writer_;
  std::vector<uint8_t> scaled_;
};

// " (140 frames, 2.0 s)": what a saved recording holds, in machine time; " (120 of 300
// frames, 1.7 s)" when a stop left some out.
std::string Length(const Recording& recording) {
  const uint32_t kept = recording.kept();
  if (kept == recording.frames()) return LengthOf(kept, recording.fps());
  const int fps = recording.fps() > 0 ? recording.fps() : kDefaultFps;
  char text[96];
  // The seconds are those of the frames kept, not of the whole run.
  std::snprintf(text, sizeof text, " (%u of %u frames, %.1f s)", kept, recording.frames(),
                kept / static_cast<double>(fps));
  return text;
}

// What a saved recording's line adds when the run was cut short: ", the frames shown until
// SIGTERM ended the run", or which frames a stop left in.
std::string Why(const Recording& recording, const std::string& cause) {
  // Frames left out by a stop take precedence over the cause, since they say more exactly what the
  // file holds.
  if (recording.kept() < recording.frames()) {
    return ", the frames encoded within " + std::to_string(Recording::kStopGrace.count()) +
           " s of " + SignalName(StopAsked());
  }
  return cause.empty() ? "" : ", the frames shown until " + cause;
}

// A null recording_ means it has failed: Failed drops it before throwing, and later calls then do
// nothing. The path is copied at construction because messages still need it after that. It is
// read through recording_, the parameter being moved from by then, so recording_ has to stay
// declared before path_.
class RecordSink : public FrameSink {
 public:
  RecordSink(std::unique_ptr<Recording> recording, Audience audience)
      : recording_(std::move(recording)),
        path_(Printable(recording_->path())),
        name_(NameOf(SettingId::kRecord, audience)) {}
  bool Ready(std::chrono::milliseconds wait) override {
    return recording_ == nullptr || recording_->Ready(wait);
  }
  std::string Take(const Frame& frame) override {
    if (recording_ == nullptr) return "";
    if (!recording_->Add(frame)) Failed();
    return RecordingNotice(*recording_, shown_);
  }
  std::optional<int> RecordingSeconds() const override {
    if (recording_ == nullptr) return std::nullopt;
    return qel::RecordingSeconds(*recording_);
  }
  void Stopped(std::string_view cause) override { cause_ = cause; }
  std::string Finish() override {
    if (recording_ == nullptr) return "";  // it failed, and the run ended for that
    // Completing succeeds with no frames too, so the frame count below decides which line is
    // returned.
    if (!CompleteShowingProgress(*recording_)) Failed();
    if (recording_->frames() > 0) {
      return "qel: saved " + path_ + Length(*recording_) + Why(*recording_, cause_);
    }
    return "qel: " + name_ + ": no frame was shown, so " + path_ + " was not written";
  }

 private:
  [[noreturn]] void Failed() {
    // Copied first, because the reset destroys the object that holds it.
    const std::string why = recording_->failure();
    recording_.reset();  // the temporary goes now, and ffmpeg with it
    throw Halt{kWriteErrorCode, {}, "qel: " + name_ + ": cannot write " + path_ + ": " + why};
  }

  std::unique_ptr<Recording> recording_;
  std::string path_;  // as a line shows it
  std::string name_;  // the setting's, in the words of whoever set it
  std::string cause_;
  int shown_ = -1;
};

// Raised as the last step of each constructor and lowered in the destructor, so a constructor that
// throws, whose destructor never runs, leaves the count right.
std::atomic<int> running{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Filters for Extensions, so that an error can list the formats that work without ffmpeg apart
// from those that need it.
bool OwnFormat(const RecordFormatRow& row) { return !row.ffmpeg; }
bool FfmpegFormat(const RecordFormatRow& row) { return row.ffmpeg; }

}  // namespace

bool CompleteShowingProgress(Recording& recording, bool unique) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // A terminal's line is written over in place; a dumb one takes no sequence to clear it.
  const bool terminal = ::isatty(STDERR_FILENO) == 1 && !DumbTerminal(std::getenv("TERM"));
  bool shown = false;
  const bool done = recording.Complete(unique, [&](uint32_t taken, uint32_t frames) {
    // Quiet for the first second, so a quick finish prints nothing. Stop calls this about every
    // 100 ms.
    if (Clock::now() - start < std::chrono::seconds(1) || (shown && !terminal)) return;
    // On a terminal the line is written over as the encoder goes; elsewhere said once.
    std::fprintf(stderr, "%sqel: writing %s: %u of %u frames encoded%s", terminal ? "\r\x1b[K" : "",
                 Printable(recording.path()).c_str(), taken, frames, terminal ? "" : "\n");
    std::fflush(stderr);
    shown = true;
  });
  if (shown && terminal) std::fputs("\r\x1b[K", stderr);  // the line that follows takes its place
  return done;
}

// An eighth of physical memory up to 1 GiB, and a quarter up to 4 GiB. Where the system does not
// tell, 4 GiB is assumed, which gives 512 MiB and 1 GiB.
Recording::Budget Recording::DefaultBudget() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  const uint64_t memory =
      pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : uint64_t{1} << 32;
  return {static_cast<size_t>(std::min<uint64_t>(memory / 8, uint64_t{1} << 30)),
          static_cast<size_t>(std::min<uint64_t>(memory / 4, uint64_t{4} << 30))};
}

Recording::Recording(const std::string& path, RecordFormat format, int fps,
                     std::optional<FrameSize> size, int quality, Budget budget)
    : budget_(budget) {
  if (fps <= 0) fps = kDefaultFps;
  fps_ = fps;
  std::string ffmpeg;
  // Looked up before the output file is created, so a missing ffmpeg leaves nothing behind on
  // disk.
  if (FormatRow(format).ffmpeg) {
    ffmpeg = FindProgram("ffmpeg");
    if (ffmpeg.empty()) {
      throw RecordError("there is no ffmpeg on PATH (the Debian package ffmpeg)",
                        "a " + Extensions(OwnFormat, " or ") + " file, or " +
                            Extensions(FfmpegFormat, " and ") +
                            " with the ffmpeg program installed");
    }
  }
  try {
    file_ = std::make_unique<OutputFile>(path);
  } catch (const std::system_error& e) {
    throw RecordError("cannot create " + Quoted(path) + ": " + std::strerror(e.code().value()),
                      "a " + Extensions(AnyFormat, " or ") + " file that can be made");
  }
  // Each format's encoder.
  switch (format) {
    case RecordFormat::kGif:
      encoder_ = std::make_unique<GifEncoder>(fps, *file_, size.value_or(kPictureSize));
      break;
    case RecordFormat::kWebp:
      encoder_ = std::make_unique<WebpEncoder>(fps, *file_, size.value_or(kPictureSize));
      break;
    case RecordFormat::kPng:
      encoder_ = std::make_unique<ApngEncoder>(fps, *file_, size.value_or(kPictureSize));
      break;
    case RecordFormat::kMp4:
    case RecordFormat::kMkv:
      // Unlike the other encoders, this one gets the file's descriptor instead of the OutputFile,
      // and its default size is the video one. The quality matters only here.
      encoder_ =
          MakeFfmpegEncoder(ffmpeg, format, fps, file_->fd(), size.value_or(kVideoSize), quality);
      break;
  }
  // Started after file_ and encoder_ are set, since the loop uses the encoder without checking it.
  writer_ = StartHelperThread([this] { WriterLoop(); });
  ++running;
}

// The same set-up with an encoder the caller makes. It must return one, as the writer thread calls
// it unchecked.
Recording::Recording(const std::string& path, const EncoderMaker& make, int fps, Budget budget)
    : fps_(fps > 0 ? fps : kDefaultFps), budget_(budget) {
  try {
    file_ = std::make_unique<OutputFile>(path);
  } catch (const std::system_error& e) {
    throw RecordError("cannot create " + Quoted(path) + ": " + std::strerror(e.code().value()),
                      "a file that can be made");
  }
  encoder_ = make(*file_);
  writer_ = StartHelperThread([this] { WriterLoop(); });
  ++running;
}

Recording::~Recording() {
  --running;
  {
    const std::lock_guard lock(mutex_);
    // Set before Stop, so the writer drains the queue without encoding and reaches the end slot
    // quickly. After Complete the thread is already joined and Stop returns at once.
    failed_ = true;  // whatever is still queued is not encoded
  }
  if (!completed_) encoder_->Abandon();  // thrown away: nothing more is waited for
  Stop();
}

// Waits until done() holds, or returns false once `wait` has passed. The caller holds the lock,
// which is released only while sleeping. It wakes at least every 100 ms to compare the encoder's
// Activity, so a stall is noticed only while some thread waits here.
template <typename Done>
bool Recording::WaitWatching(std::unique_lock<std::mutex>& lock, Done done,
                             std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  constexpr auto kLook = std::chrono::milliseconds(100);
  while (!done()) {
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (waited >= wait) return false;
    changed_.wait_for(lock, std::min(kLook, wait - waited));
    if (done()) return true;
    const auto now = Clock::now();
    const uint64_t seen = encoder_->Activity();
    // Compared before a stall is judged, so progress made while nobody was waiting still counts.
    // An idle writer (busy_ false) is never taken for a stalled one.
    if (seen != lastSeen_) {
      lastSeen_ = seen;
      lastChange_ = now;
    } else if (busy_ && now - lastChange_ >= kStall && !failed_) {
      failed_ = true;
      failure_ =
          "the encoder stalled: it took nothing for " + std::to_string(kStall.count()) + " s";
      // Abandoning is meant to end the call the writer is in; the failure text is already set, so
      // an error thrown from there does not replace it.
      encoder_->Abandon();
    }
  }
  return true;
}

// True on failure as well, so that the caller goes on to Add and learns of it there.
bool Recording::Ready(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return WaitWatching(
      lock, [&] { return failed_ || queued_ < budget_.total; }, wait);
}

bool Recording::Drained(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return WaitWatching(
      lock, [&] { return failed_ || (queue_.empty() && !busy_); }, wait);
}

namespace {

// The frames past the budget for frames as they are: zlib's fastest, a small share of a
// frame's time, which takes a frame of these effects to a tenth or less.
bool Compress(const uint8_t* pixels, std::vector<uint8_t>& out) {
  // The bound is zlib's worst case, so the output always fits; compress2 then sets size to what it
  // used.
  uLongf size = ::compressBound(kScreenBytes);
  out.resize(size);
  if (::compress2(out.data(), &size, pixels, kScreenBytes, Z_BEST_SPEED) != Z_OK) return false;
  out.resize(size);
  return true;
}

}  // namespace

// The pixels are copied, so the caller's buffer is free on return. False means the recording has
// failed or ended. Compression and copying happen outside the lock, so the writer can go on
// meanwhile.
bool Recording::Add(const Frame& frame) {
  // Past the budget, room for a few frames more, so that a key that ends the run goes through.
  constexpr size_t kSlack = 16 * kScreenBytes;
  Slot slot;
  bool plain = true;
  {
    std::unique_lock lock(mutex_);
    // A stop asked lets the frame through: the run ends at once after it.
    WaitWatching(lock,
                 [&] { return failed_ || queued_ < budget_.total + kSlack || StopAsked() != 0; });
    if (failed_ || done_) return false;
    // Counts this frame too: it stays uncompressed only if the queue with it added is still within
    // the plain budget.
    plain = queued_ + kScreenBytes <= budget_.plain;
    if (plain && !spare_.empty()) {
      slot.pixels = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!plain && Compress(frame.pixels, slot.pixels)) {
    slot.compressed = true;
  } else {
    // Also the way out when compression fails: assign replaces whatever Compress left, and the
    // slot stays marked as plain.
    slot.pixels.assign(frame.pixels, frame.pixels + kScreenBytes);
  }
  slot.dac = frame.dac;
  {
    const std::lock_guard lock(mutex_);
    // Added before the move empties the slot. WriterLoop subtracts the same size, so the two stay
    // in balance.
    queued_ += slot.pixels.size();
    queue_.push_back(std::move(slot));
    ++added_;
  }
  changed_.notify_all();
  return true;
}

// A second call only repeats the outcome. With no frames the file is discarded and the result is
// still true; frames() tells the two apart. A recording cut short by a stop is committed with what
// was encoded.
bool Recording::Complete(bool unique, const Progress& progress) {
  if (completed_) return !failed_;
  completed_ = true;
  Stop(progress);
  if (failed_) {
    file_->Discard();
    return false;
  }
  if (added_ == 0) {
    file_->Discard();
    return true;
  }
  if (!(unique ? file_->CommitUnique() : file_->Commit())) {
    const std::lock_guard lock(mutex_);
    // Recorded as a failure so that failure() and a repeated call report it too.
    failed_ = true;
    failure_ = std::strerror(file_->error());
    return false;
  }
  return true;
}

std::string Recording::failure() const {
  const std::lock_guard lock(mutex_);
  return failure_;
}

uint32_t Recording::kept() const {
  const std::lock_guard lock(mutex_);
  // Until the writer has ended, every added frame counts as kept; afterwards only those it took.
  return done_ ? taken_ : added_;
}

// Called with mutex_ held. Timing starts when a stop is first seen here. After one kStopGrace the
// frames still queued are dropped but the file is ended properly; after two, the encoder is
// abandoned and the recording fails.
void Recording::WatchStop() {
  const int signal = StopAsked();
  if (signal == 0 || failed_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!stopSeen_) stopSeen_ = now;
  const auto since = now - *stopSeen_;
  if (!cut_ && since >= kStopGrace) {
    cut_ = true;
    changed_.notify_all();
  } else if (cut_ && since >= 2 * kStopGrace) {
    failed_ = true;
    failure_ = "the encoder had not ended the file " + std::to_string(2 * kStopGrace.count()) +
               " s after " + SignalName(signal);
    encoder_->Abandon();
  }
}

void Recording::Stop(const Progress& progress) {
  if (!writer_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    Slot end;
    // The end travels through the queue behind the frames, so they are all dealt with first. It
    // holds no pixels and leaves queued_ as it was.
    end.end = true;
    queue_.push_back(std::move(end));
    changed_.notify_all();
    constexpr auto kTell = std::chrono::milliseconds(100);
    while (!WaitWatching(
        lock, [&] { return done_; }, kTell)) {
      WatchStop();
      if (progress) {
        const uint32_t taken = taken_, frames = added_;
        // The callback may write to a slow terminal, so it runs unlocked on copies of the counts
        // and does not hold up the writer.
        lock.unlock();
        progress(taken, frames);
        lock.lock();
      }
    }
  }
  writer_.join();
}

// The only caller of Put and End. `index` numbers the frames encoded, without gaps, since skipped
// ones come only after the last one put.
void Recording::WriterLoop() {
  uint32_t index = 0;
  std::vector<uint8_t> unpacked(kScreenBytes);
  while (true) {
    Slot slot;
    bool skip = false;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty(); });
      slot = std::move(queue_.front());
      queue_.pop_front();
      queued_ -= slot.pixels.size();
      // A cut skips frames but not the end slot, so End still closes the file; a failure skips
      // both.
      skip = failed_ || (cut_ && !slot.end);
      // Set under the same lock as the removal, so Drained cannot see an empty queue in between.
      // Restarting the stall clock keeps idle time from counting against the encoder.
      busy_ = true;
      lastChange_ = std::chrono::steady_clock::now();
    }
    std::string why;
    if (!skip) {
      try {
        const uint8_t* pixels = slot.pixels.data();
        if (slot.compressed) {
          // Holds the buffer's room going in and the bytes produced coming out; a frame that
          // unpacks short is refused.
          uLongf size = kScreenBytes;
          if (::uncompress(unpacked.data(), &size, slot.pixels.data(), slot.pixels.size()) !=
                  Z_OK ||
              size != kScreenBytes) {
            throw std::runtime_error("a frame waiting in memory was damaged");
          }
          pixels = unpacked.data();
        }
        if (!slot.end) {
          encoder_->Put(pixels, slot.dac, index++);
        } else if (index > 0) {
          encoder_->End(index);
        }
      } catch (const std::exception& e) {
        // An exception leaving the thread would terminate the program. An empty message gets words
        // of its own, because an empty `why` means success below.
        why = *e.what() != 0 ? e.what() : "the encoder failed";
      }
    }
    {
      const std::lock_guard lock(mutex_);
      // The first failure stands: after a stall, the error that abandoning causes must not hide
      // the reason.
      if (!why.empty() && !failed_) {
        failed_ = true;
        failure_ = why;
      }
      busy_ = false;
      taken_ = index;
      if (slot.end) done_ = true;
      // A few whole frames' buffers serve again; a compressed frame's is too small.
      if (!slot.end && !slot.compressed && spare_.size() < 8) {
        spare_.push_back(std::move(slot.pixels));
      }
    }
    // Wakes those waiting for room in the queue as well as Stop, which waits for done_.
    changed_.notify_all();
    if (slot.end) return;
  }
}

int RecordingsRunning() { return running.load(); }

std::string LengthOf(uint32_t frames, int fps) {
  char text[64];
  std::snprintf(text, sizeof text, " (%u frames, %.1f s)", frames,
                frames / static_cast<double>(fps > 0 ? fps : kDefaultFps));
  return text;
}

int RecordingSeconds(const Recording& recording) {
  const int fps = recording.fps() > 0 ? recording.fps() : kDefaultFps;
  // Whole seconds of frames, rounded down: at 70 fps, 139 frames give 1 and 140 give 2.
  return static_cast<int>(recording.frames() / static_cast<uint32_t>(fps));
}

std::string RecordingNotice(const Recording& recording, int& shown) {
  const int seconds = RecordingSeconds(recording);
  // Text only when the second changes. `shown` is the caller's memory of the last one; RecordSink
  // starts it at -1, so the first frame already announces second 0.
  if (seconds == shown) return "";
  shown = seconds;
  return RecordingClock(seconds);
}

std::unique_ptr<FrameSink> MakeRecordSink(std::unique_ptr<Recording> recording, Audience audience) {
  return std::make_unique<RecordSink>(std::move(recording), audience);
}

}  // namespace qel
