// The host's settings: one table of them, a row each, read before the program starts from the
// environment, from qel's options or from the page's URL parameters. The parser, qel's options
// and help (and so the man page), the page and the settings fuzzer all read the table, and a
// refused value names its setting in the words of whoever gave it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// The seconds of what was shown that a run keeps to save by a key, and the most it keeps:
// 64,768 bytes a frame as it is, 60 s at 70 frames a second 272 MB (packed, a few MB).
constexpr int kDefaultLastSeconds = 10, kMostLastSeconds = 60;

// Where the page is when nothing says otherwise: where tools/web.sh serves it.
inline constexpr std::string_view kDefaultPage = "http://127.0.0.1:8070/";

// QEL_QUALITY, the MP4's trade of size for fidelity: 0 smallest to 100 best.
constexpr int kDefaultQuality = 40;

// A scripted keyboard event, applied just before keyboard test `test`. kPause holds the run
// at that test, as the Pause key would; kResume resumes a run held at that test; kSave saves
// the last seconds shown, that test's frame the last of them, as Ctrl+F12 would.
struct ScriptedKey {
  enum class Kind { kEsc, kKey, kBreak, kPause, kResume, kSave } kind;
  uint32_t test;
};

enum class HostKind { kAuto, kWindow, kTerminal, kHeadless };

// The hosts QEL_HOST names, in the order a user meets them; the parser and its message read
// this, and the displays' list (displays/displays.h) makes each one.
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

// The formats a recording can be, one row each: its extension, what the help says of it, and
// whether the ffmpeg program makes it. The extension decides the format, once, as the file is
// named; every message that lists the formats is made from this list.
enum class RecordFormat { kGif, kWebp, kPng, kMp4, kMkv };
struct RecordFormatRow {
  RecordFormat format;
  std::string_view extension;  // without the dot, matched in any case
  std::string_view note;       // for the help, or empty
  bool ffmpeg;                 // encoded by the ffmpeg program, which must be installed
};
inline constexpr std::array<RecordFormatRow, 5> kRecordFormats = {{
    {RecordFormat::kGif, "gif", "", false},
    {RecordFormat::kWebp, "webp", "lossless, smaller", false},
    {RecordFormat::kPng, "png", "animated, lossless", false},
    {RecordFormat::kMp4, "mp4", "", true},
    {RecordFormat::kMkv, "mkv", "the exact pixels", true},
}};

// Who a message speaks to, and so how it names a setting: by its variable to whoever set the
// environment (a program started alone), by its option to a user of qel, by its URL
// parameter on the page.
enum class Audience { kEnvironment, kCommand, kPage };

struct Settings {
  HostKind host = HostKind::kAuto;
  std::optional<int> fps;  // keyboard tests a second; 0 unpaced
  std::optional<uint64_t> seed;
  std::vector<ScriptedKey> keys;
  std::string capture;  // a directory, or empty
  std::string text;     // a file, or empty
  std::optional<uint64_t> heap;
  std::string record;                              // a file of one of kRecordFormats, or empty
  RecordFormat recordFormat = RecordFormat::kGif;  // the format of `record`
  std::string shots;                               // a folder, or empty for the default
  // QEL_LENGTH: the run ends after this many keyboard tests, as the effect's own key ends it.
  std::optional<uint32_t> length;
  // QEL_FROM: the run goes unseen (unpaced, undrawn, unrecorded) to this keyboard test, and is
  // shown from there on.
  std::optional<uint32_t> from;
  // QEL_AT: the run goes unseen to this keyboard test and is held there, as the Pause key holds.
  std::optional<uint32_t> at;
  std::optional<FrameSize> size;  // QEL_SIZE; unset, each format's own default
  int quality = kDefaultQuality;
  TerminalImage terminalImage = TerminalImage::kAuto;
  int lastSeconds = kDefaultLastSeconds;  // of what was shown, kept to be saved by a key
  bool osd = true;                        // the state shown beside the picture
  bool fullscreen = false;                // the window fills the screen from the start
  // QEL_WINDOW: an open file, by its descriptor, through which the effects of one qel run hand
  // the window's state (fullscreen, size, place) on to the next.
  std::optional<int> windowState;
  // What a recording started by a key is made as ("gif", "webp", "png", ...), or empty for the
  // recording's own format, else a GIF (KeyFormat).
  std::string keyFormat;
  std::string page = std::string(kDefaultPage);  // the page's address, for links to the run
  bool printLink = false;                        // the link printed as the run starts
  Audience audience = Audience::kEnvironment;    // whom the program's messages speak to
};

// The settings, one SettingId a row of the table. Two rows may set one variable (--frames and
// --seconds both give QEL_LENGTH); the first of them that is given counts.
enum class SettingId {
  kHost,
  kFps,
  kSeed,
  kKeys,
  kCapture,
  kRecord,
  kShots,
  kText,
  kHeap,
  kSize,
  kQuality,
  kLength,
  kLengthInSeconds,
  kTo,
  kFrom,
  kAt,
  kTerminalImage,
  kLastSeconds,
  kOsd,
  kFullscreen,
  kKeyFormat,
  kPage,
  kPrintLink,
  kWindowState,
  kAudience,
};

// One row of the table: how each front end names the setting, what the help says of it, and
// how a value is read.
struct SettingRow {
  SettingId id;
  std::string_view variable;   // the environment's name, as the programs read it
  std::string_view option;     // qel run's option, or empty for one that qel sets itself
  std::string_view parameter;  // the page's URL parameter, or empty where a page has none
  std::string_view value;      // the value's name in the help: N, FILE; empty for a flag
  std::string_view meaning;    // what it does, for the help
  std::string_view byDefault;  // what holds when it is not given, for the help, or empty
  // What a value may be, as a refusal puts it after "expected"; a row with choices lists them.
  std::string_view accepts;
  std::span<const std::string_view> choices;  // the words it takes, or none
  uint64_t low, high;                         // the range of the number it reads, if it reads one
  bool path;                // a file or folder, taken from the folder qel was started in
  std::string_view suffix;  // what an option's value takes on as the variable's (2.5 -> 2.5s)
  // Reads `value` into `s` (the settings of the rows above already there); throws SettingError.
  void (*read)(const SettingRow& row, std::string_view value, Settings& s);
  // The number read into `s`, for a row that reads one (the fuzzer holds it to low..high).
  std::optional<uint64_t> (*number)(const Settings& s);
  // qel's option takes no value: given, it sets the variable to "on".
  bool flag = false;
};

// What a value of `row` may be, as a refusal says it after "expected": its own words, or its
// choices listed ("window, terminal or headless").
std::string Accepts(const SettingRow& row);

// The table, in the order the help lists it and the settings are read.
std::span<const SettingRow> SettingTable();
const SettingRow& Row(SettingId id);

// The setting as `audience` knows it: "QEL_FPS", "--fps" or "fps" (the variable where that
// front end has no name of its own).
std::string_view NameOf(SettingId id, Audience audience);
// The setting given `value`, as `audience` would write it: "QEL_KEYS=esc@N", "--keys esc@N",
// "keys=esc@N".
std::string Given(SettingId id, Audience audience, std::string_view value);

// A refused value: the setting it is about, and why, in the words of each audience (the why
// may name other settings). what() is the environment's message, "QEL_FPS: expected ...".
class SettingError : public std::runtime_error {
 public:
  using Words = std::function<std::string(Audience)>;
  SettingError(SettingId id, const Words& why);
  SettingError(SettingId id, const std::string& why);
  // A value of something outside the table (an output named by the caller), `name` already
  // in the caller's words.
  SettingError(std::string_view name, const std::string& why);

  // The row, or nullptr for a name outside the table.
  const SettingRow* setting() const { return setting_; }
  // Why, for `audience`: "expected frames per second from 0 (unpaced) to 1000, got 'fast'".
  const std::string& Why(Audience audience) const { return why_[static_cast<size_t>(audience)]; }
  // The whole message for `audience`: the setting named as it knows it, then why.
  std::string Message(Audience audience) const;

 private:
  const SettingRow* setting_ = nullptr;
  std::string name_;
  std::array<std::string, 3> why_;
};

// Where the values come from: for each row, the value given for it, or nothing.
using SettingSource = std::function<std::optional<std::string_view>(const SettingRow& row)>;
Settings ReadSettingsFrom(const SettingSource& source);

// The environment's values: each variable as getenv gives it, or nullptr when unset.
using Environment = std::function<const char*(const char*)>;
Settings ReadSettings(const Environment& env);
// Whether the environment entry "NAME=value" sets one of the table's variables.
bool IsSettingEntry(std::string_view entry);
// The environment entry that has a program speak to `audience`, variable and value: qel sets
// it for the programs it starts.
std::pair<std::string, std::string> AudienceEntry(Audience audience);
// Whom a program's messages speak to, as the environment says; the environment's own words
// when it says nothing or nothing sensible.
Audience AudienceIn(const Environment& env);

// Refuses a run with these settings that would never end, before it starts: a headless
// recording or capture of an effect only Esc ends, with nothing to press Esc. `endedBy` is
// the effect's ending key as the effects table names it. Throws SettingError.
void CheckEnds(const Settings& s, std::string_view endedBy);

// The keyboard tests in `seconds` of machine time: one a 1/fps s, 1/70 s when unpaced.
uint32_t TestsIn(double seconds, std::optional<int> fps);

// The format of a recording's file name, by its extension in any case; nullopt for anything
// else.
std::optional<RecordFormat> RecordFormatOf(std::string_view path);
const RecordFormatRow& FormatRow(RecordFormat format);
// The format of a recording started by a key: the key format's, else the recording's, else a
// GIF.
RecordFormat KeyFormat(const Settings& s);
// The formats' extensions that `which` holds, listed for a message: ".gif, .webp, .mp4 or
// .mkv" (`last` what goes before the last, " or "), each with its note when `notes` is set.
std::string Extensions(bool (*which)(const RecordFormatRow&), std::string_view last,
                       bool notes = false);
inline bool AnyFormat(const RecordFormatRow& /*row*/) { return true; }

// "a, b or c": `items` listed for a message, `last` what goes before the last (" or ").
std::string Listed(std::span<const std::string> items, std::string_view last);

// Text from outside (a file name, an argument, another program's words) as it may go to a
// terminal: each control byte shown as \xNN rather than acted on (the C0 controls, DEL, and
// the C1 controls whether UTF-8's or bytes of their own), and each byte of `alsoEscaped`
// after a backslash. UTF-8 otherwise stays as it is.
std::string Printable(std::string_view text, std::string_view alsoEscaped = {});
// Whether TERM (`term`, or null when unset) names a terminal that takes no escape sequence at
// all ("dumb", as an editor's shell buffer is): only text, carriage returns and line ends.
bool DumbTerminal(const char* term);
// Lines for standard error: each as Printable shows it, the line ends kept.
std::string PrintableLines(std::string_view text);
// A value as a message shows it: in quotes, printable, at most 60 characters of it, so that
// the message stays one plain line.
std::string Quoted(std::string_view value);

}  // namespace qel
