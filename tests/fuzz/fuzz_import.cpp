// libFuzzer harness for qel import's picture decoders: any bytes as the picture must either be
// refused with an ImportError or become a palette image for the effect (the right size, at
// most 255 colours, entry 0 never shown in flat and zoom), never crash or leak. The build
// makes one harness per decoder from this file, each with seeds of its own kind
// (QEL_FUZZ_PICTURE names it); the bytes live in an in-memory file opened by its /proc name.
#include <cstdlib>
#include <string>

#include "qel/import.h"
#include "tests/support/memory_file.h"

#ifndef QEL_FUZZ_PICTURE
#error "QEL_FUZZ_PICTURE names the decoder, as png"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qel::test::MemoryFile file("picture." QEL_FUZZ_PICTURE);
  const std::string& name = file.Holding(data, size);
  // goldbob's small picture with see-through colour 0: the cheapest way through the colours,
  // so that the fuzzer's time goes to the decoder.
  qel_cmd::ImportRequest request;
  request.side = 32;
  request.transparentZero = size > 0 && (data[0] & 1) != 0;
  try {
    const qel_cmd::PaletteImage image = qel_cmd::ImportPicture(name, request);
    if (image.side != 32 || image.pixels.size() != 32U * 32U) std::abort();
    if (image.colours < 0 || image.colours > 255) std::abort();
    for (const uint8_t p : image.pixels) {
      if (p > image.colours || (p == 0 && !request.transparentZero)) std::abort();
    }
  } catch (const qel_cmd::ImportError&) {
    // refused, with a reason: as it should be
  }
  return 0;
}
