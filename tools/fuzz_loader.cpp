// libFuzzer harness for the palette image loader: any bytes as goldbob.raw (and as a texture)
// must load without a stop, give the file's bytes where it has them and 0 where it has not,
// and upload a palette of 6-bit levels.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/loader.h"
#include "common/machine.h"

namespace {

bool EnterFolder() {
  static char folder[] = "/tmp/qel-fuzz-XXXXXX";
  return ::mkdtemp(folder) != nullptr && ::chdir(folder) == 0;
}

void Check(const uint8_t* data, size_t size, uint16_t pixelsSize) {
  FILE* out = std::fopen("goldbob.raw", "wb");
  if (out == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
  std::vector<uint8_t> palette(768, 0xAA), pixels(pixelsSize, 0xAA);
  qel::LoadImage("goldbob.raw", palette.data(), pixels.data(), pixelsSize);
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
  static const bool ready = EnterFolder();
  if (!ready) std::abort();
  try {
    Check(data, size, 1024);
    Check(data, size, 16384);
  } catch (const qel::Halt&) {
    std::abort();  // a readable file never stops the program
  }
  return 0;
}
