/*
 * Builds the query, sends it, and sorts what comes back into answers and typed keys. AskTerminal
 * appends each read to one buffer and has ImageOfAnswers parse the whole of it again, so an answer
 * split between reads needs no saved parser state. The device attributes end the loop; kitty's
 * reply alone only extends the deadline.
 */
#include "displays/terminal/terminal_query.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/console.h"

namespace qel {

std::string ImageQuery(bool kitty) {
  // A one-pixel image that kitty only checks, never keeps (a=q), answered as "OK".
  std::string query = kitty ? "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\" : "";
  return query + "\x1b[c";
}

TerminalImage ImageOfAnswers(std::string_view input, std::string& rest, bool* begun) {
  rest.clear();
  bool kitty = false, kittyAnswered = false, sixel = false, attributes = false, cut = false;
  size_t at = 0;
  while (at < input.size()) {
    // The first bytes of an answer, the rest still to come.
    const std::string_view tail = input.substr(at);
    // Too short to tell an answer from a key such as Esc or an arrow, so the verdict waits for
    // more bytes.
    if (tail == "\x1b" || tail == "\x1b[" || tail == "\x1b_") {
      cut = true;
      break;
    }
    if (input[at] == '\x1b' && at + 2 < input.size() && input[at + 1] == '_' &&
        input[at + 2] == 'G') {
      const size_t end = input.find("\x1b\\", at);
      if (end == std::string_view::npos) {
        cut = true;
        break;
      }
      if (input.substr(at, end - at).find(";OK") != std::string_view::npos) kitty = true;
      kittyAnswered = true;
      at = end + 2;
      continue;
    }
    if (input[at] == '\x1b' && at + 2 < input.size() && input[at + 1] == '[' &&
        input[at + 2] == '?') {
      size_t end = at + 3;
      while (end < input.size() &&
             ((input[end] >= '0' && input[end] <= '9') || input[end] == ';')) {
        ++end;
      }
      if (end == input.size()) {
        cut = true;
        break;
      }
      if (input[end] == 'c') {
        // Semicolons at both ends make the test match whole parameters: "62;4" becomes ";62;4;"
        // and holds ";4;", while "64;1" becomes ";64;1;" and does not.
        const std::string params = ";" + std::string(input.substr(at + 3, end - at - 3)) + ";";
        sixel = params.find(";4;") != std::string::npos;
        attributes = true;
        at = end + 1;
        continue;
      }
    }
    rest += input[at++];
  }
  // After a cut this hands the unfinished tail to the keys, so a lone Esc is kept; otherwise
  // nothing is left to append.
  rest.append(input.substr(at));
  if (begun != nullptr) *begun = cut || kittyAnswered;
  if (!attributes) return TerminalImage::kAuto;
  return kitty ? TerminalImage::kKitty : sixel ? TerminalImage::kSixel : TerminalImage::kCells;
}

TerminalImage AskTerminal(int inFd, int outFd, bool kitty, std::chrono::milliseconds wait,
                          std::string& typed, bool* answered) {
  using Clock = std::chrono::steady_clock;
  const std::string query = ImageQuery(kitty);
  const auto start = Clock::now();
  typed.clear();
  if (answered != nullptr) *answered = false;
  if (!WriteWithin(outFd, query.data(), query.size(), static_cast<int>(wait.count()))) {
    return TerminalImage::kCells;
  }
  std::string input;
  bool begun = false;
  for (;;) {
    // Counted from the question, not the last read, and `begun` is recomputed per parse: an Esc
    // that turns out to be an arrow key brings the short wait back.
    const auto end = start + (begun ? kAnswerLongest : wait);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{inFd, POLLIN, 0};
    // The cast rounds down, so one is added: with 49.6 ms left, poll gets 50 and does not wake
    // early.
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) break;
    char bytes[256];
    const ssize_t n = ::read(inFd, bytes, sizeof bytes);
    if (n <= 0) break;
    input.append(bytes, static_cast<size_t>(n));
    const TerminalImage found = ImageOfAnswers(input, typed, &begun);
    if (found != TerminalImage::kAuto) {
      if (answered != nullptr) *answered = true;
      return found;
    }
  }
  // No answer in time: half blocks. An answer that comes later is no key (KeyDecoder).
  ImageOfAnswers(input, typed);
  return TerminalImage::kCells;
}

}  // namespace qel
