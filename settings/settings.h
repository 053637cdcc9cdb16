// The host's settings, read from the environment once before the program starts.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// 70 beats a second, the VGA's refresh in mode 13h: the pace of the window and the terminal,
// and the time of a recording's frame when the run is unpaced.
constexpr int kDefaultFps = 70;

// The size of a picture made to be shared (a GIF, a WebP, a screenshot, an MP4): the
// screen scaled to it by whole pixels, nearest neighbour. By default 4:3, as the screen was
// shown: 640x480 for pictures (each pixel 2 wide, rows 2 or 3 tall evenly), 1280x960 for
// the MP4; 320x200 gives the exact pixels.
struct FrameSize {
  int width, height;
  bool operator==(const FrameSize&) const = default;
};
constexpr FrameSize kScreenSize{320, 200};
constexpr FrameSize kPictureSize{640, 480};
constexpr FrameSize kVideoSize{1280, 960};
constexpr int kMaxSide = 4096;

// Nearest-neighbour scaling, the one rule of every path that scales the screen (a picture, a
// recording, the window, sixel): a target pixel shows the source pixel under its centre. Of
// `sourceLength` pixels scaled to `targetLength`, the source pixel target pixel `target` shows.
constexpr int NearestSource(int target, int targetLength, int sourceLength) {
  return static_cast<int>((2 * int64_t{target} + 1) * sourceLength / (2 * int64_t{targetLength}));
}

// QEL_QUALITY, the MP4's trade of size for fidelity: 0 smallest to 100 best.
constexpr int kDefaultQuality = 40;

// A scripted keyboard event, applied just before keyboard test `test`. kPause holds the run
// at that test, as the Pause key would; kResume resumes a run held at that test.
struct ScriptedKey {
  enum class Kind { kEsc, kKey, kBreak, kPause, kResume } kind;
  uint32_t test;
};

enum class HostKind { kAuto, kWindow, kTerminal, kHeadless };

// The hosts QEL_HOST names, in the order a user meets them; the parser and its message read
// this, and start-up makes each one's display.
struct HostName {
  HostKind kind;
  std::string_view name;
};
inline constexpr std::array<HostName, 3> kHostNames = {{{HostKind::kWindow, "window"},
                                                        {HostKind::kTerminal, "terminal"},
                                                        {HostKind::kHeadless, "headless"}}};

// How the terminal host draws: an image protocol, half-block cells, or whichever the
// terminal answers to.
enum class TerminalImage { kAuto, kKitty, kSixel, kIterm, kCells };

struct Settings {
  HostKind host = HostKind::kAuto;
  std::optional<int> fps;  // keyboard tests a second; 0 unpaced
  std::optional<uint64_t> seed;
  std::vector<ScriptedKey> keys;
  std::string capture;  // a directory, or empty
  std::string text;     // a file, or empty
  std::optional<uint64_t> heap;
  std::string record;  // a .gif, .mp4 or .mkv file, or empty
  std::string shots;   // a folder, or empty for the default
  // QEL_LENGTH: the run ends after this many keyboard tests, as the effect's own key ends it.
  std::optional<uint32_t> length;
  std::optional<FrameSize> size;  // QEL_SIZE; unset, each format's own default
  int quality = kDefaultQuality;
  TerminalImage terminalImage = TerminalImage::kAuto;
};

enum class RecordFormat { kGif, kWebp, kMp4, kMkv };

// The format of a recording's file name, by its extension in any case; nullopt for anything
// else.
std::optional<RecordFormat> RecordFormatOf(std::string_view path);

// A malformed setting: the message names the variable and what it accepts.
struct SettingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Environment = std::function<const char*(const char*)>;
Settings ReadSettings(const Environment& env);

// Why a run with these settings would never end and so is refused before it starts (a
// headless recording or capture of an effect only Esc ends, with nothing to press Esc), or
// empty. `endedBy` is the effect's ending key as the effects table names it.
std::string NeverEnds(const Settings& s, std::string_view endedBy);

// The keyboard tests in `seconds` of machine time: one a 1/fps s, 1/70 s when unpaced.
uint32_t TestsIn(double seconds, std::optional<int> fps);

// A value as a message shows it: in quotes, control bytes escaped, at most 60 characters of
// it, so that the message stays one plain line.
std::string Quoted(std::string_view value);
// Text from outside (a file name, an argument, another program's words) as it may go to a
// terminal: each control byte shown as \xNN rather than acted on.
std::string Printable(std::string_view text);

}  // namespace qel
