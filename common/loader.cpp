#include "common/loader.h"

#include <string>

#include "vga/vga.h"

namespace qel {

// Not built yet: every load fails as a missing file would.
void LoadImage(std::string_view FileName, uint8_t* /*PaletteBuf*/, uint8_t* /*Pixels*/,
               uint16_t /*Size*/, Place place) {
  RunError(2, std::string(FileName) + ": the loader is not built yet", place);
}

void UploadPalette(const uint8_t* PaletteBuf) {
  for (int i = 0; i <= 255; ++i) {
    SetColor(static_cast<uint8_t>(i), PaletteBuf[3 * i] >> 2, PaletteBuf[3 * i + 1] >> 2,
             PaletteBuf[3 * i + 2] >> 2);
  }
}

}  // namespace qel
