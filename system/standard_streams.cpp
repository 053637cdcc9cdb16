#include "system/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace qel {

void HoldStandardDescriptors() {
  // In order, so that each open takes the lowest number free: the one closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = ::open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) ::close(held);
  }
}

int FlushStandardOutput() {
  // A write that failed before (a large one goes out at once) left its errno, the command
  // having ended right after it.
  const int before = errno;
  errno = 0;
  if (std::fflush(stdout) != 0) return errno != 0 ? errno : EIO;
  if (std::ferror(stdout) == 0) return 0;
  return before != 0 ? before : EIO;
}

}  // namespace qel
