// Console text mirrored onto the controlling terminal, so that what a user sees there
// matches the text screen. It is not standard output: redirecting that captures none of it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "host/console.h"

namespace qel {
namespace {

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
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a terminal that went away loses the mirror, not the program
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  int fd_;
};

}  // namespace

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
  const int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<TtyMirror>(fd);
}

}  // namespace qel
