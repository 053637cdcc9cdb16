// libFuzzer harness for the palette image loader: any bytes as goldbob.raw (and as a texture)
// must load without a stop, give the file's bytes where it has them and 0 where it has not,
// and upload a palette of 6-bit levels. The bytes live in an in-memory file opened by its
// /proc name, so the harness writes nothing to disk and leaves the working folder alone.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/loader.h"
#include "machine/machine.h"
#include "tests/support/memory_file.h"

namespace {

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
  static qel::test::MemoryFile file("goldbob.raw");
  const std::string& name = file.Holding(data, size);
  try {
    Check(name, data, size, 1024);   // the bob image
    Check(name, data, size, 16384);  // a texture
  } catch (const qel::Halt&) {
    std::abort();  // a readable file never stops the program
  }
  return 0;
}
