// libFuzzer harness for the settings parser: the input is an environment, NAME=VALUE entries
// split by NUL bytes as the kernel hands them over. Whatever it holds, reading it gives
// settings within their ranges or a SettingError naming one of the variables given, never
// another exception or a sanitizer finding.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace {

struct Entry {
  std::string name, value;
};

std::vector<Entry> SplitEnvironment(std::string_view input) {
  std::vector<Entry> entries;
  while (!input.empty()) {
    const size_t end = input.find('\0');
    const std::string_view entry = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    const size_t equals = entry.find('=');
    if (equals == std::string_view::npos) continue;  // not a variable
    entries.push_back(
        {std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))});
  }
  return entries;
}

void CheckRanges(const qel::Settings& s) {
  if (s.fps && (*s.fps < 0 || *s.fps > 1000)) std::abort();
  if (s.heap && *s.heap > UINT32_MAX) std::abort();
  for (const qel::ScriptedKey& key : s.keys) {
    if (key.test == 0) std::abort();
  }
  if (s.length && (*s.length == 0 || *s.length == UINT32_MAX)) std::abort();
  if (s.size && (s.size->width < 320 || s.size->width > qel::kMaxSide || s.size->height < 200 ||
                 s.size->height > qel::kMaxSide)) {
    std::abort();
  }
  if (s.quality < 0 || s.quality > 100) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Entry> entries =
      SplitEnvironment(std::string_view(reinterpret_cast<const char*>(data), size));
  // As getenv: the first entry of a name counts.
  auto lookup = [&](const char* name) -> const char* {
    for (const Entry& e : entries) {
      if (e.name == name) return e.value.c_str();
    }
    return nullptr;
  };
  try {
    CheckRanges(qel::ReadSettings(lookup));
  } catch (const qel::SettingError& e) {
    const std::string_view message = e.what();
    const size_t colon = message.find(':');
    if (colon == std::string_view::npos) std::abort();
    if (lookup(std::string(message.substr(0, colon)).c_str()) == nullptr) std::abort();
  }
  return 0;
}
