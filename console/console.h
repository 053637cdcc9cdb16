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

// The text screen's operations as a terminal's bytes (0-based column and row). The page is
// drawn from the line the terminal's cursor stood on when the program began, with moves
// relative to it, so that what the terminal showed before (the shell, the line qel writes
// before each effect, an earlier effect's credits) stays above it; a clear starts a new page
// below the old one rather than wiping the terminal.
//
// On a dumb terminal the page is text and line ends only: a move down is line ends, a move
// back to the line just ended writes over it (as flat's progress line does), any other move
// back starts a new line, and a clear starts below.
class TtyPage {
 public:
  explicit TtyPage(bool dumb = false) : dumb_(dumb) {}
  std::string Clear();
  std::string MoveTo(int column, int row);
  std::string Put(std::string_view text);  // control bytes become blanks
  std::string LineEnd();
  // From wherever the cursor is to the line below the page, for what follows the program.
  std::string Leave();

 private:
  std::string Ends();  // a dumb page's line ends not yet sent

  bool dumb_;
  int column_ = 0, row_ = 0;
  int lowest_ = -1;  // the lowest row the page has reached; -1 while nothing is on it
  int ending_ = 0;   // a dumb page's line ends owed, sent with what follows them
};

// Writes all of `bytes` to the non-blocking descriptor `fd`, waiting at most about `waitMs`
// in all for the terminal to take them; false when it did not, or is gone.
// Async-signal-safe.
bool WriteWithin(int fd, const char* bytes, size_t size, int waitMs);

}  // namespace qel
