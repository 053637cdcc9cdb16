// The window's state as one effect of a qel run leaves it for the next (fullscreen, and the size
// and place it has when not): one line of text in a file that qel opens, unlinks and hands each
// effect as a descriptor (QEL_WINDOW), so the file goes with the last of them however the run
// ends. Only such a file is ever written: a descriptor that names a file with a name, or anything
// but a small regular file, is left alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel {

struct WindowState {
  bool fullscreen = false;
  int x = 0, y = 0;           // the window's place when not fullscreen
  int width = 0, height = 0;  // and its size
  bool keysShown = false;     // the keys were shown at the start of an effect before
  bool placed = true;         // x and y hold: the window has stood somewhere not fullscreen
  bool operator==(const WindowState&) const = default;
};

// "fullscreen=1 x=40 y=30 width=960 height=720 keys=1 placed=1\n"
std::string FormatWindowState(const WindowState& state);
// The state, or nothing for text that is not one (every field there, in its range).
std::optional<WindowState> ParseWindowState(std::string_view text);

// From the start of the file `fd`: nothing when it is empty, not such a file, or not a state.
std::optional<WindowState> ReadWindowState(int fd);
// Over what the file held; false when `fd` is not such a file or the write failed.
bool WriteWindowState(int fd, const WindowState& state);

}  // namespace qel
