/*
 * Saves screenshots and toggled recordings under names made of the program and the local time, and
 * answers an action or a frame with a short notice, empty when there is nothing to say. Act starts
 * or stops, and Take feeds the running recording a frame. A recording slow to stop moves to a
 * queue that a finisher thread completes in order; the outcomes come back through a second queue,
 * and mutex_ guards both while that thread runs. Finish joins the thread, completes a recording
 * still going and returns the lines for the end of the run.
 */
#include "sinks/shots/shots.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "sinks/capture/indexed_png.h"
#include "sinks/recording/workers.h"
#include "system/output_file.h"

namespace qel {
namespace {

// A recording stopped whose encoder catches up within this is completed at once; else it is
// finished while the run goes on, so that the picture never waits for it.
constexpr std::chrono::milliseconds kCatchUp{100};

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// XDG_PICTURES_DIR as user-dirs.dirs sets it: "$HOME/Pictures" or an absolute path.
std::string PicturesFromUserDirs(const std::string& file, const std::string& home) {
  // A file that cannot be opened yields no lines, so the answer is empty, as when no line sets the
  // key. The first line that does set it decides, even when its value is then refused.
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(start + kKey.size());
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
      value.pop_back();
    }
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    for (const char* prefix : {"$HOME", "${HOME}"}) {
      const size_t n = std::strlen(prefix);
      // The prefix must be the whole value or end at a slash: with home /home/u, $HOME/Pictures
      // becomes /home/u/Pictures, while $HOMEWORK/x stays as it is and is refused below for not
      // starting with a slash.
      if (value.compare(0, n, prefix) == 0 && (value.size() == n || value[n] == '/')) {
        // Without a home, what is left, such as /Pictures, would pass for an absolute path.
        if (home.empty()) return "";
        value = home + value.substr(n);
      }
    }
    return !value.empty() && value.front() == '/' ? value : "";
  }
  return "";
}

}  // namespace

// Tries XDG_PICTURES_DIR from the environment, then user-dirs.dirs, then Pictures under HOME; an
// unset variable counts as an empty one. An empty result means that none gave a folder, which
// ShotName turns into a reason.
std::string DefaultShotsFolder(const std::function<const char*(const char*)>& env) {
  auto get = [&](const char* name) {
    const char* value = env(name);
    return std::string(value != nullptr ? value : "");
  };
  const std::string home = get("HOME");
  std::string pictures = get("XDG_PICTURES_DIR");
  if (pictures.empty()) {
    std::string config = get("XDG_CONFIG_HOME");
    if (config.empty() && !home.empty()) config = home + "/.config";
    if (!config.empty()) pictures = PicturesFromUserDirs(config + "/user-dirs.dirs", home);
  }
  if (pictures.empty() && !home.empty()) pictures = home + "/Pictures";
  return pictures.empty() ? "" : pictures + "/qel";
}

// Returns the path to try, or an empty string with `why` filled in. The folder is made here,
// parents included, and one already there is no error. The stamp counts whole seconds, so two
// names made within the same second are equal; the savers settle that by committing under a free
// name.
std::string ShotName(const std::string& folder, const std::string& program,
                     std::string_view extension, Audience audience, std::string& why) {
  if (folder.empty()) {
    why = audience == Audience::kEnvironment
              ? "no folder for it (set " + std::string(NameOf(SettingId::kShots, audience)) +
                    " or HOME)"
              : "no folder for it (give " + Given(SettingId::kShots, audience, "DIR") +
                    " or set HOME)";
    return "";
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    why = "cannot make the folder " + Printable(folder) + ": " + error.message();
    return "";
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return folder + "/" + program + "-" + stamp + std::string(extension);
}

Shots::Shots(std::string program, std::string folder, int fps, std::optional<FrameSize> size,
             Audience audience, RecordFormat format, int quality)
    : program_(std::move(program)),
      folder_(std::move(folder)),
      fps_(fps),
      size_(size),
      audience_(audience),
      format_(format),
      quality_(quality) {}

// Recordings still being finished are completed first: nothing is lost.
Shots::~Shots() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (finisher_.joinable()) finisher_.join();
}

// The first recording handed over starts the thread, which then stays and waits for later ones.
void Shots::FinishLater(std::unique_ptr<Recording> recording) {
  {
    const std::lock_guard lock(mutex_);
    finishing_.push_back(std::move(recording));
  }
  changed_.notify_all();
  if (!finisher_.joinable()) finisher_ = StartHelperThread([this] { FinisherLoop(); });
}

void Shots::FinisherLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return ending_ || !finishing_.empty(); });
    // Being asked to end is not enough to leave: the loop goes on until the queue is empty, so
    // what was queued is still completed.
    if (finishing_.empty()) return;
    Recording& recording = *finishing_.front();
    // Completing can take long, so the lock is let go for it and the run can still queue
    // recordings and fetch notices. The reference stays good: only this thread removes entries,
    // and adding at a deque's end moves none. The entry stays queued meanwhile, which tells
    // ToggleRecording that work is pending.
    lock.unlock();
    const bool saved = recording.Complete(true);
    Finished done{recording.path(), saved ? "" : recording.failure()};
    lock.lock();
    finishing_.pop_front();  // the recording goes, and its temporary with it if it failed
    finished_.push_back(std::move(done));
    changed_.notify_all();
  }
}

// Hands out one outcome a call, oldest first. A saved path moves to saved_, which Finish lists
// again; a failure told here is not repeated there.
std::string Shots::FinishedNotice() {
  const std::lock_guard lock(mutex_);
  if (finished_.empty()) return "";
  const Finished done = std::move(finished_.front());
  finished_.pop_front();
  if (!done.why.empty()) return "cannot save " + BaseName(done.path) + ": " + done.why;
  saved_.push_back(done.path);
  return "saved " + BaseName(done.path);
}

std::string Shots::NameFor(std::string_view extension, std::string& why) const {
  return ShotName(folder_, program_, extension, audience_, why);
}

std::string Shots::Act(HostAction action, const Frame& frame) {
  switch (action) {
    case HostAction::kScreenshot: return Save(frame);
    case HostAction::kRecordToggle: return ToggleRecording(frame);
    default: return "";  // not a screenshot's key
  }
}

std::string Shots::Save(const Frame& frame) {
  std::string why;
  const std::string path = NameFor(".png", why);
  if (path.empty()) return "cannot save the screen: " + why;
  try {
    OutputFile file(path);
    const std::string bytes =
        EncodeScreenshot(frame.pixels, frame.dac, size_.value_or(kPictureSize));
    if (file.Write(bytes.data(), bytes.size()) && file.CommitUnique()) {
      saved_.push_back(file.path());
      return "saved " + BaseName(file.path());
    }
    return "cannot save " + BaseName(path) + ": " + std::strerror(file.error());
  } catch (const std::system_error& e) {
    return "cannot save " + BaseName(path) + ": " + std::strerror(e.code().value());
  }
}

std::string Shots::ToggleRecording(const Frame& frame) {
  if (recording_ != nullptr) {
    bool behind = false;
    {
      const std::lock_guard lock(mutex_);
      behind = !finishing_.empty();  // in turn after those, so that names go in order
    }
    // With others still finishing, the wait for the encoder is skipped.
    if (behind || !recording_->Drained(kCatchUp)) {
      const std::string name = BaseName(recording_->path());
      const uint32_t frames = recording_->frames();
      // The move leaves recording_ null, so the next toggle starts a new recording; name and frame
      // count had to be read before it.
      FinishLater(std::move(recording_));
      return "saving " + name + " (" + std::to_string(frames) + " frames)";
    }
    std::string path;
    const std::string why = StopRecording(path, false);
    if (why.empty()) saved_.push_back(path);
    return why.empty() ? "saved " + BaseName(path) : "cannot save " + BaseName(path) + ": " + why;
  }
  std::string why;
  const std::string path = NameFor("." + std::string(FormatRow(format_).extension), why);
  if (path.empty()) return "cannot record: " + why;
  try {
    recording_ = std::make_unique<Recording>(path, format_, fps_, size_, quality_);
  } catch (const RecordError& e) {
    return std::string("cannot record: ") + e.what();
  }
  // Add refuses only once the recording has failed, so Take's own Add fails too, and Take reports
  // the reason and drops the recording.
  if (!recording_->Add(frame)) return Take(frame);
  // No length is -1 seconds, so the first notice appears even at 0:00.
  shown_ = -1;
  return RecordingNotice(*recording_, shown_) + " " + BaseName(path) + " (Shift+F12 stops)";
}

std::string Shots::Take(const Frame& frame) {
  if (recording_ == nullptr) return FinishedNotice();
  if (recording_->Add(frame)) {
    const std::string notice = RecordingNotice(*recording_, shown_);
    // The recording's clock goes first; a finished notice stays queued until a frame on which the
    // shown second has not changed.
    return notice.empty() ? FinishedNotice() : notice;
  }
  const std::string name = BaseName(recording_->path());
  const std::string why = recording_->failure();
  recording_.reset();
  return "cannot save " + name + ": " + why;
}

std::string Shots::Finish() {
  // The recordings being finished come first, then the one still going.
  if (finisher_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    finisher_.join();
  }
  std::string failures;
  // No lock is needed here: the finisher has been joined or was never started.
  for (const Finished& done : finished_) {
    if (done.why.empty()) {
      saved_.push_back(done.path);
    } else {
      // Each failure begins with a line break, and substr(1) below removes the first one only.
      failures += "\nqel: cannot save " + Printable(done.path) + ": " + done.why;
    }
  }
  finished_.clear();
  // Said once the display is given back, so that no line breaks into a terminal's picture.
  std::string lines = failures.empty() ? "" : failures.substr(1);
  for (const std::string& path : saved_)
    lines += (lines.empty() ? "" : "\n") + ("qel: saved " + Printable(path));
  if (recording_ == nullptr) return lines;
  std::string path;
  const std::string why = StopRecording(path, true);
  if (!lines.empty()) lines += "\n";
  const std::string shown = Printable(path);
  return lines + (why.empty() ? "qel: saved " + shown : "qel: cannot save " + shown + ": " + why);
}

std::optional<int> Shots::RecordingSeconds() const {
  if (recording_ == nullptr) return std::nullopt;
  return qel::RecordingSeconds(*recording_);
}

std::string Shots::StopRecording(std::string& path, bool atEnd) {
  // At the end, the display given back, a slow one says how far it is.
  const bool saved =
      atEnd ? CompleteShowingProgress(*recording_, true) : recording_->Complete(true);
  // Path and reason are copied out before the reset destroys the recording, and the path is read
  // after completing, which may have settled on another free name.
  path = recording_->path();
  std::string why = saved ? "" : recording_->failure();
  recording_.reset();
  return why;
}

}  // namespace qel
