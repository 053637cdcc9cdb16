// libFuzzer harness for the palette image loader: any bytes as goldbob.raw (and as a texture)
// must load without a stop, give the file's bytes where it has them and 0 where it has not,
// and upload a palette of 6-bit levels. The bytes live in an in-memory file opened by its
// /proc name, so the harness writes nothing to disk and leaves the working folder alone.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/loader.h"
#include "machine/machine.h"

namespace {

// The in-memory file, made once; its name opens it afresh through the file layer.
int MemoryFile() {
  static const int fd = ::memfd_create("goldbob.raw", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

void Check(const std::string& name, const uint8_t* data, size_t size, uint16_t pixelsSize) {
  std::vector<uint8_t> palette(768, 0xAA), pixels(pixelsSize, 0xAA);
  qel::LoadImage(name, palette.data(), pixels.data(), pixelsSize);
  for (size_t i = 0; i < 768; ++i) {
    if (palette[i] != (32 + i < size ? data[32 + i] : 0)) std::abort();
  }
  for (size_t i = 0; i < pixelsSize; ++i) {
    if (pixels[i] != (800 + i < size ? data[800 + i] : 0)) std::abort();
  }
  qel::UploadPalette(palette.data());
  for (const qel::Rgb6& c : qel::TheMachine().dac) {
    if (c.red > 63 || c.green > 63 || c.blue > 63) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = MemoryFile();
  if (::ftruncate(fd, 0) != 0) std::abort();
  if (size != 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  static const std::string name = "/proc/self/fd/" + std::to_string(fd);
  try {
    Check(name, data, size, 1024);   // the bob image
    Check(name, data, size, 16384);  // a texture
  } catch (const qel::Halt&) {
    std::abort();  // a readable file never stops the program
  }
  return 0;
}
