/*
 * Turns settings given as text into a Settings value, driven by one table whose rows hold each
 * setting's names, help words, limits and reader. ReadSettingsFrom walks the rows in order and
 * hands each given value to its row's reader, which checks it and stores it or throws a
 * SettingError. The order of the rows matters, since some readers look at what earlier rows
 * stored. A refusal is worded for the environment, the command line and the page at once, so that
 * one check serves all three. The rest looks up recording formats, joins lists for messages and
 * makes foreign text printable.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qel {
namespace {

// A whole decimal number with nothing around it, within [low, high].
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t low, uint64_t high) {
  // from_chars skips no spaces and takes no sign for an unsigned type, so " 7", "+7" and "-7"
  // fail. It stops at the first character that is no digit, so "70x" is caught by ptr != end, and
  // a number beyond 64 bits comes back as an error in ec.
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// "expected WHAT, got 'value'", WHAT the row's own words or its choices.
[[noreturn]] void Refuse(const SettingRow& row, std::string_view value) {
  // The value goes through Quoted, so control bytes typed or pasted into a setting do not reach
  // the terminal through the message.
  throw SettingError(row.id, "expected " + Accepts(row) + ", got " + Quoted(value));
}

// A value that must not be empty: a name of a file or folder, or a list.
[[noreturn]] void RefuseEmpty(const SettingRow& row) {
  // Takes the row's own words directly, so it suits only rows whose accepts is filled in, as those
  // read by ReadPath are.
  throw SettingError(row.id, "expected " + std::string(row.accepts) + ", got an empty value");
}

// The place among the row's choices of `value`, refused when it is none of them.
size_t Choice(const SettingRow& row, std::string_view value) {
  // The match is exact, capitals included. The readers use the place returned as an index or test
  // whether it is even, so the order of a row's choices is part of its meaning.
  const auto found = std::find(row.choices.begin(), row.choices.end(), value);
  if (found == row.choices.end()) Refuse(row, value);
  return static_cast<size_t>(found - row.choices.begin());
}

// Both limits are inclusive. The readers cast the result to narrower types without a further test,
// so a row's high must fit the field it is stored in.
uint64_t Number(const SettingRow& row, std::string_view value) {
  const auto number = ParseNumber(value, row.low, row.high);
  if (!number) Refuse(row, value);
  return *number;
}

// ---- the readers, in the table's order

void ReadHost(const SettingRow& row, std::string_view value, Settings& s) {
  // kHostChoices is filled from kHostNames in the same order, so a place in one is a place in the
  // other.
  s.host = kHostNames[Choice(row, value)].kind;
}

void ReadFps(const SettingRow& row, std::string_view value, Settings& s) {
  // 0 is a value of its own here, an unpaced run; TestsIn then counts seconds at the default pace
  // instead.
  s.fps = static_cast<int>(Number(row, value));
}

void ReadSeed(const SettingRow& row, std::string_view value, Settings& s) {
  // The row's limits span all 64 bits, so beyond text that is no number only an overflow is
  // refused.
  s.seed = Number(row, value);
}

// Nothing can press a key in a headless run: a pause there must be resumed by the script, at
// the test it holds, or the run would wait for ever.
void CheckHeadlessHolds(const std::vector<ScriptedKey>& keys) {
  // The place in the list does not matter, only the test: "resume@5,pause@5" passes, while
  // "pause@5,resume@6" is refused, since a held run does not get on to test 6.
  for (const ScriptedKey& pause : keys) {
    if (pause.kind != ScriptedKey::Kind::kPause) continue;
    const bool resumed = std::any_of(keys.begin(), keys.end(), [&](const ScriptedKey& k) {
      return k.kind == ScriptedKey::Kind::kResume && k.test == pause.test;
    });
    if (resumed) continue;
    const std::string at = std::to_string(pause.test);
    throw SettingError(SettingId::kKeys, "pause@" + at +
                                             " would hold a headless run for ever, since " +
                                             "nothing can press a key there; add resume@" + at);
  }
}

// A comma list of EVENT@N; the host is read before, so that a headless run's holds are checked.
void ReadKeys(const SettingRow& row, std::string_view text, Settings& s) {
  // Tested apart, because the loop below would not run at all for an empty text and would store an
  // empty list without a word.
  if (text.empty()) {
    throw SettingError(row.id, "expected a comma list of EVENT@N, got an empty value");
  }
  // The loop eats text from the front, so the whole list is kept for the refusals to quote.
  const std::string_view whole = text;
  constexpr std::pair<std::string_view, ScriptedKey::Kind> kEvents[] = {
      {"esc", ScriptedKey::Kind::kEsc},       {"key", ScriptedKey::Kind::kKey},
      {"break", ScriptedKey::Kind::kBreak},   {"pause", ScriptedKey::Kind::kPause},
      {"resume", ScriptedKey::Kind::kResume}, {"save", ScriptedKey::Kind::kSave}};
  // Gathered here and stored only at the end, so a list refused halfway leaves s.keys as it was.
  std::vector<ScriptedKey> keys;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // Everything after the first '@' must be the number, so "esc@7@8" fails on "7@8". An empty
    // item, as in "esc@1,,key@2", has no '@' and is refused on the next line.
    const auto at = item.find('@');
    if (at == std::string_view::npos) Refuse(row, whole);
    const auto test = ParseNumber(item.substr(at + 1), row.low, row.high);
    const auto* event = std::find_if(std::begin(kEvents), std::end(kEvents),
                                     [&](const auto& e) { return e.first == item.substr(0, at); });
    if (!test || event == std::end(kEvents)) Refuse(row, whole);
    keys.push_back({event->second, static_cast<uint32_t>(*test)});
    // A comma at the very end leaves text empty and would end the loop unnoticed, so "esc@1," is
    // refused here.
    if (comma != std::string_view::npos && text.empty()) Refuse(row, whole);
  }
  // Relies on the host's row standing above this one in the table; read the other way round,
  // s.host would still hold its default.
  if (s.host == HostKind::kHeadless) CheckHeadlessHolds(keys);
  s.keys = std::move(keys);
}

// A file or folder: any name but none.
template <std::string Settings::*Field>
void ReadPath(const SettingRow& row, std::string_view value, Settings& s) {
  // One template serves several rows, each naming its field as the template argument. Whether the
  // file or folder exists is not looked at here.
  if (value.empty()) RefuseEmpty(row);
  s.*Field = value;
}

void ReadRecord(const SettingRow& row, std::string_view value, Settings& s) {
  // The extension alone decides the format. It is kept beside the name because KeyFormat falls
  // back on it when no key format is given.
  const auto format = RecordFormatOf(value);
  if (!format) Refuse(row, value);
  s.record = value;
  s.recordFormat = *format;
}

void ReadHeap(const SettingRow& row, std::string_view value, Settings& s) {
  s.heap = Number(row, value);
}

void ReadSize(const SettingRow& row, std::string_view value, Settings& s) {
  // Split at the first 'x'. The width's lower limit is the screen's width and the height's is the
  // screen's height, so the row's low, a single number, is not used for either.
  const auto x = value.find('x');
  const auto width = x == std::string_view::npos
                         ? std::nullopt
                         : ParseNumber(value.substr(0, x), kScreenSize.width, row.high);
  // A missing 'x' or a bad width leaves height empty too, so the one test below covers every
  // failure: "640", "640x" and "x480" are all refused.
  const auto height =
      width ? ParseNumber(value.substr(x + 1), kScreenSize.height, row.high) : std::nullopt;
  if (!height) Refuse(row, value);
  s.size = FrameSize{static_cast<int>(*width), static_cast<int>(*height)};
}

void ReadQuality(const SettingRow& row, std::string_view value, Settings& s) {
  s.quality = static_cast<int>(Number(row, value));
}

// Seconds of machine time, written S (qel's --seconds) or Ss (QEL_LENGTH): whole seconds and
// up to six decimals, read by hand, since not every C++ library reads doubles.
std::optional<uint32_t> Seconds(std::string_view text, std::optional<int> fps) {
  // With "2.05" the whole is 2, the decimals are "05" and part is 5, and 5 / 10^2 added to 2 gives
  // 2.05. The count of decimals, not their value, sets the divisor, so leading zeros keep their
  // weight.
  const auto dot = text.find('.');
  const std::string_view decimals = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  const auto whole = ParseNumber(text.substr(0, dot), 0, 1000000);
  const auto part =
      decimals.empty() ? std::optional<uint64_t>(0) : ParseNumber(decimals, 0, 999999);
  // Refuses "2." for its bare dot and ".5" for its missing whole part; both need a digit on each
  // side of the dot.
  if (!whole || !part || decimals.size() > 6 ||
      (dot != std::string_view::npos && decimals.empty())) {
    return std::nullopt;
  }
  const double seconds =
      static_cast<double>(*whole) + static_cast<double>(*part) / std::pow(10.0, decimals.size());
  // The lower limit needs its own test, since "0" and "0.001" are well formed. The upper one still
  // catches "1000000.5", whose whole part passed.
  if (seconds < 0.01 || seconds > 1e6) return std::nullopt;
  return TestsIn(seconds, fps);
}

// N keyboard tests, or S seconds of machine time written "Ss" (2s, 2.5s); QEL_FPS is read
// before.
void ReadLength(const SettingRow& row, std::string_view value, Settings& s) {
  // The empty test must come first, because back() on an empty view is undefined. An empty value
  // then goes to Number, which refuses it.
  if (value.empty() || value.back() != 's') {
    s.length = static_cast<uint32_t>(Number(row, value));
    return;
  }
  // The closing 's' is taken off, so "2.5s" is read as "2.5"; at 70 frames a second that is 175
  // keyboard tests. Seconds counts by s.fps, so the row for the pace must stand above this one.
  s.length = Seconds(value.substr(0, value.size() - 1), s.fps);
  if (!s.length) Refuse(row, value);
}

void ReadLengthInSeconds(const SettingRow& row, std::string_view value, Settings& s) {
  // Fills the same field as ReadLength but takes the number bare, so a value ending in 's' is
  // refused here. The row's low and high are not consulted; the limits are those in Seconds.
  s.length = Seconds(value, s.fps);
  if (!s.length) Refuse(row, value);
}

void ReadTo(const SettingRow& row, std::string_view value, Settings& s) {
  // Also fills the run's length, in keyboard tests only; the form in seconds is not taken.
  s.length = static_cast<uint32_t>(Number(row, value));
}

// A keyboard test to go to unseen, no later than the run's end (read before); "at" for a refusal.
uint32_t TestWithinLength(const SettingRow& row, std::string_view value, const Settings& s) {
  const auto test = static_cast<uint32_t>(Number(row, value));
  // A test equal to the length is allowed. With no length given only the row's own limits hold.
  // The rows for the length must stand above those for from and at, or this comparison would be
  // skipped.
  if (s.length && test > *s.length) {
    throw SettingError(row.id, "expected a keyboard test no later than the run's end at " +
                                   std::to_string(*s.length) + ", got " + Quoted(value));
  }
  return test;
}

void ReadFrom(const SettingRow& row, std::string_view value, Settings& s) {
  // ReadAt compares against this value, so this row must come before the one for at.
  s.from = TestWithinLength(row, value, s);
}

// Held where a headless run has nothing to press a key, it must be resumed by the script.
void ReadAt(const SettingRow& row, std::string_view value, Settings& s) {
  const uint32_t at = TestWithinLength(row, value, s);
  // Holding at the very test where the run starts being shown is allowed; only an earlier one is
  // refused. The message is a lambda because it names another setting, and that name differs by
  // audience: QEL_FROM, or --from on the command line.
  if (s.from && at < *s.from) {
    throw SettingError(row.id, [&](Audience a) {
      return "expected a keyboard test from " + std::string(NameOf(SettingId::kFrom, a)) + " (" +
             std::to_string(*s.from) + ") on, got " + Quoted(value);
    });
  }
  // The resume must stand at the same test as the hold, as in CheckHeadlessHolds. It is looked up
  // in the keys already stored, so the keys' row has to be read before this one.
  const bool resumed = std::any_of(s.keys.begin(), s.keys.end(), [at](const ScriptedKey& k) {
    return k.kind == ScriptedKey::Kind::kResume && k.test == at;
  });
  // In a window or a terminal a key can end the hold, so the missing resume matters only to a
  // headless run.
  if (s.host == HostKind::kHeadless && !resumed) {
    throw SettingError(row.id, [&](Audience a) {
      const std::string n = std::to_string(at);
      return "it would hold a headless run at " + n + " for ever, since nothing can press a key " +
             "there; add resume@" + n + " to " + std::string(NameOf(SettingId::kKeys, a));
    });
  }
  s.at = at;
}

void ReadTerminalImage(const SettingRow& row, std::string_view value, Settings& s) {
  // Must keep the order of kImageChoices, since the place found there is the index here. A kind
  // added to one needs its twin at the same place in the other.
  constexpr TerminalImage kImages[] = {TerminalImage::kKitty, TerminalImage::kSixel,
                                       TerminalImage::kIterm, TerminalImage::kCells,
                                       TerminalImage::kAuto};
  s.terminalImage = kImages[Choice(row, value)];
}

// The keys are read before: a save scripted with none kept would save nothing, unseen.
void ReadLastSeconds(const SettingRow& row, std::string_view value, Settings& s) {
  s.lastSeconds = static_cast<int>(Number(row, value));
  for (const ScriptedKey& key : s.keys) {
    // Only 0 seconds together with a scripted save is refused; any other pair passes. The check
    // runs only when this setting is given, so the default is not tested against the keys.
    if (key.kind != ScriptedKey::Kind::kSave || s.lastSeconds > 0) continue;
    throw SettingError(row.id, [&](Audience a) {
      return "0 keeps nothing for " +
             Given(SettingId::kKeys, a, "save@" + std::to_string(key.test)) +
             " to save; keep 1 to " + std::to_string(kMostLastSeconds) + " seconds";
    });
  }
}

void ReadOsd(const SettingRow& row, std::string_view value, Settings& s) {
  // The choices are on, off, 1, 0, so the even places mean yes: "1" is at place 2 and gives true,
  // "0" at place 3 gives false.
  s.osd = Choice(row, value) % 2 == 0;  // on or 1
}

void ReadFullscreen(const SettingRow& row, std::string_view value, Settings& s) {
  s.fullscreen = Choice(row, value) % 2 == 0;  // on or 1
}

void ReadWindowState(const SettingRow& row, std::string_view value, Settings& s) {
  // Only the range is checked here, from 3 up, which keeps out the standard input, output and
  // error; whether the descriptor is open is not tested.
  s.windowState = static_cast<int>(Number(row, value));
}

void ReadKeyFormat(const SettingRow& row, std::string_view value, Settings& s) {
  // Since the choices come from kRecordFormats, a name stored here has a row for KeyFormat to
  // find.
  s.keyFormat = row.choices[Choice(row, value)];
}

// An address of the web, to which a link adds its parameters: nothing after its path, and
// nothing that would need escaping in a terminal or a link.
void ReadPage(const SettingRow& row, std::string_view value, Settings& s) {
  const bool web = value.starts_with("http://") || value.starts_with("https://");
  // Without "://" find gives npos, and adding 3 wraps round to 2. That does no harm, since web is
  // false then and the refusal below comes before host is used.
  const size_t host = value.find("://") + 3;
  // Refuses spaces, control characters and every byte outside ASCII, and '?' and '#', since LinkTo
  // puts its own '?' straight after the address.
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && c != '?' && c != '#' && c != '"' && c != '\\';
  });
  if (!web || !plain || host >= value.size() || value[host] == '/') Refuse(row, value);
  s.page = value;
}

void ReadPrintLink(const SettingRow& row, std::string_view value, Settings& s) {
  // Read like the on-screen display's switch, by an even place among the choices.
  s.printLink = Choice(row, value) % 2 == 0;  // on or 1
}

void ReadAudience(const SettingRow& row, std::string_view value, Settings& s) {
  // Only two audiences can be chosen this way; the page's has no word in kAudienceChoices.
  s.audience = Choice(row, value) == 0 ? Audience::kEnvironment : Audience::kCommand;
}

// Gives any numeric field as one type, so that the table can hold a plain function for each row.
// Field is a pointer to the member, fixed at compile time.
template <auto Field>
std::optional<uint64_t> NumberOf(const Settings& s) {
  const auto& value = s.*Field;
  // Plain integers and optionals need separate branches, since an integer cannot be dereferenced;
  // if constexpr drops the branch that would not compile. A plain integer always yields a number,
  // an optional only when it is set.
  if constexpr (std::is_integral_v<std::decay_t<decltype(value)>>) {
    return static_cast<uint64_t>(value);
  } else {
    if (!value) return std::nullopt;
    return static_cast<uint64_t>(*value);
  }
}

std::optional<uint64_t> FirstKeyTest(const Settings& s) {
  // min_element gives the end of an empty list, which must not be dereferenced. The keys keep the
  // order they were written in, so the earliest is searched for: "key@20,esc@1" gives 1.
  if (s.keys.empty()) return std::nullopt;
  return std::min_element(s.keys.begin(), s.keys.end(),
                          [](const auto& a, const auto& b) { return a.test < b.test; })
      ->test;
}

std::optional<uint64_t> LargerSide(const Settings& s) {
  if (!s.size) return std::nullopt;
  // One number stands for both sides: 1280x960 gives 1280, and a limit that holds for it holds for
  // the smaller side too.
  return static_cast<uint64_t>(std::max(s.size->width, s.size->height));
}

// What the help and a refusal say of a recording, from the formats' list.
const std::string kRecordMeaning =
    "the frames recorded into FILE: " + Extensions(AnyFormat, ", or ", true) +
    "; with several effects FILE-EFFECT.ext each";
// This string and the one above must stay above kTable: objects of one file are initialised from
// top to bottom, and the table's rows take their words from these two.
const std::string kRecordAccepts = "a file name ending in " + Extensions(AnyFormat, " or ");

// The places are written out by hand, so a host added to kHostNames must be added here as well
// before it can be chosen.
constexpr std::string_view kHostChoices[] = {kHostNames[0].name, kHostNames[1].name,
                                             kHostNames[2].name};
// ReadTerminalImage keeps a list of its own in this same order.
constexpr std::string_view kImageChoices[] = {"kitty", "sixel", "iterm", "cells", "auto"};
// ReadAudience takes place 0 as the environment, and AudienceEntry picks a place by the audience,
// so these two must not be swapped.
constexpr std::string_view kAudienceChoices[] = {"variables", "options"};
// The order carries the meaning: the readers of switches take the even places as on. A new word
// for on must land on an even place and one for off on an odd one.
constexpr std::string_view kOnOffChoices[] = {"on", "off", "1", "0"};
// Any format a recording can be, by its extension.
constexpr auto kKeyFormatChoices = [] {
  // Sized and filled from kRecordFormats at compile time, so a format added there becomes a choice
  // here by itself. Only the help text of the key format names them by hand.
  std::array<std::string_view, kRecordFormats.size()> names{};
  for (size_t i = 0; i < names.size(); ++i) names[i] = kRecordFormats[i].extension;
  return names;
}();

// clang-format off
const SettingRow kTable[] = {
    {.id = SettingId::kHost, .variable = "QEL_HOST", .option = "--host", .parameter = "",
     .value = "HOST", .meaning = "window, terminal or headless",
     .byDefault = "a window when a display can be opened, else the terminal",
     .accepts = "", .choices = kHostChoices, .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadHost, .number = nullptr},
    {.id = SettingId::kFps, .variable = "QEL_FPS", .option = "--fps", .parameter = "fps",
     .value = "N", .meaning = "frames (keyboard tests) a second, 0 to 1000; 0 runs unpaced",
     .byDefault = "70, headless 0",
     .accepts = "frames per second from 0 (unpaced) to 1000", .choices = {},
     .low = 0, .high = 1000, .path = false, .suffix = "",
     .read = ReadFps, .number = NumberOf<&Settings::fps>},
    {.id = SettingId::kSeed, .variable = "QEL_SEED", .option = "--seed", .parameter = "seed",
     .value = "N", .meaning = "a fixed seed for the random source, for a run that repeats",
     .byDefault = "",
     .accepts = "a whole number from 0 to 18446744073709551615", .choices = {},
     .low = 0, .high = UINT64_MAX, .path = false, .suffix = "",
     .read = ReadSeed, .number = NumberOf<&Settings::seed>},
    {.id = SettingId::kKeys, .variable = "QEL_KEYS", .option = "--keys", .parameter = "keys",
     .value = "EVENT@N,...",
     .meaning = "scripted keys: EVENT esc, key or break before keyboard test N, as in esc@700; "
                "pause holds the run at N, resume lets a run held at N go on, save saves the "
                "last seconds shown up to N as Ctrl+F12 does",
     .byDefault = "",
     .accepts = "a comma list of EVENT@N, EVENT one of esc, key, break, pause, resume, save and "
                "N a keyboard test from 1 (as in esc@1,key@20)",
     .choices = {}, .low = 1, .high = UINT32_MAX, .path = false, .suffix = "",
     .read = ReadKeys, .number = FirstKeyTest},
    {.id = SettingId::kCapture, .variable = "QEL_CAPTURE", .option = "--capture", .parameter = "",
     .value = "DIR", .meaning = "every frame written into DIR as an indexed PNG, 000001.png, ...",
     .byDefault = "", .accepts = "a directory", .choices = {}, .low = 0, .high = 0,
     .path = true, .suffix = "", .read = ReadPath<&Settings::capture>, .number = nullptr},
    {.id = SettingId::kRecord, .variable = "QEL_RECORD", .option = "--record", .parameter = "",
     .value = "FILE", .meaning = kRecordMeaning, .byDefault = "", .accepts = kRecordAccepts,
     .choices = {}, .low = 0, .high = 0, .path = true, .suffix = "", .read = ReadRecord,
     .number = nullptr},
    {.id = SettingId::kShots, .variable = "QEL_SHOTS", .option = "--shots", .parameter = "",
     .value = "DIR",
     .meaning = "the folder for screenshots (F12), recordings (Shift+F12) and the last seconds "
                "saved (Ctrl+F12)",
     .byDefault = "", .accepts = "a folder", .choices = {}, .low = 0, .high = 0,
     .path = true, .suffix = "", .read = ReadPath<&Settings::shots>, .number = nullptr},
    {.id = SettingId::kText, .variable = "QEL_TEXT", .option = "--text", .parameter = "",
     .value = "FILE", .meaning = "the 80x25 text screen written into FILE at exit",
     .byDefault = "", .accepts = "a file name", .choices = {}, .low = 0, .high = 0,
     .path = true, .suffix = "", .read = ReadPath<&Settings::text>, .number = nullptr},
    {.id = SettingId::kHeap, .variable = "QEL_HEAP", .option = "--heap", .parameter = "heap",
     .value = "BYTES", .meaning = "the heap size; an allocation beyond it is the error stop 203",
     .byDefault = "", .accepts = "the heap size in bytes, 0 to 4294967295", .choices = {},
     .low = 0, .high = UINT32_MAX, .path = false, .suffix = "",
     .read = ReadHeap, .number = NumberOf<&Settings::heap>},
    {.id = SettingId::kSize, .variable = "QEL_SIZE", .option = "--size", .parameter = "size",
     .value = "WxH",
     .meaning = "the size of GIFs, WebPs, PNGs, MP4s and screenshots, the pixels scaled whole",
     .byDefault = "640x480, the MP4 1280x960; 320x200 the exact pixels",
     .accepts = "WIDTHxHEIGHT, 320x200 (the exact pixels) to 4096x4096 (as 640x480)",
     .choices = {}, .low = kScreenSize.width, .high = kMaxSide, .path = false, .suffix = "",
     .read = ReadSize, .number = LargerSide},
    {.id = SettingId::kQuality, .variable = "QEL_QUALITY", .option = "--quality", .parameter = "",
     .value = "Q", .meaning = "the MP4's fidelity, 0 (smallest) to 100", .byDefault = "40",
     .accepts = "0 (the smallest MP4) to 100 (the truest)", .choices = {},
     .low = 0, .high = 100, .path = false, .suffix = "",
     .read = ReadQuality, .number = NumberOf<&Settings::quality>},
    {.id = SettingId::kLength, .variable = "QEL_LENGTH", .option = "--frames", .parameter = "",
     .value = "N",
     .meaning = "the run ends after N keyboard tests, as the effect's own key ends it (Esc for "
                "flat and zoom, so the credits still come)",
     .byDefault = "",
     .accepts = "keyboard tests from 1 (as 700), or seconds of machine time from 0.01 to "
                "1000000 ending in s (as 10s or 2.5s)",
     .choices = {}, .low = 1, .high = UINT32_MAX - 1, .path = false, .suffix = "",
     .read = ReadLength, .number = NumberOf<&Settings::length>},
    {.id = SettingId::kLengthInSeconds, .variable = "QEL_LENGTH", .option = "--seconds",
     .parameter = "", .value = "S",
     .meaning = "the same after S seconds of machine time (2.5: 175 keyboard tests at 70 a "
                "second)",
     .byDefault = "",
     .accepts = "seconds of machine time from 0.01 to 1000000, as 10 or 2.5", .choices = {},
     .low = 1, .high = UINT32_MAX - 1, .path = false, .suffix = "s",
     .read = ReadLengthInSeconds, .number = NumberOf<&Settings::length>},
    {.id = SettingId::kTo, .variable = "QEL_LENGTH", .option = "--to", .parameter = "",
     .value = "N",
     .meaning = "the same: the run ends after keyboard test N; with --from, the frames from one "
                "to the other",
     .byDefault = "",
     .accepts = "a keyboard test from 1 (as 700)", .choices = {},
     .low = 1, .high = UINT32_MAX - 1, .path = false, .suffix = "",
     .read = ReadTo, .number = NumberOf<&Settings::length>},
    {.id = SettingId::kFrom, .variable = "QEL_FROM", .option = "--from", .parameter = "",
     .value = "N",
     .meaning = "the run goes unseen (unpaced, undrawn, unrecorded) to keyboard test N, with its "
                "seed and keys, and is shown, captured and recorded from there",
     .byDefault = "",
     .accepts = "a keyboard test from 1 (as 300)", .choices = {},
     .low = 1, .high = UINT32_MAX - 1, .path = false, .suffix = "",
     .read = ReadFrom, .number = NumberOf<&Settings::from>},
    {.id = SettingId::kAt, .variable = "QEL_AT", .option = "--at", .parameter = "",
     .value = "N",
     .meaning = "the run opens held at keyboard test N, got to unseen as --from does; ',' "
                "then steps back",
     .byDefault = "",
     .accepts = "a keyboard test from 1 (as 5000)", .choices = {},
     .low = 1, .high = UINT32_MAX - 1, .path = false, .suffix = "",
     .read = ReadAt, .number = NumberOf<&Settings::at>},
    {.id = SettingId::kTerminalImage, .variable = "QEL_TERMINAL_IMAGE",
     .option = "--terminal-image", .parameter = "", .value = "KIND",
     .meaning = "how the terminal host draws: kitty, sixel, iterm (exact pixels), cells (half "
                "blocks) or auto",
     .byDefault = "asks the terminal", .accepts = "", .choices = kImageChoices,
     .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadTerminalImage, .number = nullptr},
    {.id = SettingId::kLastSeconds, .variable = "QEL_LAST", .option = "--last",
     .parameter = "last", .value = "S",
     .meaning = "the seconds of what was shown kept in memory, for Ctrl+F12 (or save@N) to save: "
                "each frame packed, 10 s of these effects take 1 to 4 MB (a frame is 64,768 bytes "
                "as it is: 45 MB); 0 keeps none",
     .byDefault = "10", .accepts = "the seconds to keep, 0 (none) to 60", .choices = {},
     .low = 0, .high = kMostLastSeconds, .path = false, .suffix = "",
     .read = ReadLastSeconds, .number = NumberOf<&Settings::lastSeconds>},
    {.id = SettingId::kOsd, .variable = "QEL_OSD", .option = "--osd", .parameter = "osd",
     .value = "on|off",
     .meaning = "the run's state shown beside the picture (held at, speed, REC, messages)",
     .byDefault = "on", .accepts = "", .choices = kOnOffChoices,
     .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadOsd, .number = nullptr},
    {.id = SettingId::kFullscreen, .variable = "QEL_FULLSCREEN", .option = "--fullscreen",
     .parameter = "", .value = "on|off",
     .meaning = "the window fills the screen from the start (Alt+Enter leaves it); with several "
                "effects each opens as the one before left the window",
     .byDefault = "off", .accepts = "", .choices = kOnOffChoices,
     .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadFullscreen, .number = nullptr, .flag = true},
    {.id = SettingId::kKeyFormat, .variable = "QEL_KEY_FORMAT", .option = "--key-format",
     .parameter = "format", .value = "FORMAT",
     .meaning = "what a recording started by a key is made as: gif, webp, png (an animated PNG), "
                "mp4 or mkv",
     .byDefault = "the format of --record, else gif", .accepts = "", .choices = kKeyFormatChoices,
     .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadKeyFormat, .number = nullptr},
    {.id = SettingId::kPage, .variable = "QEL_PAGE", .option = "--page", .parameter = "",
     .value = "URL", .meaning = "the address of qel's page, which a link to the run opens",
     .byDefault = "http://127.0.0.1:8070/, where tools/web.sh serves it",
     .accepts = "an address starting with http:// or https://, without ? or #", .choices = {},
     .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadPage, .number = nullptr},
    {.id = SettingId::kPrintLink, .variable = "QEL_PRINT_LINK", .option = "--print-link",
     .parameter = "", .value = "on|off",
     .meaning = "the link that shows this run on the page, printed as it starts",
     .byDefault = "off", .accepts = "", .choices = kOnOffChoices,
     .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadPrintLink, .number = nullptr, .flag = true},
    // qel's own: the effects of one run hand the window on through this open file.
    {.id = SettingId::kWindowState, .variable = "QEL_WINDOW", .option = "", .parameter = "",
     .value = "FD",
     .meaning = "the window's state (fullscreen, size, place) handed from one effect to the next "
                "through the open file of this descriptor",
     .byDefault = "", .accepts = "an open file's descriptor, 3 to 1048575", .choices = {},
     .low = 3, .high = 1048575, .path = false, .suffix = "",
     .read = ReadWindowState, .number = NumberOf<&Settings::windowState>},
    // qel's own: the programs it starts name the settings by qel's options.
    {.id = SettingId::kAudience, .variable = "QEL_NAMES", .option = "", .parameter = "",
     .value = "WORDS", .meaning = "how messages name the settings: variables, or qel's options",
     .byDefault = "variables", .accepts = "", .choices = kAudienceChoices,
     .low = 0, .high = 0, .path = false, .suffix = "",
     .read = ReadAudience, .number = nullptr},
};
// clang-format on

}  // namespace

// A view of the one table, not a copy. Some of its words are built when the program starts, so
// another file's static initialiser may run before they are ready.
std::span<const SettingRow> SettingTable() { return kTable; }

std::string Accepts(const SettingRow& row) {
  // A row's own words win; a row with empty ones is described by its choices, which for a switch
  // reads "on, off, 1 or 0". A row with neither would leave a refusal with nothing after
  // "expected".
  if (!row.accepts.empty()) return std::string(row.accepts);
  return Listed(std::vector<std::string>(row.choices.begin(), row.choices.end()), " or ");
}

const SettingRow& Row(SettingId id) {
  // A plain search, which is enough for a table this short. The reference stays good for the
  // program's whole run, and SettingError keeps its address.
  for (const SettingRow& row : kTable) {
    if (row.id == id) return row;
  }
  return kTable[0];  // every id has its row (settings_test holds it)
}

std::string_view NameOf(SettingId id, Audience audience) {
  const SettingRow& row = Row(id);
  // A setting without an option or a page parameter falls back to its variable. So the window's
  // state, which has neither, is called QEL_WINDOW for every audience, and a message is not left
  // without a name.
  if (audience == Audience::kCommand && !row.option.empty()) return row.option;
  if (audience == Audience::kPage && !row.parameter.empty()) return row.parameter;
  return row.variable;
}

std::string Given(SettingId id, Audience audience, std::string_view value) {
  const std::string name(NameOf(id, audience));
  // The form follows the name that came back, not the audience: "--keys save@5" for an option, but
  // "QEL_KEYS=save@5" for a variable, even when that variable was a fallback for the command line.
  const bool option = name.starts_with("--");
  return name + (option ? " " : "=") + std::string(value);
}

// The words are made for all three audiences right here, while the thrower's locals still exist;
// the lambdas passed in often capture those by reference, so they must not be kept for later.
// what() carries the environment's wording.
SettingError::SettingError(SettingId id, const Words& why)
    : std::runtime_error(std::string(Row(id).variable) + ": " + why(Audience::kEnvironment)),
      setting_(&Row(id)),
      why_{why(Audience::kEnvironment), why(Audience::kCommand), why(Audience::kPage)} {}

// For words that suit every audience. The lambda holds a reference to why, which is enough because
// the constructor it hands over to calls it at once.
SettingError::SettingError(SettingId id, const std::string& why)
    : SettingError(id, [&why](Audience) { return why; }) {}

// For a name given as text rather than a row of the table. Message then shows that name unchanged
// to each audience.
SettingError::SettingError(std::string_view name, const std::string& why)
    : std::runtime_error(std::string(name) + ": " + why), name_(name), why_{why, why, why} {}

std::string SettingError::Message(Audience audience) const {
  // With a row the name is looked up for the audience asked for, so one caught error can be shown
  // as "QEL_FPS: ..." or "--fps: ...".
  const std::string name =
      setting_ != nullptr ? std::string(NameOf(setting_->id, audience)) : name_;
  return name + ": " + Why(audience);
}

Settings ReadSettingsFrom(const SettingSource& source) {
  Settings s;
  // The three length rows share QEL_LENGTH, and the first one given wins. Without this list the
  // environment's "10s", read rightly by the first row, would go on to the row for seconds and be
  // refused for its 's', and "700" would be taken again as 700 seconds.
  std::vector<std::string_view> given;  // the variables a row has set
  for (const SettingRow& row : kTable) {
    if (std::find(given.begin(), given.end(), row.variable) != given.end()) continue;
    // A row that is not given leaves the default alone. The first bad value throws out of the
    // loop, so one mistake is reported at a time, in the table's order.
    if (const std::optional<std::string_view> value = source(row)) {
      row.read(row, *value, s);
      given.push_back(row.variable);
    }
  }
  return s;
}

Settings ReadSettings(const Environment& env) {
  return ReadSettingsFrom([&](const SettingRow& row) -> std::optional<std::string_view> {
    // The name is copied into a string to get the closing null that a C string needs; the copy
    // lasts until the call is over.
    const char* value = env(std::string(row.variable).c_str());
    // Only an unset variable counts as not given. One set to nothing is passed on as an empty
    // value, and the row's reader refuses it.
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  });
}

bool IsSettingEntry(std::string_view entry) {
  // An entry has the form NAME=value, and one without '=' is taken whole. Names are compared in
  // full, so "QEL_FPSX=1" does not pass for QEL_FPS.
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::any_of(std::begin(kTable), std::end(kTable),
                     [&](const SettingRow& row) { return row.variable == name; });
}

std::pair<std::string, std::string> AudienceEntry(Audience audience) {
  const SettingRow& row = Row(SettingId::kAudience);
  // The comparison serves as the index: true is 1 and gives "options", false is 0 and gives
  // "variables". The page's audience therefore also gives "variables".
  return {std::string(row.variable), std::string(row.choices[audience == Audience::kCommand])};
}

// Reads this one setting ahead of the others. Its row is the last in the table, so when an earlier
// setting is refused ReadSettings throws before reaching it, and the caller needs another way to
// learn how to word the message.
Audience AudienceIn(const Environment& env) {
  const SettingRow& row = Row(SettingId::kAudience);
  const char* value = env(std::string(row.variable).c_str());
  // A throwaway value: if the variable is unset or refused, its default audience is what comes
  // back.
  Settings s;
  try {
    if (value != nullptr) row.read(row, value, s);
  } catch (const SettingError&) {
    // Read again with the rest, and refused there in the environment's words.
  }
  return s.audience;
}

// Throws only when all of this holds: the run is headless, no length is set, only Esc ends the
// effect, frames are being recorded or captured, and no esc is scripted. It needs the finished
// settings and the effect, so it cannot be part of a reader. endedBy is compared with the exact
// word used in the effects' table.
void CheckEnds(const Settings& s, std::string_view endedBy) {
  if (s.host != HostKind::kHeadless || s.length || endedBy != "Esc") return;
  // A run that writes no frames is let through, however long it may last.
  if (s.record.empty() && s.capture.empty()) return;
  for (const ScriptedKey& key : s.keys) {
    // The test number does not matter: an esc at any keyboard test brings the run to an end.
    if (key.kind == ScriptedKey::Kind::kEsc) return;
  }
  // When both are set, the recording is the one blamed.
  throw SettingError(s.record.empty() ? SettingId::kCapture : SettingId::kRecord, [](Audience a) {
    // The environment has one variable for the length, so its words add the options in brackets:
    // "QEL_LENGTH (qel run --seconds S or --frames N)". The command line gets "--seconds S or
    // --frames N," with a comma, since another "or" follows.
    const std::string length =
        a == Audience::kEnvironment
            ? std::string(NameOf(SettingId::kLength, a)) + " (qel run " +
                  Given(SettingId::kLengthInSeconds, Audience::kCommand, "S") + " or " +
                  Given(SettingId::kLength, Audience::kCommand, "N") + ")"
            : Given(SettingId::kLengthInSeconds, a, "S") + " or " +
                  Given(SettingId::kLength, a, "N") + ",";
    return "a headless run of an effect that only Esc ends would never end; "
           "give it a length with " +
           length + " or " + Given(SettingId::kKeys, a, "esc@N");
  });
}

uint32_t TestsIn(double seconds, std::optional<int> fps) {
  // A pace that is missing or 0 gives no rate to count by, so the default one stands in, and an
  // unpaced run still gets a definite length.
  const int rate = fps.value_or(0) > 0 ? *fps : kDefaultFps;
  // Rounded to the nearest test and never below 1: 2.5 s at 70 gives 175, while 0.01 s at 10 gives
  // 0.1, which rounds to 0 and is raised to 1. The longest the readers allow, 1000000 s at 1000 a
  // second, is 1000000000 tests and still fits.
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(seconds * rate)));
}

std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
  const auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a folder: "runs.d/out" has no extension,
  // while "runs.d/out.gif" has one.
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string extension(path.substr(dot + 1));
  // Lowered so that "OUT.GIF" is known too. The cast to unsigned char is needed because tolower is
  // undefined for a negative char other than EOF.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const RecordFormatRow& row : kRecordFormats) {
    if (row.extension == extension) return row.format;
  }
  return std::nullopt;
}

RecordFormat KeyFormat(const Settings& s) {
  // A format named for the keys comes first, then the format of the recording asked for, then GIF.
  // recordFormat is looked at only when a recording is set, since it means nothing without one.
  for (const RecordFormatRow& row : kRecordFormats) {
    if (row.extension == s.keyFormat) return row.format;
  }
  return s.record.empty() ? RecordFormat::kGif : s.recordFormat;
}

const RecordFormatRow& FormatRow(RecordFormat format) {
  for (const RecordFormatRow& row : kRecordFormats) {
    if (row.format == format) return row;
  }
  // Keeps the reference valid should a format have no row: the first row stands in.
  return kRecordFormats[0];
}

// Lists the formats that which lets through, in the table's order. With notes, a row's note
// follows its extension in brackets, and last is what goes before the final item.
std::string Extensions(bool (*which)(const RecordFormatRow&), std::string_view last, bool notes) {
  std::vector<std::string> items;
  for (const RecordFormatRow& row : kRecordFormats) {
    if (!which(row)) continue;
    items.push_back("." + std::string(row.extension));
    if (notes && !row.note.empty()) items.back() += " (" + std::string(row.note) + ")";
  }
  return Listed(items, last);
}

std::string Listed(std::span<const std::string> items, std::string_view last) {
  std::string listed;
  for (size_t i = 0; i < items.size(); ++i) {
    // Only the final item gets last before it: with " or " three items read "a, b or c", two read
    // "a or b", and one stands alone. An empty list gives an empty string.
    if (i > 0) listed += i + 1 == items.size() ? last : ", ";
    listed += items[i];
  }
  return listed;
}

// Makes text fit to print on a terminal: control bytes become \xNN and whole UTF-8 characters pass
// unchanged. The text need not be valid UTF-8, so each byte is judged by whether it continues a
// character already begun.
std::string Printable(std::string_view text, std::string_view alsoEscaped) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  // Two lower-case hex digits, the high half first: the escape byte 0x1B is shown as \x1b.
  auto escape = [&](unsigned char byte) {
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 15];
  };
  int following = 0;  // the bytes still to come of the UTF-8 character begun
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Bytes 0x80 to 0x9F are control codes on their own but ordinary inside a character: U+00C0 is
    // C3 80, and its 80 must pass. The count of bytes still due tells the two cases apart.
    const bool continues = following > 0 && byte >= 0x80 && byte <= 0xBF;
    // Any byte that does not continue the character drops the count to 0, so a control byte after
    // a broken character is not taken for a part of it.
    following = continues ? following - 1 : 0;
    if (continues) {
      shown += static_cast<char>(byte);
      continue;
    }
    // U+0080 to U+009F, the C1 controls, which xterm acts on in UTF-8 too: both bytes shown.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // Both bytes are used up here, the second by the ++i, so C2 9B comes out as \xc2\x9b. This
      // test must stand before the lead byte is counted below, or the second byte would pass as a
      // continuation.
      escape(byte);
      escape(static_cast<unsigned char>(text[++i]));
      continue;
    }
    // The C0 controls and DEL, and a C1 control byte of its own (as a terminal of an 8-bit
    // character set takes it).
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
      escape(byte);
      continue;
    }
    // The lead byte tells how many bytes follow: 3 from F0, 2 from E0, else 1. Bytes A0 to C1 and
    // F5 to FF begin no character; they are copied but leave the count at 0.
    if (byte >= 0xC2 && byte <= 0xF4) following = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    // These characters get a backslash instead of a hex escape. Control bytes never come this far,
    // so listing one here has no effect.
    if (alsoEscaped.find(static_cast<char>(byte)) != std::string_view::npos) shown += '\\';
    shown += static_cast<char>(byte);
  }
  return shown;
}

// Takes the terminal's name as a C string that may be null. Null and any name but exactly "dumb"
// give false.
bool DumbTerminal(const char* term) { return term != nullptr && std::string_view(term) == "dumb"; }

std::string PrintableLines(std::string_view text) {
  std::string shown;
  // The bound takes in at == text.size(), so the empty piece after a closing newline is visited
  // too, and adds nothing. at always moves past end, so the loop ends.
  for (size_t at = 0; at <= text.size();) {
    // With no newline left, find gives npos and min turns it into the text's end.
    const size_t end = std::min(text.find('\n', at), text.size());
    // Each line is escaped by itself, because Printable would turn the newline into \x0a. A
    // carriage return is not kept and shows as \x0d.
    shown += Printable(text.substr(at, end - at));
    if (end < text.size()) shown += '\n';
    at = end + 1;
  }
  return shown;
}

std::string Quoted(std::string_view value) {
  // Counted in bytes of the value before escaping, so the text shown can be longer: 60 control
  // bytes take 240 characters.
  constexpr size_t kShown = 60;
  // The quote is escaped so that the value's end stays clear, and the backslash so that a typed
  // "\x1b" shows as "\\x1b" and cannot be taken for a real escape byte.
  std::string quoted = "'" + Printable(value.substr(0, kShown), "\\'") + "'";
  // The size is that of the whole value, in bytes, so that a reader can tell how much was cut off.
  if (value.size() > kShown) quoted += "... (" + std::to_string(value.size()) + " characters)";
  return quoted;
}

}  // namespace qel
