// The console: the one writer of the machine's text on a terminal. The terminal display is
// its own console; with a window the text is mirrored onto the controlling terminal; headless
// has none.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qel {

// Text as it reaches the text screen (0-based column and row).
class Console {
 public:
  virtual ~Console() = default;
  virtual void TextCleared() = 0;
  virtual void TextMoved(int column, int row) = 0;
  virtual void TextPut(std::string_view text) = 0;
  virtual void TextLineEnd() = 0;
};

// The text mirrored onto the controlling terminal; nullptr when there is none.
std::unique_ptr<Console> MakeTtyMirror();

// The text screen's operations as a terminal's bytes (0-based column and row).
struct TtyText {
  static std::string Clear() { return "\x1b[H\x1b[2J"; }
  static std::string MoveTo(int column, int row);
  static std::string Printable(std::string_view text);  // control bytes become blanks
  static std::string LineEnd() { return "\r\n"; }
};

// Writes all of `bytes` to the non-blocking descriptor `fd`, waiting at most about `waitMs`
// in all for the terminal to take them; false when it did not, or is gone.
// Async-signal-safe.
bool WriteWithin(int fd, const char* bytes, size_t size, int waitMs);

}  // namespace qel
