/*
 * Carries a window's state through an open file as one line of seven fields. WriteWindowState
 * formats and stores it; ReadWindowState fetches and parses it, and a file or field that fails a
 * check gives nullopt, never a partly filled state. Both test the descriptor with HandedFile first
 * and work at offset 0, so the file position plays no part. The names and their order stand in
 * both FormatWindowState and kFields and have to change together.
 */
#include "displays/window/window_state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <utility>

namespace qel {
namespace {

constexpr size_t kMostBytes = 256;  // a state is one short line
constexpr int kLargest = 1 << 16;   // of a side or a coordinate, either way

// A file qel made for this: regular, small, and with no name left.
bool HandedFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0 &&
         st.st_size <= static_cast<off_t>(kMostBytes);
}

// "name=value" with value a whole number within [low, high].
std::optional<int> Field(std::string_view item, std::string_view name, int low, int high) {
  if (!item.starts_with(name) || item.size() <= name.size() || item[name.size()] != '=') {
    return std::nullopt;
  }
  const std::string_view digits = item.substr(name.size() + 1);
  int value = 0;
  // from_chars stops at the first character that is no digit, so `end` must be the end of the
  // text: "keys=1x" fails. An empty value or one too big for an int comes back as an error.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string FormatWindowState(const WindowState& s) {
  char line[128];
  // At most 94 characters even with each int at its longest of 11, so the line fits this buffer
  // and kMostBytes. Ranges are not checked: a width of 0 is written, but ParseWindowState refuses
  // it.
  std::snprintf(line, sizeof line, "fullscreen=%d x=%d y=%d width=%d height=%d keys=%d placed=%d\n",
                s.fullscreen ? 1 : 0, s.x, s.y, s.width, s.height, s.keysShown ? 1 : 0,
                s.placed ? 1 : 0);
  return line;
}

std::optional<WindowState> ParseWindowState(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  struct Wanted {
    std::string_view name;
    int low, high;
  };
  constexpr std::array<Wanted, 7> kFields = {{{"fullscreen", 0, 1},
                                              {"x", -kLargest, kLargest},
                                              {"y", -kLargest, kLargest},
                                              {"width", 1, kLargest},
                                              {"height", 1, kLargest},
                                              {"keys", 0, 1},
                                              {"placed", 0, 1}}};
  std::array<int, kFields.size()> values{};
  for (size_t i = 0; i < kFields.size(); ++i) {
    const size_t space = text.find(' ');
    // A space must follow each field but the last and none may follow that one, so six fields fail
    // and so do eight.
    if ((space == std::string_view::npos) != (i + 1 == kFields.size())) return std::nullopt;
    const auto value =
        Field(text.substr(0, space), kFields[i].name, kFields[i].low, kFields[i].high);
    if (!value) return std::nullopt;
    values[i] = *value;
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
  }
  // Filled by position, so the members of WindowState must be declared in the order of kFields.
  return WindowState{values[0] == 1, values[1],      values[2],     values[3],
                     values[4],      values[5] == 1, values[6] == 1};
}

std::optional<WindowState> ReadWindowState(int fd) {
  if (!HandedFile(fd)) return std::nullopt;
  char bytes[kMostBytes];
  ssize_t got = 0;
  do {
    got = ::pread(fd, bytes, sizeof bytes, 0);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  return ParseWindowState(std::string_view(bytes, static_cast<size_t>(got)));
}

bool WriteWindowState(int fd, const WindowState& state) {
  if (!HandedFile(fd)) return false;
  const std::string line = FormatWindowState(state);
  ssize_t put = 0;
  do {
    put = ::pwrite(fd, line.data(), line.size(), 0);
  } while (put < 0 && errno == EINTR);
  // Cut to length after the write, since a shorter line leaves the old tail behind: one character
  // less would end in two newlines, and ParseWindowState would refuse the last field. A short
  // write returns false without the cut.
  return put == static_cast<ssize_t>(line.size()) &&
         ::ftruncate(fd, static_cast<off_t>(line.size())) == 0;
}

}  // namespace qel
