#include "common/loader.h"

#include <cstring>
#include <string>

#include "common/palette_image_file.h"
#include "vga/vga.h"

namespace qel {
namespace {

std::string Reason(uint16_t code) {
  switch (code) {
    case 2: return "no such file";
    case 3: return "path not found";
    case 4: return "too many open files";
    case 5: return "access denied (not a readable regular file)";
    case 6: return "invalid file handle";
    case 156: return "seek error";
    case 161: return "read fault";
    default: return "DOS error " + std::to_string(code);
  }
}

std::string CurrentFolder() {
  std::string folder;
  return DosGetCurrentDir(folder) == 0 ? folder : "the current folder";
}

// The error stop for a failed step, with a line that tells a user in the wrong folder why.
[[noreturn]] void LoadFailed(uint16_t code, const char* step, std::string_view FileName,
                             Place place) {
  RunError(static_cast<uint8_t>(code),
           "qel: cannot " + std::string(step) + " " + std::string(FileName) + " in " +
               CurrentFolder() + ": " + Reason(code),
           place);
}

}  // namespace

void LoadImage(std::string_view FileName, uint8_t* PaletteBuf, uint8_t* Pixels, uint16_t Size,
               Place place) {
  // Bytes a short file does not supply read as 0.
  std::memset(PaletteBuf, 0, kPaletteBytes);
  std::memset(Pixels, 0, Size);
  FileHandle file = -1;
  uint16_t got = 0;
  if (uint16_t code = DosOpen(FileName, file)) LoadFailed(code, "open", FileName, place);
  if (uint16_t code = DosSeek(file, kPaletteOffset)) LoadFailed(code, "read", FileName, place);
  if (uint16_t code = DosRead(file, PaletteBuf, kPaletteBytes, got)) {
    LoadFailed(code, "read", FileName, place);
  }
  // The pixels always come from 800, however much of the palette there was.
  if (uint16_t code = DosSeek(file, kPixelsOffset)) LoadFailed(code, "read", FileName, place);
  if (uint16_t code = DosRead(file, Pixels, Size, got)) LoadFailed(code, "read", FileName, place);
  if (uint16_t code = DosClose(file)) LoadFailed(code, "close", FileName, place);
}

void UploadPalette(const uint8_t* PaletteBuf) {
  for (int i = 0; i <= 255; ++i) {
    SetColor(static_cast<uint8_t>(i), PaletteBuf[3 * i] >> 2, PaletteBuf[3 * i + 1] >> 2,
             PaletteBuf[3 * i + 2] >> 2);
  }
}

}  // namespace qel
