// The screen as an indexed PNG: the 320x200 pixels as they are, the DAC in 8 bits as its
// colour table. The capture's frames and F12's screenshots are written so.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace qel {

std::vector<uint8_t> EncodeIndexedPng(const uint8_t* pixels, const std::array<Rgb6, 256>& dac);

}  // namespace qel
