// The host's own keys in the window and the terminal: F12 saves the shown screen as an
// indexed PNG scaled to be shared at 4:3, Shift+F12 starts or stops a GIF recording. Files go to
// one folder, made when first needed, named <program>-YYYYMMDD-HHMMSS.png or .gif, with -2,
// -3, … rather than over a file already there. Every outcome, a failure included, is a short
// notice for the display to show; none ends the run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sinks/frame_sink.h"
#include "sinks/recording/recording.h"

namespace qel {

// The folder when the shots setting is not given: $XDG_PICTURES_DIR/qel (from the environment or
// the user-dirs.dirs file), else ~/Pictures/qel; empty when there is no home either.
std::string DefaultShotsFolder(const std::function<const char*(const char*)>& env);

class Shots : public FrameSink {
 public:
  // Screenshots and recordings at `size`, 640x480 when unset; a notice names a setting for
  // `audience`.
  Shots(std::string program, std::string folder, int fps, std::optional<FrameSize> size = {},
        Audience audience = Audience::kEnvironment);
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
  std::string NameFor(const char* extension, std::string& why) const;
  // Completes the recording: empty, or why it failed; `path` the name it has (or had).
  std::string StopRecording(std::string& path);

  std::string program_, folder_;
  int fps_;
  std::optional<FrameSize> size_;
  Audience audience_;
  std::unique_ptr<Recording> recording_;
  int shown_ = -1;  // the recording's second the title shows
  std::vector<std::string> saved_;
};

}  // namespace qel
