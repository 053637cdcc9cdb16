// The host's own keys: what they do is the host's, and the program never sees them. Each
// display maps its keys onto these actions and the frontend carries them out; the table
// below is what the help and the man page list, so a key added here is documented there.
#pragma once

#include <array>
#include <string_view>

namespace qel {

enum class HostAction {
  kScreenshot,    // the screen as shown, saved as a PNG
  kRecordToggle,  // a GIF recording started or stopped
  kFullscreen,    // the window or the page fills the screen, or stops filling it
  kCtrlBreak,     // Ctrl-Break: the program ends at its next console line end or at exit
};

// Where a key works.
struct HostKeyPlaces {
  bool window = false, terminal = false, page = false;
};

struct HostKey {
  HostAction action;
  std::string_view keys;  // as the user presses them: "Shift+F12"
  std::string_view does;  // what follows, after the key: "starts or stops a GIF recording"
  HostKeyPlaces places;
};

inline constexpr std::array<HostKey, 4> kHostKeys = {{
    {HostAction::kScreenshot, "F12", "saves the screen as a PNG", {true, true, false}},
    {HostAction::kRecordToggle, "Shift+F12", "starts or stops a GIF recording",
     {true, true, false}},
    {HostAction::kFullscreen, "Alt+Enter", "fills the screen, or stops filling it",
     {true, false, true}},
    {HostAction::kCtrlBreak, "Ctrl+C", "is Ctrl-Break: the program ends with ^C and code 255",
     {true, true, true}},
}};

}  // namespace qel
