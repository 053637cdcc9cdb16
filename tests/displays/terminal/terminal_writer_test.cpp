// The terminal's writer against a terminal that takes bytes only on cue: frames go out
// whole, the next is the newest once the last is out (or the one made while it drained),
// the stop leaves a frame where it is at once, the status line is drawn when it changes.
#include "displays/terminal/terminal_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qel {
namespace {

using namespace std::chrono_literals;

// A terminal that takes as many bytes as the test allows, and says when the writer waits.
class CuedTerminal final : public TerminalPort {
 public:
  long Write(std::string_view bytes) override {
    const std::lock_guard lock(mutex_);
    const size_t n = std::min(bytes.size(), allowed_);
    taken_.append(bytes.substr(0, n));
    allowed_ -= n;
    changed_.notify_all();
    return static_cast<long>(n);
  }
  void Wait(bool room) override {
    std::unique_lock lock(mutex_);
    ++waits_;
    idle_ = !room && allowed_ > 0;
    changed_.notify_all();
    changed_.wait(lock, [&] { return woken_ || (room && allowed_ > 0) || resized_; });
    woken_ = idle_ = false;
  }
  void Wake() override {
    const std::lock_guard lock(mutex_);
    woken_ = true;
    changed_.notify_all();
  }
  bool Resized() override {
    const std::lock_guard lock(mutex_);
    return std::exchange(resized_, false);
  }
  bool Resumed() override { return false; }
  TerminalSize Size() override {
    const std::lock_guard lock(mutex_);
    return size_;
  }
  // A clock that moves only when the test says: the writer judges the terminal's pace by
  // bytes alone.
  std::chrono::steady_clock::time_point Now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }
  void Advance(std::chrono::milliseconds by) {
    const std::lock_guard lock(mutex_);
    now_ += by;
  }

  void Allow(size_t bytes) {
    const std::lock_guard lock(mutex_);
    allowed_ += bytes;
    changed_.notify_all();
  }
  void Resize(const TerminalSize& size) {
    const std::lock_guard lock(mutex_);
    size_ = size;
    resized_ = true;
    changed_.notify_all();
  }
  std::string Taken() {
    const std::lock_guard lock(mutex_);
    return taken_;
  }
  // Until the writer waits for the terminal with nothing more allowed, having waited more
  // than `waits` times in all; how many times it has. False after a minute (a hang).
  bool Waiting(int waits, int* now = nullptr) {
    std::unique_lock lock(mutex_);
    const bool done = changed_.wait_for(lock, 1min, [&] { return waits_ > waits && !woken_; });
    if (now != nullptr) *now = waits_;
    return done;
  }
  // Until the writer has nothing to send though the terminal would take it; false after a
  // minute.
  bool Idle() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 1min, [&] { return idle_ && !woken_; });
  }
  // Until `n` whole frames were taken; false after a minute.
  bool Frames(size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 1min, [&] { return Count(taken_, kFrameEnd) >= n; });
  }
  static size_t Count(const std::string& text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string taken_;
  size_t allowed_ = 0;
  bool woken_ = false, resized_ = false, idle_ = false;
  int waits_ = 0;
  TerminalSize size_{80, 25, 0, 0};
  std::chrono::steady_clock::time_point now_{};
};

std::array<uint32_t, 256> Grey() {
  std::array<uint32_t, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) palette[i] = i << 16 | i << 8 | i;
  return palette;
}

// A picture every cell of which differs from the last one's.
std::vector<uint8_t> Noise(uint32_t seed) {
  std::vector<uint8_t> picture(320 * 200);
  for (uint8_t& pixel : picture) {
    seed = seed * 1103515245 + 12345;
    pixel = static_cast<uint8_t>(seed >> 24);
  }
  return picture;
}

// The bytes of each whole frame in `out`, in order.
std::vector<std::string> FramesOf(const std::string& out) {
  std::vector<std::string> frames;
  for (size_t at = out.find(kFrameBegin); at != std::string::npos;) {
    const size_t end = out.find(kFrameEnd, at);
    if (end == std::string::npos) break;
    frames.push_back(out.substr(at, end + kFrameEnd.size() - at));
    at = out.find(kFrameBegin, end);
  }
  return frames;
}

// What a free terminal is sent for these pictures shown one after the other, each once the
// last is out: a frame each.
std::vector<std::string> FreeFrames(const std::vector<const std::vector<uint8_t>*>& pictures) {
  CuedTerminal terminal;
  terminal.Allow(size_t{1} << 40);
  TerminalWriter writer(terminal, TerminalImage::kCells, ColourDepth::kTrue);
  for (size_t i = 0; i < pictures.size(); ++i) {
    writer.Show(pictures[i]->data(), Grey());
    EXPECT_TRUE(terminal.Frames(i + 1));
  }
  writer.Stop();
  return FramesOf(terminal.Taken());
}

// A terminal slower than the program sees whole frames, the newest once one is out: frames
// shown meanwhile are skipped.
TEST(TerminalWriter, AStalledTerminalGetsWholeFramesAndThenTheNewest) {
  const std::vector<uint8_t> a = Noise(1), b = Noise(2), c = Noise(3);
  const std::vector<std::string> free = FreeFrames({&a, &c});
  ASSERT_EQ(free.size(), 2U);
  CuedTerminal terminal;
  TerminalWriter writer(terminal, TerminalImage::kCells, ColourDepth::kTrue);
  writer.Show(a.data(), Grey());
  terminal.Allow(free[0].size() / 2);
  ASSERT_TRUE(terminal.Waiting(0));
  writer.Show(b.data(), Grey());
  writer.Show(c.data(), Grey());
  terminal.Allow(size_t{1} << 40);
  ASSERT_TRUE(terminal.Idle());
  writer.Stop();
  const std::vector<std::string> taken = FramesOf(terminal.Taken());
  ASSERT_EQ(taken.size(), 2U) << "b was never the newest when the terminal was free";
  EXPECT_EQ(taken[0], free[0]);
  EXPECT_EQ(taken[1], free[1]) << "after a, c: the newest";
}

// While the terminal drains the last bytes of a frame, the next one is made, so that the
// terminal never waits for it: the screen shown then follows, not a newer one.
TEST(TerminalWriter, TheNextFrameIsMadeWhileTheLastDrains) {
  const std::vector<uint8_t> a = Noise(1), b = Noise(2), c = Noise(3);
  const std::vector<std::string> free = FreeFrames({&a, &b, &c});
  ASSERT_EQ(free.size(), 3U);
  CuedTerminal terminal;
  TerminalWriter writer(terminal, TerminalImage::kCells, ColourDepth::kTrue);
  writer.Show(a.data(), Grey());
  terminal.Allow(free[0].size() - 100);  // a has 100 bytes to go
  int waits = 0;
  ASSERT_TRUE(terminal.Waiting(0, &waits));
  writer.Show(b.data(), Grey());
  ASSERT_TRUE(terminal.Waiting(waits)) << "b made, the writer waits again";
  writer.Show(c.data(), Grey());
  terminal.Allow(size_t{1} << 40);
  ASSERT_TRUE(terminal.Idle());
  writer.Stop();
  const std::vector<std::string> taken = FramesOf(terminal.Taken());
  ASSERT_EQ(taken.size(), 3U) << "b, made while a drained, goes out";
  EXPECT_EQ(taken, free);
}

// The stop ends the writer at once, wherever its frame is; a terminal that took nothing
// once its buffer was full (but what the system moves on by itself at once) is said to have
// taken nothing.
TEST(TerminalWriter, TheStopLeavesTheFrameWhereItIs) {
  const std::vector<uint8_t> a = Noise(1);
  for (const bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "a terminal that reads, then stops" : "a terminal that never reads");
    CuedTerminal terminal;
    TerminalWriter writer(terminal, TerminalImage::kCells, ColourDepth::kTrue);
    writer.Show(a.data(), Grey());
    int waits = 0;
    ASSERT_TRUE(terminal.Waiting(0, &waits));
    terminal.Allow(3000);  // what the system moves on by itself, at once
    ASSERT_TRUE(terminal.Waiting(waits, &waits));
    terminal.Advance(1s);
    if (reads) {
      terminal.Allow(5000);
      ASSERT_TRUE(terminal.Waiting(waits));
    }
    EXPECT_EQ(writer.Stop(), !reads);
    EXPECT_EQ(terminal.Taken().size(), reads ? 8000U : 3000U) << "nothing after the stop";
  }
}

// The status line: in the last row, drawn when its text changes and again after the
// terminal is resized, with the screen at the new size drawn whole.
TEST(TerminalWriter, TheStatusLineIsDrawnWhenItChanges) {
  const std::vector<uint8_t> a = Noise(1);
  CuedTerminal terminal;
  terminal.Allow(size_t{1} << 40);
  TerminalWriter writer(terminal, TerminalImage::kCells, ColourDepth::kTrue);
  const std::string first = "\x1b[25H\x1b[0mqel \u00b7 flat\x1b[K",
                    held = "\x1b[25H\x1b[0mqel \u00b7 flat \u00b7 paused at 7\x1b[K",
                    resized = "\x1b[40H\x1b[0mqel \u00b7 flat \u00b7 paused at 7\x1b[K";
  writer.Status("qel \u00b7 flat");
  writer.Show(a.data(), Grey());
  writer.Status("qel \u00b7 flat");  // the same: nothing to send
  auto has = [&](const std::string& part) {
    for (int i = 0; i < 6000 && terminal.Taken().find(part) == std::string::npos; ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return terminal.Taken().find(part) != std::string::npos;
  };
  ASSERT_TRUE(has(first));
  writer.Status("qel \u00b7 flat \u00b7 paused at 7");
  ASSERT_TRUE(has(held));
  const size_t before = terminal.Taken().size();
  terminal.Resize({100, 40, 0, 0});
  ASSERT_TRUE(has(resized));
  writer.Stop();
  const std::string out = terminal.Taken();
  EXPECT_EQ(CuedTerminal::Count(out, first), 1U);
  EXPECT_EQ(CuedTerminal::Count(out, held), 1U);
  EXPECT_EQ(CuedTerminal::Count(out, resized), 1U);
  EXPECT_GT(out.size() - before, 100 * 39U) << "every cell of the picture again";
}

TEST(TerminalWriter, TheStatusLineFitsItsRow) {
  const struct {
    std::string text;
    TerminalSize size;
    std::string bytes;
  } cases[] = {
      {"qel \u00b7 zoom", {8, 3}, "\x1b[3H\x1b[0mqel \u00b7 zo\x1b[K"},  // cut to 8 columns
      {"a\x1b]2;b\x07", {80, 24}, "\x1b[24H\x1b[0ma]2;b\x1b[K"},         // no control bytes
      {"\xE2\x97", {80, 24}, "\x1b[24H\x1b[0m\x1b[K"},                   // a character cut off
      {"qel", {80, 1}, ""},                                              // no row to spare
  };
  for (const auto& c : cases) EXPECT_EQ(StatusLineBytes(c.text, c.size), c.bytes) << c.text;
}

}  // namespace
}  // namespace qel
