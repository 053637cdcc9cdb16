#include "displays/terminal/terminal_writer.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

#include "machine/machine.h"
#include "system/signals.h"

namespace qel {
namespace {

using Clock = std::chrono::steady_clock;

// What is left of a frame when the next one is made at least: what the terminal takes while
// it is made, twice over, so that it never waits, and the next is still nearly the newest.
constexpr double kAheadBytes = 4096;
// Once the terminal's buffer is full the system still moves some of it on by itself, at
// once: only room made after this is the terminal reading.
constexpr std::chrono::milliseconds kSettle{500};

}  // namespace

std::string StatusLineBytes(std::string_view text, const TerminalSize& size) {
  if (size.rows < 2 || size.columns < 1) return {};
  std::string out = "\x1b[";
  AppendNumber(static_cast<unsigned>(size.rows), out);
  out += "H\x1b[0m";
  // As many characters as there are columns, control bytes left out.
  int shown = 0;
  for (size_t i = 0; i < text.size() && shown < size.columns;) {
    const auto b = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    if (b >= 0xC0) length = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xC0) || i + length > text.size()) {
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
    ++shown;
  }
  return out + "\x1b[K";
}

TerminalWriter::TerminalWriter(TerminalPort& port, TerminalImage kind, ColourDepth depth)
    : port_(port),
      kind_(kind),
      encoder_(MakeEncoder(kind, depth)),
      shown_(kScreenWidth * kScreenHeight),
      next_(kScreenWidth * kScreenHeight) {
  size_ = port_.Size();
  thread_ = std::thread([this] { Run(); });
}

TerminalWriter::~TerminalWriter() { Stop(); }

void TerminalWriter::Show(const uint8_t* picture, const std::array<uint32_t, 256>& palette) {
  {
    const std::lock_guard lock(mutex_);
    std::memcpy(next_.data(), picture, next_.size());
    nextPalette_ = palette;
    fresh_ = true;
  }
  port_.Wake();
}

void TerminalWriter::Extra(std::string_view bytes) {
  if (bytes.empty()) return;
  {
    const std::lock_guard lock(mutex_);
    extra_.append(bytes);
  }
  port_.Wake();
}

void TerminalWriter::Status(std::string_view text) {
  {
    const std::lock_guard lock(mutex_);
    if (status_ == text) return;
    status_ = text;
  }
  port_.Wake();
}

bool TerminalWriter::Stop() {
  if (thread_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stop_ = true;
    }
    port_.Wake();
    thread_.join();
  }
  return blocked_ && !tookAfterBlock_ && port_.Now() - blockedAt_ > kSettle;
}

bool TerminalWriter::Stopping() {
  const std::lock_guard lock(mutex_);
  return stop_;
}

// The newest screen into bytes, out to the terminal, and again; between frames it waits.
void TerminalWriter::Run() {
  // Signals from outside go to the program's thread; a fault of this thread's own cannot
  // wait, and its handler gives the terminal back from here.
  const sigset_t others = AllButFaults();
  ::pthread_sigmask(SIG_BLOCK, &others, nullptr);
  std::string out;
  while (!Stopping()) {
    if (ahead_.empty()) {
      Prepare(out);
      if (out.empty()) {  // nothing new: until something comes
        port_.Wait(false);
        continue;
      }
    } else {
      out.swap(ahead_);  // made while the last frame drained
      ahead_.clear();
    }
    if (!Send(out)) {
      ahead_.clear();
      encoder_->Forget();  // what the terminal shows is no longer known
      statusKnown_ = false;
    }
  }
}

// The bytes of the newest screen and what came beside it, into `out`: empty when nothing
// changed.
void TerminalWriter::Prepare(std::string& out) {
  const auto start = port_.Now();
  bool fresh = false;
  std::string extra, status;
  {
    const std::lock_guard lock(mutex_);
    // Nothing goes before the first picture; what comes meanwhile goes with it.
    if (!haveShown_ && !fresh_) {
      out.clear();
      return;
    }
    if (fresh_) {
      shown_.swap(next_);
      shownPalette_ = nextPalette_;
      fresh_ = false;
      fresh = haveShown_ = true;
    }
    extra = std::exchange(extra_, {});
    status = status_;
  }
  out = kFrameBegin;
  bool again = port_.Resumed();  // the screen was cleared meanwhile
  if (port_.Resized()) {
    size_ = port_.Size();
    if (kind_ != TerminalImage::kCells) {  // the images at the old size go, and the screen
      char remove[64];
      out.append(remove, RemoveImages(kind_, size_.rows, remove, sizeof remove));
      out += "\x1b[2J";
    }
    again = true;
  }
  if (again) {
    encoder_->Forget();
    statusKnown_ = false;
  }
  if (haveShown_ && (fresh || again)) {
    encoder_->Encode(shown_.data(), shownPalette_, size_, out);
    making_ = std::chrono::duration<double>(port_.Now() - start).count();
  }
  out += extra;
  if (status != statusShown_ || (!statusKnown_ && !status.empty())) {
    out += StatusLineBytes(status, size_);
    statusShown_ = status;
    statusKnown_ = true;
  }
  if (out.size() == kFrameBegin.size()) {
    out.clear();
    return;
  }
  out += kFrameEnd;
}

// Writes `bytes` as the terminal takes them; false when they did not all go out (the
// terminal given back by a signal, gone, or the writer stopped). When little is left and
// the terminal is busy with it, the next frame is made meanwhile, so that the terminal never
// waits for it.
bool TerminalWriter::Send(const std::string& bytes) {
  const auto start = port_.Now();
  size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = port_.Write(std::string_view(bytes).substr(sent));
    if (n < 0) return false;
    if (n > 0) {
      sent += static_cast<size_t>(n);
      if (blocked_ && port_.Now() - blockedAt_ > kSettle) tookAfterBlock_ = true;
      continue;
    }
    if (!blocked_) blockedAt_ = port_.Now();
    blocked_ = true;
    if (Stopping()) return false;
    // The terminal's pace so far, against the time the last frame took to make.
    const double seconds = std::chrono::duration<double>(port_.Now() - start).count();
    const double ahead = seconds > 0 ? static_cast<double>(sent) / seconds * making_ * 2 : 0;
    if (ahead_.empty() &&
        static_cast<double>(bytes.size() - sent) <= std::max(ahead, kAheadBytes)) {
      bool ready = false;
      {
        const std::lock_guard lock(mutex_);
        ready = fresh_;
      }
      if (ready) {
        Prepare(ahead_);
        continue;
      }
    }
    port_.Wait(true);
  }
  return true;
}

}  // namespace qel
