// The display unit: the mode switch, one DAC entry at a time, and the presentation copy.
#pragma once

#include <cstdint>

namespace qel {

// The whole word goes to the BIOS: high byte the function (0, set mode), low byte the mode.
void SetMode(uint16_t Mode);
void SetColor(uint8_t Index, uint8_t Red, uint8_t Green, uint8_t Blue);
// One block move of a finished frame into video memory at `offset`, byte for byte.
void CopyToVideo(const uint8_t* from, uint32_t offset, uint32_t count);

}  // namespace qel
