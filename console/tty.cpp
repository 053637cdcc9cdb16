// Console text mirrored onto the controlling terminal, so that what a user sees there
// matches the text screen. It is not standard output: redirecting that captures none of it.
// The terminal never holds the program: a terminal that takes nothing for a second loses
// the mirror, not the run.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "machine/text_screen.h"
#include "settings/settings.h"

namespace qel {
namespace {

constexpr int kStallMs = 1000;

class TtyMirror : public Console {
 public:
  explicit TtyMirror(int fd) : fd_(fd), page_(DumbTerminal(std::getenv("TERM"))) {}
  ~TtyMirror() override {
    Send(page_.Leave());
    ::close(fd_);
  }
  TtyMirror(const TtyMirror&) = delete;
  TtyMirror& operator=(const TtyMirror&) = delete;

  void TextCleared() override { Send(page_.Clear()); }
  void TextMoved(int column, int row) override { Send(page_.MoveTo(column, row)); }
  void TextPut(std::string_view text) override { Send(page_.Put(text)); }
  void TextLineEnd() override { Send(page_.LineEnd()); }

 private:
  void Send(std::string_view bytes) {
    if (gone_) return;
    gone_ = !WriteWithin(fd_, bytes.data(), bytes.size(), kStallMs);
  }
  int fd_;
  bool gone_ = false;  // stalled or closed: the rest of the text goes nowhere
  TtyPage page_;
};

}  // namespace

bool WriteWithin(int fd, const char* bytes, size_t size, int waitMs) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;  // the terminal is gone
    if (waitMs <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    const int slice = waitMs < 50 ? waitMs : 50;
    if (::poll(&p, 1, slice) < 0 && errno != EINTR) return false;
    waitMs -= slice;
  }
  return true;
}

std::string TtyPage::Clear() {
  if (dumb_) return Leave();
  return Leave() + "\r\x1b[J";  // below the old page, and blank from there down
}

std::string TtyPage::Ends() {
  std::string bytes;
  for (; ending_ > 0; --ending_) bytes += "\r\n";
  return bytes;
}

std::string TtyPage::MoveTo(int column, int row) {
  std::string bytes;
  if (dumb_) {
    if (row < row_ && ending_ > 0 && column == 0) {
      ending_ = 0;  // back over the line just ended: written over
      bytes = "\r";
    } else if (row < row_ || (row == row_ && column < column_)) {
      // No way back: a line of its own, from the column.
      bytes = Ends() + (column_ > 0 ? "\r\n" : "") + std::string(column, ' ');
    } else {
      ending_ += row - row_;
      if (column > (row > row_ ? 0 : column_)) {
        bytes = Ends() + std::string(column - (row > row_ ? 0 : column_), ' ');
      }
    }
  } else {
    // Down by line ends, which scroll the terminal when the page reaches its bottom.
    for (int r = row_; r < row; ++r) bytes += "\r\n";
    if (row < row_) bytes += "\x1b[" + std::to_string(row_ - row) + "A";
    bytes += "\r";
    if (column > 0) bytes += "\x1b[" + std::to_string(column) + "C";
  }
  column_ = column;
  row_ = row;
  lowest_ = std::max(lowest_, row_);
  return bytes;
}

std::string TtyPage::Put(std::string_view text) {
  std::string printable(text);
  for (char& c : printable) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  column_ += static_cast<int>(printable.size());
  lowest_ = std::max(lowest_, row_);
  return Ends() + printable;
}

std::string TtyPage::LineEnd() {
  // At the bottom row the text screen scrolls, and so does the page with the terminal.
  row_ = std::min(row_ + 1, TextScreen::kRows - 1);
  column_ = 0;
  lowest_ = std::max(lowest_, row_);
  if (dumb_) {
    ++ending_;
    return "";
  }
  return "\r\n";
}

std::string TtyPage::Leave() {
  std::string bytes;
  if (lowest_ < 0) return bytes;
  if (dumb_) {
    // To a fresh line below what was written.
    bytes = ending_ > 0 || column_ > 0 ? "\r\n" : "";
    ending_ = 0;
  } else {
    for (int r = row_; r < lowest_; ++r) bytes += "\r\n";
    // The lowest row holds text unless the cursor stands at its start after a line end.
    if (row_ < lowest_ || column_ > 0) bytes += "\r\n";
  }
  column_ = row_ = 0;  // a fresh line: the next page's first
  lowest_ = -1;
  return bytes;
}

std::unique_ptr<Console> MakeTtyMirror() {
  // A description of our own, so that non-blocking writes leave the shell's alone.
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TtyMirror>(fd);
}

}  // namespace qel
