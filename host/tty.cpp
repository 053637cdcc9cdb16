// Console text mirrored onto the controlling terminal, so that what a user sees there
// matches the text screen. It is not standard output: redirecting that captures none of it.
// The terminal never holds the program: a terminal that takes nothing for a second loses
// the mirror, not the run.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/console.h"

namespace qel {
namespace {

constexpr int kStallMs = 1000;

class TtyMirror : public Console {
 public:
  explicit TtyMirror(int fd) : fd_(fd) {}
  ~TtyMirror() override { ::close(fd_); }
  TtyMirror(const TtyMirror&) = delete;
  TtyMirror& operator=(const TtyMirror&) = delete;

  void TextCleared() override { Send(TtyText::Clear()); }
  void TextMoved(int column, int row) override { Send(TtyText::MoveTo(column, row)); }
  void TextPut(std::string_view text) override { Send(TtyText::Printable(text)); }
  void TextLineEnd() override { Send(TtyText::LineEnd()); }

 private:
  void Send(std::string_view bytes) {
    if (gone_) return;
    gone_ = !WriteWithin(fd_, bytes.data(), bytes.size(), kStallMs);
  }
  int fd_;
  bool gone_ = false;  // stalled or closed: the rest of the text goes nowhere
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

std::string TtyText::MoveTo(int column, int row) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string TtyText::Printable(std::string_view text) {
  std::string printable(text);
  for (char& c : printable) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return printable;
}

std::unique_ptr<Console> MakeTtyMirror() {
  // A description of our own, so that non-blocking writes leave the shell's alone.
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TtyMirror>(fd);
}

}  // namespace qel
