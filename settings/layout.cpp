/*
 * Finds where the programs and the data files stand, starting from the running executable's
 * folder. The folder is matched against the install's bin and program folders to get a prefix, and
 * an install is believed only when its program folder exists under that prefix. Anything else
 * counts as a build tree, where one folder serves for both.
 */
#include "settings/layout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string_view>

// The install's folders relative to its prefix, as the build was configured.
#ifndef QEL_INSTALL_BINDIR
#define QEL_INSTALL_BINDIR "bin"
#endif
#ifndef QEL_INSTALL_LIBEXECDIR
#define QEL_INSTALL_LIBEXECDIR "libexec"
#endif
#ifndef QEL_INSTALL_DATADIR
#define QEL_INSTALL_DATADIR "share"
#endif

namespace qel {
namespace {

// The prefix under which `folder` stands as `relative` ("/usr" for "/usr/libexec/qel" and
// "libexec/qel"), or nothing when it does not end so.
std::optional<std::string> PrefixOf(std::string_view folder, std::string_view relative) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  // The ending alone is not enough: "/usr/sbin" ends in "bin" too, but leaves "/usr/s", which the
  // slash test below refuses.
  if (folder.size() <= relative.size() || !folder.ends_with(relative)) return std::nullopt;
  folder.remove_suffix(relative.size());
  if (folder.back() != '/') return std::nullopt;
  if (folder.size() > 1) folder.remove_suffix(1);
  return std::string(folder);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink cuts a long path without telling, so a full buffer counts as a failure.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  path.resize(static_cast<size_t>(n));
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Layout LayoutOf(const std::string& folder) {
  const std::string programs = std::string(QEL_INSTALL_LIBEXECDIR) + "/qel";
  std::optional<std::string> prefix = PrefixOf(folder, QEL_INSTALL_BINDIR);
  if (!prefix) prefix = PrefixOf(folder, programs);
  if (prefix) {
    // Emptied so that "/bin" leads to "/libexec/qel", with one slash in front.
    const std::string root = *prefix == "/" ? "" : *prefix;
    if (IsFolder(root + "/" + programs)) {
      return {root + "/" + programs, root + "/" + QEL_INSTALL_DATADIR + "/qel"};
    }
  }
  return {folder, folder};
}

}  // namespace qel
