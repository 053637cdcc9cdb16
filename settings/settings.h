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

// A scripted keyboard event, applied just before keyboard test `test`.
struct ScriptedKey {
  enum class Kind { kEsc, kKey, kBreak } kind;
  uint32_t test;
};

enum class HostKind { kAuto, kWindow, kTerminal, kHeadless };

// The hosts QEL_HOST names, in the order a user meets them; the parser and its message read
// this, and start-up makes each one's display.
struct HostName {
  HostKind kind;
  std::string_view name;
};
inline constexpr std::array<HostName, 3> kHostNames = {{
    {HostKind::kWindow, "window"}, {HostKind::kTerminal, "terminal"}, {HostKind::kHeadless, "headless"}}};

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
  TerminalImage terminalImage = TerminalImage::kAuto;
};

enum class RecordFormat { kGif, kMp4, kMkv };

// The format of a recording's file name, by its extension in any case; nullopt for anything
// else.
std::optional<RecordFormat> RecordFormatOf(std::string_view path);

// A malformed setting: the message names the variable and what it accepts.
struct SettingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using Environment = std::function<const char*(const char*)>;
Settings ReadSettings(const Environment& env);

// A value as a message shows it: in quotes, control bytes escaped, at most 60 characters of
// it, so that the message stays one plain line.
std::string Quoted(std::string_view value);

}  // namespace qel
