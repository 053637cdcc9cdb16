// libFuzzer harness for the settings parser: the input is an environment, NAME=VALUE entries
// split by NUL bytes as the kernel hands them over. Whatever it holds, reading it gives
// settings within the ranges the settings table gives them, or a SettingError about a row
// whose variable was given, never another exception or a sanitizer finding.
#include <cstdlib>
#include <optional>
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

// Every number read within its row's range, and a size within the screen's and the largest.
void CheckRanges(const qel::Settings& s) {
  for (const qel::SettingRow& row : qel::SettingTable()) {
    if (row.number == nullptr) continue;
    const std::optional<uint64_t> number = row.number(s);
    if (number && (*number < row.low || *number > row.high)) std::abort();
  }
  if (s.size &&
      (s.size->width < qel::kScreenSize.width || s.size->height < qel::kScreenSize.height)) {
    std::abort();
  }
  if (!s.record.empty() && qel::RecordFormatOf(s.record) != s.recordFormat) std::abort();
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
    // About a row of the table whose variable was given, named so in the message.
    const qel::SettingRow* row = e.setting();
    if (row == nullptr || lookup(std::string(row->variable).c_str()) == nullptr) std::abort();
    if (!std::string_view(e.what()).starts_with(std::string(row->variable) + ": ")) std::abort();
  }
  return 0;
}
