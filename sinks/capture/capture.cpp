#include "sinks/capture/capture.h"

#include <cstdio>
#include <cstring>

#include "settings/exit_codes.h"
#include "sinks/capture/indexed_png.h"
#include "system/output_file.h"

namespace qel {

namespace {

class CaptureSink : public FrameSink {
 public:
  CaptureSink(std::string folder, Audience audience)
      : folder_(std::move(folder)), name_(NameOf(SettingId::kCapture, audience)) {}
  std::string Take(const Frame& frame) override {
    char name[32];
    std::snprintf(name, sizeof name, "/%06u.png", frame.beat);
    const std::string path = folder_ + name;
    // A new file renamed into place: no link or FIFO under the frame's name is written
    // through or waited on. Frames are many and replace nothing of the user's: not synced.
    const std::string png = EncodeIndexedPng(frame.pixels, frame.dac);
    if (const int error = WriteWholeFile(path, png.data(), png.size(), false)) {
      frames_ = 0;  // the run ends for it, with a line of its own
      throw Halt{
          kWriteErrorCode,
          {},
          "qel: " + name_ + ": cannot write " + Printable(path) + ": " + std::strerror(error)};
    }
    ++frames_;
    return "";
  }
  std::string Finish() override {
    if (frames_ == 0) return "";
    return "qel: saved " + std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames") +
           " in " + Printable(folder_);
  }

 private:
  std::string folder_;
  std::string name_;  // the setting's, in the words of whoever set it
  uint32_t frames_ = 0;
};

}  // namespace

std::unique_ptr<FrameSink> MakeCaptureSink(std::string folder, Audience audience) {
  return std::make_unique<CaptureSink>(std::move(folder), audience);
}

}  // namespace qel
