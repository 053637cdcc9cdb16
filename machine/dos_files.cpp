// The DOS file services on a POSIX file system. A handle is the file descriptor, kept in a
// table so that only files opened here can be read, moved in or closed. Names are matched
// without regard to case, as DOS did, and nothing but a regular file is ever opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "common/platform.h"
#include "machine/file_names.h"

namespace qel {
namespace {

// DOS error codes, and the critical errors as the run-time library reports them (150 + n).
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kSeekError = 156;
constexpr uint16_t kReadFault = 161;
constexpr uint16_t kGeneralFailure = 162;

std::set<int>& OpenHandles() {
  static std::set<int> handles;
  return handles;
}

bool IsOpen(FileHandle handle) { return OpenHandles().count(handle) != 0; }

uint16_t OpenError(int error) {
  switch (error) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:
    case ENXIO:  // a socket, or a FIFO nobody writes to
    case EWOULDBLOCK:
    case ETXTBSY: return kAccessDenied;
    case EIO: return kReadFault;
    default: return kGeneralFailure;
  }
}

}  // namespace

uint16_t DosOpen(std::string_view name, FileHandle& handle) {
  handle = -1;
  if (name.empty() || name.find('\0') != std::string_view::npos) return kFileNotFound;
  // The folder part, if any, is taken as it stands; only the last part is matched by case.
  const size_t slash = name.find_last_of('/');
  const std::string folder =
      slash == std::string_view::npos ? "" : std::string(name.substr(0, slash + 1));
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (base.empty()) return kAccessDenied;  // "dir/" names a folder, not a file
  if (!folder.empty()) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  }
  const std::string path = folder + MatchName(folder, base);

  // Non-blocking, so that a FIFO or a device under the name cannot hold the open.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return OpenError(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kAccessDenied;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return kGeneralFailure;
  }
  OpenHandles().insert(fd);
  handle = fd;
  return 0;
}

uint16_t DosSeek(FileHandle handle, uint32_t position) {
  if (!IsOpen(handle)) return kInvalidHandle;
  if (::lseek(handle, static_cast<off_t>(position), SEEK_SET) < 0) return kSeekError;
  return 0;
}

uint16_t DosRead(FileHandle handle, void* buffer, uint16_t count, uint16_t& read) {
  read = 0;
  if (!IsOpen(handle)) return kInvalidHandle;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // A short count means the end of the file, as on DOS: keep reading until then.
  while (read < count) {
    const ssize_t got = ::read(handle, bytes + read, count - read);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno == EISDIR ? kAccessDenied : kReadFault;
    if (got == 0) break;
    read = static_cast<uint16_t>(read + got);
  }
  return 0;
}

uint16_t DosGetCurrentDir(std::string& folder) {
  folder = CurrentFolder();
  return folder.empty() ? kPathNotFound : 0;
}

uint16_t DosClose(FileHandle handle) {
  if (!IsOpen(handle)) return kInvalidHandle;
  OpenHandles().erase(handle);
  // The descriptor is gone whatever close says; an error here is the device's.
  if (::close(handle) != 0 && errno == EIO) return kReadFault;
  return 0;
}

}  // namespace qel
