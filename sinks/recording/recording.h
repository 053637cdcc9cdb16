// Recordings: every frame given, from the first to the end, kept in a file whose format
// follows its extension: GIF, WebP and animated PNG of qel's own, or MP4 and MKV through
// ffmpeg. Time is the machine's: one frame is 1/fps s. Frames wait in memory for a writer thread of
// the recording's own (and the encoder's helpers), so the program never waits for the encoder: as
// they are while there is room, compressed beyond that, and only once even that memory is spent
// does the program wait rather than lose a frame. The file appears under its name only when
// complete, which may be well after the last frame.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "sinks/frame_sink.h"
#include "system/output_file.h"

namespace qel {

// What a recording's writer thread does with the frames, in order.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // Frame `index`, from 0. Throws std::runtime_error saying why it failed.
  virtual void Put(const uint8_t* pixels, const std::array<Rgb6, 256>& dac, uint32_t index) = 0;
  // After the last of `frames` frames (one or more): the file is complete. Throws likewise.
  virtual void End(uint32_t frames) = 0;
  // Something that changes while the encoder works on its own (its output growing, the time
  // it uses), to tell a slow encoder from a stalled one. Called from any thread.
  virtual uint64_t Activity() const { return 0; }
  // Ends the encoder at once, from any thread: a Put or End waiting on it then fails.
  virtual void Abandon() {}
};

// A recording that cannot start: what was wrong ("cannot create 'x.gif': ..."), and what a
// recording needs ("a .gif, .webp, .png, .mp4 or .mkv file that can be made"), from the formats'
// list.
struct RecordError : std::runtime_error {
  RecordError(const std::string& what, std::string needs)
      : std::runtime_error(what), needs(std::move(needs)) {}
  std::string needs;
};

class Recording {
 public:
  // An encoder that takes no frame and does nothing for this long has stalled: the recording
  // fails rather than hold the run for ever.
  static constexpr std::chrono::seconds kStall{5};
  // Once a signal has asked the run to stop, the encoder has this long for the frames still
  // waiting; those it has not reached are left out of the file, which it then has as long
  // again to end. A stop never waits on a slow encoder for longer.
  static constexpr std::chrono::seconds kStopGrace{3};

  // The memory frames waiting for the encoder may take: as they are up to `plain` bytes,
  // compressed beyond that, and the program waits once they take `total`.
  struct Budget {
    size_t plain, total;
  };
  // An eighth of the computer's memory as they are (at most 1 GiB: four minutes at 70 frames
  // a second), a quarter in all (at most 4 GiB).
  static Budget DefaultBudget();

  // Starts recording into `path` in `format` (as the settings read it from the name) at `fps`
  // frames a second, a GIF, WebP or PNG at `size` (640x480 when unset), an MP4 likewise (1280x960)
  // at `quality`; an MKV always holds the exact 320x200. Throws RecordError when the file
  // cannot be created or the format needs ffmpeg and there is none.
  Recording(const std::string& path, RecordFormat format, int fps,
            std::optional<FrameSize> size = {}, int quality = kDefaultQuality,
            Budget budget = DefaultBudget());
  // The same through an encoder of the caller's own, made over the recording's file.
  using EncoderMaker = std::function<std::unique_ptr<FrameEncoder>(OutputFile& file)>;
  Recording(const std::string& path, const EncoderMaker& make, int fps,
            Budget budget = DefaultBudget());
  ~Recording();  // a recording never completed leaves no file
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Whether Add would take a frame now without waiting, after waiting up to `wait` for room;
  // true too once the recording has failed (Add then says so).
  bool Ready(std::chrono::milliseconds wait);
  // Whether the encoder has taken every frame queued, after waiting up to `wait` for it.
  bool Drained(std::chrono::milliseconds wait);
  // Queues the frame; false once the recording has failed. A queue past the budget still
  // takes a few frames more (a key that ends the run must not wait on the encoder), then
  // waits.
  bool Add(const Frame& frame);
  // Waits for the writer and puts the file in place: over the target, or with `unique`
  // under the first free name of path, stem-2.ext, … False when it failed; with no frames
  // nothing is written and the target is left alone. `progress` is told, a few times a second
  // while it waits, how many of the frames the encoder has taken.
  using Progress = std::function<void(uint32_t taken, uint32_t frames)>;
  bool Complete(bool unique = false, const Progress& progress = {});
  uint32_t frames() const { return added_; }
  // The frames in the file once complete: all of them, unless a stop left some out.
  uint32_t kept() const;
  int fps() const { return fps_; }
  const std::string& path() const { return file_->path(); }
  // Why it failed.
  std::string failure() const;

 private:
  struct Slot {
    std::vector<uint8_t> pixels;  // as shown, or compressed
    bool compressed = false;
    std::array<Rgb6, 256> dac;
    bool end = false;
  };
  void WriterLoop();
  void Stop(const Progress& progress = {});
  // With mutex_ held: after a stop asked by a signal, the frames left waiting are given up
  // once the grace is over, and the encoder itself after as long again.
  void WatchStop();
  // Waits, with mutex_ held in `lock`, until `done` holds or `wait` has passed; an encoder
  // found stalled meanwhile is abandoned and the recording failed. Whether `done` holds.
  template <typename Done>
  bool WaitWatching(std::unique_lock<std::mutex>& lock, Done done,
                    std::chrono::milliseconds wait = std::chrono::milliseconds::max());

  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<FrameEncoder> encoder_;
  uint32_t added_ = 0;
  int fps_ = kDefaultFps;
  Budget budget_;
  size_t queued_ = 0;   // the bytes the queue's frames take
  uint32_t taken_ = 0;  // frames the encoder has taken
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Slot> queue_;
  std::vector<std::vector<uint8_t>> spare_;
  bool failed_ = false, done_ = false, completed_ = false;
  bool cut_ = false;  // the frames still waiting are left out
  std::optional<std::chrono::steady_clock::time_point> stopSeen_;
  // The writer busy with a slot since lastChange_, or since the encoder's Activity last
  // changed (lastSeen_).
  bool busy_ = false;
  uint64_t lastSeen_ = 0;
  std::chrono::steady_clock::time_point lastChange_;
  std::string failure_;
  std::thread writer_;
};

// Completes the recording as Complete does, for the end of a run, after the display is given
// back: when that takes more than a second, a line on standard error says how far it is.
bool CompleteShowingProgress(Recording& recording, bool unique = false);

// " (140 frames, 2.0 s)": what a recording of `frames` frames at `fps` holds, in machine time.
std::string LengthOf(uint32_t frames, int fps);

// How many recordings are made now; async-signal-safe, for a signal handler to ask.
int RecordingsRunning();

// While a recording runs the display's title keeps "● REC 0:12", its length in machine time:
// the notice when the shown second has changed since `shown` (which it updates), else empty.
std::string RecordingNotice(const Recording& recording, int& shown);
// That length, in whole seconds.
int RecordingSeconds(const Recording& recording);

// The recording setting's sink over a recording. A failure ends the run with exit code 74 and
// a line naming the setting (for `audience`), the file and the reason.
std::unique_ptr<FrameSink> MakeRecordSink(std::unique_ptr<Recording> recording,
                                          Audience audience = Audience::kEnvironment);

}  // namespace qel
