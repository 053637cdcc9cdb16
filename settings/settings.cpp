#include "settings/settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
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
      "QEL_KEYS: expected a comma list of EVENT@N, EVENT one of esc, key, break and N a "
      "keyboard test from 1 (as in esc@1,key@20), got " + Quoted(text);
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
    } else {
      throw SettingError(accepted);
    }
    keys.push_back(key);
    if (comma != std::string_view::npos && text.empty()) throw SettingError(accepted);
  }
  return keys;
}

}  // namespace

std::optional<RecordFormat> RecordFormatOf(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "gif") return RecordFormat::kGif;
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
      throw SettingError("QEL_RECORD: expected a file name ending in .gif, .mp4 or .mkv, got " +
                         Quoted(*v));
    }
    s.record = *v;
  }
  if (auto v = get("QEL_SHOTS")) {
    if (v->empty()) throw SettingError("QEL_SHOTS: expected a folder, got an empty value");
    s.shots = *v;
  }
  if (auto v = get("QEL_TERMINAL_IMAGE")) {
    constexpr std::pair<std::string_view, TerminalImage> kImages[] = {
        {"auto", TerminalImage::kAuto},   {"kitty", TerminalImage::kKitty},
        {"sixel", TerminalImage::kSixel}, {"iterm", TerminalImage::kIterm},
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
