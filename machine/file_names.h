// This computer's file names as the machine and qel meet them: matched without regard to
// case, as DOS did, and the current folder.
#pragma once

#include <string>
#include <string_view>

namespace qel {

// Equal but for the case of the letters A to Z.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// The entry of `folder` ("" for the current one) that `name` stands for: the exact spelling
// when it is there, else the first name in sorted order that differs only in case, else
// `name` itself (so a folder that cannot be listed still opens an exact name).
std::string MatchName(const std::string& folder, std::string_view name);
// The current folder, or empty when it cannot be told (it was removed, say).
std::string CurrentFolder();

}  // namespace qel
