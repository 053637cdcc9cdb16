// The screen as an indexed PNG: the 320x200 pixels as they are, the DAC in 8 bits as its
// colour table, as the capture's frames are written; or, for F12's screenshots, scaled to a
// size to share, with a pHYs chunk giving the pixels' aspect so that it still shows at 4:3.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.h"
#include "settings/settings.h"

namespace qel {

std::vector<uint8_t> EncodeIndexedPng(const uint8_t* pixels, const std::array<Rgb6, 256>& dac);
std::vector<uint8_t> EncodeScreenshot(const uint8_t* pixels, const std::array<Rgb6, 256>& dac,
                                      FrameSize size);

}  // namespace qel
