// Where qel's parts stand. In a build tree they stand together in one folder (build/bin):
// qel, the four programs, qel_data and the data files. Installed, they spread over a prefix:
// qel in bin/, the programs and qel_data in libexec/qel/, the data files in share/qel/.
#pragma once

#include <string>

namespace qel {

struct Layout {
  std::string programs;  // the four programs and qel_data
  std::string data;      // the data files the build or the install put there
};

// The folder of the running executable, or empty when it cannot be told.
std::string ExecutableFolder();

// The layout that an executable in `folder` belongs to: an install when `folder` is its bin/
// or its libexec/qel/ and the install's program folder is there, else a build tree.
Layout LayoutOf(const std::string& folder);

}  // namespace qel
