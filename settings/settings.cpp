#include "settings/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

namespace qel {
namespace {

// A whole decimal number with nothing around it, within [low, high].
std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t low, uint64_t high) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::vector<ScriptedKey> ParseKeys(std::string_view text) {
  const std::string accepted =
      "QEL_KEYS: expected a comma list of EVENT@N, EVENT one of esc, key, break, pause, "
      "resume and N a keyboard test from 1 (as in esc@1,key@20), got " +
      Quoted(text);
  std::vector<ScriptedKey> keys;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const auto at = item.find('@');
    if (at == std::string_view::npos) throw SettingError(accepted);
    const std::string_view event = item.substr(0, at);
    const auto test = ParseNumber(item.substr(at + 1), 1, UINT32_MAX);
    if (!test) throw SettingError(accepted);
    ScriptedKey key{ScriptedKey::Kind::kEsc, static_cast<uint32_t>(*test)};
    if (event == "esc") {
      key.kind = ScriptedKey::Kind::kEsc;
    } else if (event == "key") {
      key.kind = ScriptedKey::Kind::kKey;
    } else if (event == "break") {
      key.kind = ScriptedKey::Kind::kBreak;
    } else if (event == "pause") {
      key.kind = ScriptedKey::Kind::kPause;
    } else if (event == "resume") {
      key.kind = ScriptedKey::Kind::kResume;
    } else {
      throw SettingError(accepted);
    }
    keys.push_back(key);
    if (comma != std::string_view::npos && text.empty()) throw SettingError(accepted);
  }
  return keys;
}

// Nothing can press a key in a headless run: a pause there must be resumed by the script, at
// the test it holds, or the run would wait for ever.
void CheckHeadlessHolds(const std::vector<ScriptedKey>& keys) {
  for (const ScriptedKey& pause : keys) {
    if (pause.kind != ScriptedKey::Kind::kPause) continue;
    const bool resumed = std::any_of(keys.begin(), keys.end(), [&](const ScriptedKey& k) {
      return k.kind == ScriptedKey::Kind::kResume && k.test == pause.test;
    });
    if (resumed) continue;
    const std::string at = std::to_string(pause.test);
    throw SettingError("QEL_KEYS: pause@" + at + " would hold a headless run for ever, since " +
                       "nothing can press a key there; add resume@" + at);
  }
}

// QEL_LENGTH: N keyboard tests, or S seconds of machine time written "Ss" (2s, 2.5s).
uint32_t ParseLength(std::string_view text, std::optional<int> fps) {
  const std::string accepted =
      "QEL_LENGTH: expected keyboard tests from 1 (as 700), or seconds of machine time from "
      "0.01 to 1000000 ending in s (as 10s or 2.5s), got " +
      Quoted(text);
  if (text.empty() || text.back() != 's') {
    const auto tests = ParseNumber(text, 1, UINT32_MAX - 1);
    if (!tests) throw SettingError(accepted);
    return static_cast<uint32_t>(*tests);
  }
  // Whole seconds and up to six decimals, read by hand: not every C++ library reads doubles.
  text.remove_suffix(1);
  const auto dot = text.find('.');
  const std::string_view decimals = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  const auto whole = ParseNumber(text.substr(0, dot), 0, 1000000);
  const auto part =
      decimals.empty() ? std::optional<uint64_t>(0) : ParseNumber(decimals, 0, 999999);
  if (!whole || !part || decimals.size() > 6 ||
      (dot != std::string_view::npos && decimals.empty())) {
    throw SettingError(accepted);
  }
  const double seconds =
      static_cast<double>(*whole) + static_cast<double>(*part) / std::pow(10.0, decimals.size());
  if (seconds < 0.01 || seconds > 1e6) throw SettingError(accepted);
  return TestsIn(seconds, fps);
}

}  // namespace

uint32_t TestsIn(double seconds, std::optional<int> fps) {
  const int rate = fps.value_or(0) > 0 ? *fps : kDefaultFps;
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(seconds * rate)));
}

std::string NeverEnds(const Settings& s, std::string_view endedBy) {
  if (s.host != HostKind::kHeadless || s.length || endedBy != "Esc") return "";
  if (s.record.empty() && s.capture.empty()) return "";
  for (const ScriptedKey& key : s.keys) {
    if (key.kind == ScriptedKey::Kind::kEsc) return "";
  }
  return std::string(s.record.empty() ? "QEL_CAPTURE" : "QEL_RECORD") +
         ": a headless run of an effect that only Esc ends would never end; give it a "
         "length with QEL_LENGTH (qel run --seconds S or --frames N) or QEL_KEYS=esc@N";
}

std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "gif") return RecordFormat::kGif;
  if (extension == "webp") return RecordFormat::kWebp;
  if (extension == "mp4") return RecordFormat::kMp4;
  if (extension == "mkv") return RecordFormat::kMkv;
  return std::nullopt;
}

std::string Quoted(std::string_view value) {
  constexpr size_t kShown = 60;
  std::string quoted = "'";
  for (size_t i = 0; i < value.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      quoted += "\\x";
      quoted += kHex[c >> 4];
      quoted += kHex[c & 15];
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += '\'';
  if (value.size() > kShown) quoted += "... (" + std::to_string(value.size()) + " characters)";
  return quoted;
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

Settings ReadSettings(const Environment& env) {
  Settings s;
  auto get = [&](const char* name) -> std::optional<std::string_view> {
    const char* value = env(name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  };
  if (auto v = get("QEL_HOST")) {
    const auto host = std::find_if(kHostNames.begin(), kHostNames.end(),
                                   [&](const HostName& h) { return h.name == *v; });
    if (host == kHostNames.end()) {
      std::string names;
      for (size_t i = 0; i < kHostNames.size(); ++i) {
        names += i == 0 ? "" : i + 1 == kHostNames.size() ? " or " : ", ";
        names += kHostNames[i].name;
      }
      throw SettingError("QEL_HOST: expected " + names + ", got " + Quoted(*v));
    }
    s.host = host->kind;
  }
  if (auto v = get("QEL_FPS")) {
    auto fps = ParseNumber(*v, 0, 1000);
    if (!fps) {
      throw SettingError("QEL_FPS: expected frames per second from 0 (unpaced) to 1000, got " +
                         Quoted(*v));
    }
    s.fps = static_cast<int>(*fps);
  }
  if (auto v = get("QEL_SEED")) {
    s.seed = ParseNumber(*v, 0, UINT64_MAX);
    if (!s.seed) {
      throw SettingError("QEL_SEED: expected a whole number from 0 to 18446744073709551615, got " +
                         Quoted(*v));
    }
  }
  if (auto v = get("QEL_KEYS")) {
    if (v->empty()) {
      throw SettingError("QEL_KEYS: expected a comma list of EVENT@N, got an empty value");
    }
    s.keys = ParseKeys(*v);
  }
  if (s.host == HostKind::kHeadless) CheckHeadlessHolds(s.keys);
  if (auto v = get("QEL_CAPTURE")) {
    if (v->empty()) throw SettingError("QEL_CAPTURE: expected a directory, got an empty value");
    s.capture = *v;
  }
  if (auto v = get("QEL_TEXT")) {
    if (v->empty()) throw SettingError("QEL_TEXT: expected a file name, got an empty value");
    s.text = *v;
  }
  if (auto v = get("QEL_HEAP")) {
    s.heap = ParseNumber(*v, 0, UINT32_MAX);
    if (!s.heap) {
      throw SettingError("QEL_HEAP: expected the heap size in bytes, 0 to 4294967295, got " +
                         Quoted(*v));
    }
  }
  if (auto v = get("QEL_RECORD")) {
    if (!RecordFormatOf(*v)) {
      throw SettingError(
          "QEL_RECORD: expected a file name ending in .gif, .webp, .mp4 or .mkv, got " +
          Quoted(*v));
    }
    s.record = *v;
  }
  if (auto v = get("QEL_SHOTS")) {
    if (v->empty()) throw SettingError("QEL_SHOTS: expected a folder, got an empty value");
    s.shots = *v;
  }
  if (auto v = get("QEL_LENGTH")) s.length = ParseLength(*v, s.fps);
  if (auto v = get("QEL_SIZE")) {
    const auto x = v->find('x');
    const auto width =
        x == std::string_view::npos ? std::nullopt : ParseNumber(v->substr(0, x), 320, kMaxSide);
    const auto height = width ? ParseNumber(v->substr(x + 1), 200, kMaxSide) : std::nullopt;
    if (!height) {
      throw SettingError("QEL_SIZE: expected WIDTHxHEIGHT, 320x200 (the exact pixels) to " +
                         std::to_string(kMaxSide) + "x" + std::to_string(kMaxSide) +
                         " (as 640x480), got " + Quoted(*v));
    }
    s.size = FrameSize{static_cast<int>(*width), static_cast<int>(*height)};
  }
  if (auto v = get("QEL_QUALITY")) {
    const auto quality = ParseNumber(*v, 0, 100);
    if (!quality) {
      throw SettingError("QEL_QUALITY: expected 0 (the smallest MP4) to 100 (the truest), got " +
                         Quoted(*v));
    }
    s.quality = static_cast<int>(*quality);
  }
  if (auto v = get("QEL_TERMINAL_IMAGE")) {
    constexpr std::pair<std::string_view, TerminalImage> kImages[] = {
        {"auto", TerminalImage::kAuto},
        {"kitty", TerminalImage::kKitty},
        {"sixel", TerminalImage::kSixel},
        {"iterm", TerminalImage::kIterm},
        {"cells", TerminalImage::kCells}};
    const auto* found = std::find_if(std::begin(kImages), std::end(kImages),
                                     [&](const auto& image) { return image.first == *v; });
    if (found == std::end(kImages)) {
      throw SettingError("QEL_TERMINAL_IMAGE: expected kitty, sixel, iterm, cells or auto, got " +
                         Quoted(*v));
    }
    s.terminalImage = found->second;
  }
  return s;
}

}  // namespace qel
