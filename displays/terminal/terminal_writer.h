// The terminal display's output: a thread of its own turns the newest screen into bytes and
// writes them as fast as the terminal takes them, a frame always whole, with what goes
// beside the picture (a title, the status line). It speaks to the terminal through a port,
// which a test can replace with a terminal that takes bytes only on cue.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "displays/terminal/terminal_images.h"

namespace qel {

class TerminalPort {
 public:
  virtual ~TerminalPort() = default;
  // As much of `bytes` as the terminal takes now, without waiting: how many, 0 when it takes
  // none now, -1 when it is gone or no longer ours (a signal gave it back).
  virtual long Write(std::string_view bytes) = 0;
  // Waits until Wake is called, a resize or a resume came, or (with `room`) the terminal
  // may take more. A Wake before the wait ends it at once.
  virtual void Wait(bool room) = 0;
  virtual void Wake() = 0;
  // Whether the terminal was resized, or its screen cleared by a suspension, since last asked.
  virtual bool Resized() = 0;
  virtual bool Resumed() = 0;
  virtual TerminalSize Size() = 0;
  // The time, by which the writer judges how fast the terminal takes bytes.
  virtual std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
};

// The frame brackets: a frame between them is shown at once by terminals that know them,
// ignored by others.
inline constexpr std::string_view kFrameBegin = "\x1b[?2026h";
inline constexpr std::string_view kFrameEnd = "\x1b[?2026l";

// The bytes of a status line: `text` in the terminal's last row, in its own colours, cut to
// its width; nothing when the terminal has a single row.
std::string StatusLineBytes(std::string_view text, const TerminalSize& size);

class TerminalWriter {
 public:
  TerminalWriter(TerminalPort& port, TerminalImage kind, ColourDepth depth);
  ~TerminalWriter();
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;

  // The newest screen (320x200 indices and 0xRRGGBB colours): the next frame once the one
  // being written is out.
  void Show(const uint8_t* picture, const std::array<uint32_t, 256>& palette);
  // Bytes for the terminal beside the picture (a title), sent with the next frame.
  void Extra(std::string_view bytes);
  // The status line's text: drawn when it changes, and again after the screen was cleared.
  void Status(std::string_view text);
  // Ends the thread at once, leaving the frame it was writing as far as it got. Whether the
  // terminal took nothing at all once its buffer was full, over more than a moment: a
  // terminal that does not read.
  bool Stop();

 private:
  void Run();
  void Prepare(std::string& out);
  bool Send(const std::string& bytes);
  bool Stopping();

  TerminalPort& port_;
  TerminalImage kind_;
  // The thread's own: what it draws with, the size it last read, the screen last drawn.
  std::unique_ptr<PictureEncoder> encoder_;
  TerminalSize size_;
  std::vector<uint8_t> shown_;
  std::array<uint32_t, 256> shownPalette_{};
  bool haveShown_ = false;
  std::string statusShown_;
  bool statusKnown_ = false;
  std::string ahead_;  // the next frame's bytes, made while the last one drained
  double making_ = 0;  // seconds the last frame took to make
  // Whether the terminal's buffer was ever full, when first, and whether it took more after.
  bool blocked_ = false, tookAfterBlock_ = false;
  std::chrono::steady_clock::time_point blockedAt_{};
  std::thread thread_;
  // Shared with it, under mutex_.
  std::mutex mutex_;
  std::vector<uint8_t> next_;
  std::array<uint32_t, 256> nextPalette_{};
  bool fresh_ = false;
  std::string extra_, status_;
  bool stop_ = false;
};

}  // namespace qel
