/*
 * Drives the display through BIOS and port calls, and copies frames into video memory.
 */
#include "vga/vga.h"

#include <cstring>

#include "common/platform.h"

namespace qel {

void SetMode(uint16_t Mode) { BiosVideo(Mode); }

void SetColor(uint8_t Index, uint8_t Red, uint8_t Green, uint8_t Blue) {
  // The index must go first; 0x3C9 then takes red, green and blue in turn.
  PortOut(0x3C8, Index);
  PortOut(0x3C9, Red);
  PortOut(0x3C9, Green);
  PortOut(0x3C9, Blue);
}

void CopyToVideo(const uint8_t* from, uint32_t offset, uint32_t count) {
  std::memcpy(VideoMemory() + offset, from, count);
}

}  // namespace qel
