// libFuzzer harness for qel import's readers: any bytes as a picture must either make a
// palette image of the size asked, every pixel an entry in use, or be refused with an
// ImportError; never a crash, a hang or a read out of bounds. The bytes live in an in-memory
// file opened by its /proc name, so the harness writes nothing to disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qel/import.h"

namespace {

int MemoryFile() {
  static const int fd = ::memfd_create("picture", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = MemoryFile();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  qel_cmd::ImportRequest request;
  request.side = 32;  // goldbob's, the quickest to quantise
  request.transparentZero = size % 2 == 0;
  try {
    const qel_cmd::PaletteImage image =
        qel_cmd::ImportPicture("/proc/self/fd/" + std::to_string(fd), request);
    if (image.side != 32 || image.pixels.size() != 32 * 32) std::abort();
    for (uint8_t p : image.pixels) {
      if (p > image.colours) std::abort();
    }
  } catch (const qel_cmd::ImportError&) {
  }
  return 0;
}
