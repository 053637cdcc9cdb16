// The last seconds shown, saved by a key: Ctrl+F12 (or save@N among the scripted keys) saves
// the frames of the last seconds the screen showed, up to the one shown as the key came, as a
// recording in the format of recordings started by a key, into the shots folder as
// <program>-YYYYMMDD-HHMMSS.gif (or the format's own). The frames wait in a ring in memory
// (FrameRing); a save takes them as they stand and is made on a thread of its own while the
// run goes on, each frame exact. Every outcome is a notice for the display; once the display
// is given back each file saved is said on standard error, and a failure in a run nobody
// watches ends it with exit code 74.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "sinks/frame_sink.h"
#include "sinks/last/frame_ring.h"
#include "sinks/recording/recording.h"

namespace qel {

class LastSeconds : public FrameSink {
 public:
  struct Options {
    std::string program, folder;
    int fps = kDefaultFps;  // a recording's time: one frame 1/fps s
    int seconds = kDefaultLastSeconds;
    RecordFormat format = RecordFormat::kGif;
    std::optional<FrameSize> size;
    int quality = kDefaultQuality;
    Audience audience = Audience::kEnvironment;
    // Nobody watches: only the keyboard tests scripted to save are saved, so only the frames
    // that lead up to them are kept.
    std::vector<uint32_t> scriptedSaves;
    bool watched = true;
  };
  explicit LastSeconds(Options options);
  ~LastSeconds() override;
  LastSeconds(const LastSeconds&) = delete;
  LastSeconds& operator=(const LastSeconds&) = delete;

  // Every frame kept; a notice when a save has just been made, else empty.
  std::string Take(const Frame& frame) override;
  // Ctrl+F12: the notice, "saving the last 10.0 s as zoom-20261222-153012.gif", or why not.
  std::string Act(HostAction action, const Frame& frame) override;
  // Waits for the saves still being made: a line for each file saved, or why it was not.
  std::string Finish() override;

  const FrameRing& ring() const { return ring_; }

 private:
  struct Save {
    std::unique_ptr<Recording> recording;
    std::vector<FrameRing::Kept> frames;
  };
  struct Saved {
    std::string path, why;  // why empty: saved
    uint32_t frames;
  };
  bool Keeps(uint32_t beat) const;
  void SaverLoop();
  std::string SavedNotice();

  Options options_;
  FrameRing ring_;
  std::vector<std::string> lines_;  // for standard error at the end
  bool failed_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Save> saving_;  // the first one is being made
  std::deque<Saved> saved_;  // not yet told
  bool ending_ = false;
  std::thread saver_;
};

}  // namespace qel
