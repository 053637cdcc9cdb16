/*
 * Finds the spelling under which a folder holds a name, and reads the current folder's path.
 * MatchName scans the folder, comparing through SameNameIgnoringCase, and falls back to the name
 * it was given, so it reports no failure itself: a caller learns of a missing file on opening the
 * result.
 */
#include "machine/file_names.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace qel {

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

std::string MatchName(const std::string& folder, std::string_view name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::string(name);
  std::vector<std::string> matches;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (candidate == name) {
      ::closedir(dir);
      return std::string(name);
    }
    if (SameNameIgnoringCase(candidate, name)) matches.emplace_back(candidate);
  }
  ::closedir(dir);
  if (matches.empty()) return std::string(name);
  // Directory order is arbitrary, so the smallest in byte order is taken: readme finds README
  // before ReadMe.
  return *std::min_element(matches.begin(), matches.end());
}

std::string CurrentFolder() {
  std::string folder(4096, '\0');
  while (::getcwd(folder.data(), folder.size()) == nullptr) {
    if (errno != ERANGE) return "";  // removed, or not ours to know
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

}  // namespace qel
