// The host's own keys in the window and the terminal: F12 saves the shown screen as an
// indexed PNG scaled to be shared at 4:3, Shift+F12 starts or stops a recording (a GIF unless
// the key format says another). Files go to one folder, made when first needed, named
// <program>-YYYYMMDD-HHMMSS.png or .gif (or the format's own), with -2, -3, … rather than over
// a file already there. Every outcome, a failure included, is a short
// notice for the display to show; none ends the run. A recording stopped before its encoder
// has caught up is finished on a thread of its own while the run goes on, and said when saved.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sinks/frame_sink.h"
#include "sinks/recording/recording.h"

namespace qel {

// The folder when the shots setting is not given: $XDG_PICTURES_DIR/qel (from the environment or
// the user-dirs.dirs file), else ~/Pictures/qel; empty when there is no home either.
std::string DefaultShotsFolder(const std::function<const char*(const char*)>& env);

// The folder made, and the name in it for `program` at this second with `extension` (".png"):
// <folder>/<program>-YYYYMMDD-HHMMSS.png; empty with `why` said when there is none, the
// shots setting named for `audience`.
std::string ShotName(const std::string& folder, const std::string& program,
                     std::string_view extension, Audience audience, std::string& why);

class Shots : public FrameSink {
 public:
  // Screenshots and recordings at `size`, 640x480 when unset, the recordings in `format` (at
  // `quality`, for an MP4); a notice names a setting for `audience`.
  Shots(std::string program, std::string folder, int fps, std::optional<FrameSize> size = {},
        Audience audience = Audience::kEnvironment, RecordFormat format = RecordFormat::kGif,
        int quality = kDefaultQuality);
  ~Shots() override;
  Shots(const Shots&) = delete;
  Shots& operator=(const Shots&) = delete;

  // F12 and Shift+F12.
  std::string Act(HostAction action, const Frame& frame) override;
  // Every frame while recording; a notice when the recording has just failed, else empty.
  std::string Take(const Frame& frame) override;
  // At the end of the run: a recording still going is saved; a line for each file saved in
  // the run (its path), or why the last was not, else empty.
  std::string Finish() override;
  // While Shift+F12 records.
  std::optional<int> RecordingSeconds() const override;

 private:
  // F12: "saved flat-20261222-153012.png", or what went wrong.
  std::string Save(const Frame& frame);
  // Shift+F12: starts recording with `frame`, or stops and saves; the notice.
  std::string ToggleRecording(const Frame& frame);
  // The folder made, and the name for `extension` at this second.
  std::string NameFor(std::string_view extension, std::string& why) const;
  // Completes the recording: empty, or why it failed; `path` the name it has (or had).
  std::string StopRecording(std::string& path, bool atEnd);
  // Hands the recording to the finisher, which completes recordings in the order given.
  void FinishLater(std::unique_ptr<Recording> recording);
  void FinisherLoop();
  // The notice for a recording the finisher has completed, else empty.
  std::string FinishedNotice();

  std::string program_, folder_;
  int fps_;
  std::optional<FrameSize> size_;
  Audience audience_;
  RecordFormat format_;
  int quality_;
  std::unique_ptr<Recording> recording_;
  int shown_ = -1;  // the recording's second the title shows
  std::vector<std::string> saved_;

  struct Finished {
    std::string path, why;  // why empty: saved
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Recording>> finishing_;  // the first one is being completed
  std::deque<Finished> finished_;                     // not yet told
  bool ending_ = false;
  std::thread finisher_;
};

}  // namespace qel
