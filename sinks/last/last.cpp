/*
 * Keeps shown frames in a ring and turns them into recordings on a helper thread. Act takes the
 * ring's frames into a Save and queues it; SaverLoop encodes the front one and queues its outcome;
 * SavedNotice, called from Take and Finish, turns an outcome into a notice and a line for the end.
 * mutex_ guards both queues and ending_, while SaverLoop leaves the ring, lines_ and failed_
 * alone, so those are used without it.
 */
#include "sinks/last/last.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "settings/exit_codes.h"
#include "sinks/recording/workers.h"
#include "sinks/shots/shots.h"

namespace qel {
namespace {

std::string BaseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a save hands the encoder at a time: a few frames, so that a save of a minute never
// holds more than its ring already does.
constexpr Recording::Budget kSaveBudget{8 * kScreenBytes, 8 * kScreenBytes};

}  // namespace

LastSeconds::LastSeconds(Options options)
    : options_(std::move(options)),
      ring_(static_cast<size_t>(std::max(options_.seconds, 0)) *
            static_cast<size_t>(options_.fps > 0 ? options_.fps : kDefaultFps)) {}

// The saves still waiting are made first: nothing is lost.
LastSeconds::~LastSeconds() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (saver_.joinable()) saver_.join();
}

bool LastSeconds::Keeps(uint32_t beat) const {
  if (options_.watched) return true;
  // With a capacity of 600 and a save at 1000, beats 401 to 1000 are kept: 1000 - 401 = 599.
  // Testing beat <= save first keeps the unsigned subtraction from wrapping.
  return std::any_of(options_.scriptedSaves.begin(), options_.scriptedSaves.end(),
                     [&](uint32_t save) { return beat <= save && save - beat < ring_.capacity(); });
}

std::string LastSeconds::Take(const Frame& frame) {
  if (Keeps(frame.beat)) ring_.Push(frame.beat, frame.pixels, frame.dac);
  return SavedNotice();
}

std::string LastSeconds::Act(HostAction action, const Frame& /*frame*/) {
  if (action != HostAction::kSaveLast) return "";
  if (ring_.capacity() == 0) {
    return "nothing kept to save: " + Given(SettingId::kLastSeconds, options_.audience, "0") +
           " keeps no frame";
  }
  if (ring_.size() == 0) return "nothing shown yet to save";
  std::string why;
  const std::string path =
      ShotName(options_.folder, options_.program,
               "." + std::string(FormatRow(options_.format).extension), options_.audience, why);
  if (path.empty()) return "cannot save the last seconds: " + why;
  Save save;
  try {
    // Made on the calling thread, so that a recording that throws here is told in this key's own
    // notice and nothing is queued.
    save.recording = std::make_unique<Recording>(path, options_.format, options_.fps, options_.size,
                                                 options_.quality, kSaveBudget);
  } catch (const RecordError& e) {
    failed_ = true;
    lines_.push_back("qel: cannot save the last seconds: " + std::string(e.what()));
    return "cannot save the last seconds: " + std::string(e.what());
  }
  save.frames = ring_.Frames();
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f",
                save.frames.size() / static_cast<double>(save.recording->fps()));
  std::string notice = "saving the last " + std::string(seconds) + " s as " + BaseName(path);
  {
    const std::lock_guard lock(mutex_);
    saving_.push_back(std::move(save));
  }
  changed_.notify_all();
  // The first save starts the thread and later ones reuse it. A notify sent before it waits is not
  // missed, since the wait tests the queue first.
  if (!saver_.joinable()) saver_ = StartHelperThread([this] { SaverLoop(); });
  return notice;
}

// On the saver's thread: each save in turn, its frames unpacked one by one into the recording,
// which takes a few at a time.
void LastSeconds::SaverLoop() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return ending_ || !saving_.empty(); });
    if (saving_.empty()) return;
    Save& save = saving_.front();
    // Unlocked while encoding, so that Act can queue more: push_back on a deque leaves references
    // to its elements valid, and only this thread pops the front.
    lock.unlock();
    Recording& recording = *save.recording;
    FrameRing::Unpacker unpacker;
    std::string why;
    for (const FrameRing::Kept& kept : save.frames) {
      const uint8_t* pixels = unpacker.Unpack(kept);
      if (pixels == nullptr) {
        why = "a frame kept in memory was damaged";
        break;
      }
      if (!recording.Add({kept.beat, pixels, *kept.dac})) break;
    }
    // A damaged frame has set why, so Complete is skipped; a failed Add leaves it empty, and the
    // reason then comes from failure() once Complete returns false.
    const bool done = why.empty() && recording.Complete(true);
    if (why.empty() && !done) why = recording.failure();
    Saved saved{recording.path(), why, static_cast<uint32_t>(save.frames.size())};
    lock.lock();
    saving_.pop_front();  // the recording goes, and its temporary with it if it failed
    saved_.push_back(std::move(saved));
  }
}

std::string LastSeconds::SavedNotice() {
  std::optional<Saved> saved;
  {
    const std::lock_guard lock(mutex_);
    if (saved_.empty()) return "";
    saved = std::move(saved_.front());
    saved_.pop_front();
  }
  if (!saved->why.empty()) {
    failed_ = true;
    lines_.push_back("qel: cannot save " + saved->path + ": " + saved->why);
    return "cannot save " + BaseName(saved->path) + ": " + saved->why;
  }
  const std::string length = LengthOf(saved->frames, options_.fps);
  lines_.push_back("qel: saved " + saved->path + length);
  return "saved " + BaseName(saved->path) + length;
}

std::string LastSeconds::Finish() {
  if (saver_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    // Joined before the outcomes are read, so that the last save's is among them; the destructor
    // then finds the thread no longer joinable.
    saver_.join();
  }
  // Take tells at most one outcome a frame, so several may be left; each call moves one into
  // lines_, and its notice is dropped.
  while (!SavedNotice().empty()) {
  }
  std::string lines;
  for (const std::string& line : lines_) lines += (lines.empty() ? "" : "\n") + line;
  // Where nobody watched, nobody saw the notice: the run ends as a failed write does.
  if (failed_ && !options_.watched) throw Halt{kWriteErrorCode, {}, lines};
  return lines;
}

}  // namespace qel
