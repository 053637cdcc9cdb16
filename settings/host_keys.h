// The host's own keys: what they do is the host's, and the program never sees them. Each
// display maps its keys onto these actions and the frontend carries them out; the table
// below is what the help and the man page list, so a key added here is documented there.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qel {

enum class HostAction {
  kScreenshot,    // the screen as shown, saved as a PNG
  kRecordToggle,  // a recording started or stopped
  kFullscreen,    // the window or the page fills the screen, or stops filling it
  kCtrlBreak,     // Ctrl-Break: the program ends at its next console line end or at exit
  // Study: a PC's Pause holds the machine at its next keyboard test until the next key, which
  // resumes it and is swallowed; the keys below work while it is held and never reach it.
  kPause,     // holds the machine, or resumes it when held
  kStep,      // while held: one keyboard test on, then held again
  kSlower,    // while held: half the pace, down to 1/16x
  kFaster,    // while held: twice the pace, up to 4x
  kStepBack,  // while held: one keyboard test back, by running the program again to it
  kSaveLast,  // the last seconds shown saved as a recording, from the frames kept in memory
  // Views of the held frame, drawn over the picture shown and never into a frame or a file.
  kXray,        // while held: the pixels of one palette index lit, the rest dimmed
  kDifference,  // while held: the pixels changed since the keyboard test before lit
  kCopyLink,    // the link to this run (held: at the frame held) copied, for the page
  kClosed,      // not a key: the window was closed, which ends a held run rather than resuming it
  kXrayColour,  // while the x-ray shows: another palette index lit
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

inline constexpr std::array<HostKey, 16> kHostKeys = {{
    {HostAction::kScreenshot, "F12", "saves the screen as a PNG", {true, true, false}},
    {HostAction::kRecordToggle,
     "Shift+F12",
     "starts or stops a recording, a GIF unless the key format names another (on the page, a "
     "GIF or an animated PNG)",
     {true, true, true}},
    {HostAction::kSaveLast,
     "Ctrl+F12",
     "saves the last seconds shown (10 by default) as a recording, in the key format (in a "
     "terminal that sends Ctrl+F12)",
     {true, true, true}},
    {HostAction::kCopyLink,
     "Ctrl+Shift+C",
     "copies the link that shows this run on the page (held: at the frame held)",
     {true, false, false}},
    {HostAction::kFullscreen,
     "Alt+Enter",
     "fills the screen, or stops filling it",
     {true, false, true}},
    {HostAction::kCtrlBreak,
     "Ctrl+C",
     "is Ctrl-Break: the program ends with ^C and code 255",
     {true, true, true}},
    {HostAction::kPause,
     "Pause",
     "holds the program at its next frame; the next key goes on and the program never sees it",
     {true, false, true}},
    {HostAction::kPause,
     "Ctrl+S",
     "holds the program, as Pause does (for keyboards and terminals without Pause)",
     {true, true, true}},
    {HostAction::kPause,
     "Ctrl+NumLock",
     "holds the program, as Pause does (a PC keyboard's Pause is Ctrl and NumLock)",
     {true, false, true}},
    {HostAction::kStep, ".", "while held: one frame on, then held again", {true, true, true}},
    {HostAction::kStepBack,
     ",",
     "while held: one frame back (the program runs again to it)",
     {true, true, true}},
    {HostAction::kSlower,
     "[",
     "while held: half the speed, down to 1/16\u00d7",
     {true, true, true}},
    {HostAction::kFaster, "]", "while held: twice the speed, up to 4\u00d7", {true, true, true}},
    {HostAction::kXray,
     "X",
     "while held: the colour x-ray, the pixels of the colour chosen on the palette or the "
     "picture lit and the rest dimmed",
     {true, false, true}},
    {HostAction::kXrayColour,
     "Left, Right, Up, Down",
     "while the x-ray shows: the colour one before or after, or 16 before or after (a row of "
     "the palette); a click on the picture lights the colour under the mouse",
     {true, false, false}},
    {HostAction::kDifference,
     "D",
     "while held: the pixels changed since the frame before lit, the rest dimmed",
     {true, false, true}},
}};

// The keystrokes that are study keys while the machine is held: '.', ',', '[' and ']' on
// their own keys of the US layout (scan code high, character low).
constexpr HostAction StudyKeyOf(uint16_t keystroke, HostAction otherwise) {
  switch (keystroke) {
    case 0x342E: return HostAction::kStep;
    case 0x332C: return HostAction::kStepBack;
    case 0x1A5B: return HostAction::kSlower;
    case 0x1B5D: return HostAction::kFaster;
    default: return otherwise;
  }
}

// The pace as a power of two of the normal one, from 1/16x to 4x, and as the title shows it.
constexpr int kSlowestSpeed = -4, kFastestSpeed = 2;
constexpr std::string_view SpeedName(int speed) {
  switch (speed) {
    case -4: return "1/16\u00d7";
    case -3: return "1/8\u00d7";
    case -2: return "\u00bc\u00d7";
    case -1: return "\u00bd\u00d7";
    case 1: return "2\u00d7";
    case 2: return "4\u00d7";
    default: return "1\u00d7";
  }
}

// A recording's length as the title and the on-screen display show it: "\u25CF REC 0:12".
inline std::string RecordingClock(int seconds) {
  return "\u25CF REC " + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
         std::to_string(seconds % 60);
}
// Whether `text` is such a length alone, as a recording's sink says it each second.
constexpr bool IsRecordingClock(std::string_view text) {
  constexpr std::string_view kMark = "\u25CF REC ";
  if (!text.starts_with(kMark)) return false;
  text.remove_prefix(kMark.size());
  const size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos || text.size() - colon != 3) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i != colon && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace qel
