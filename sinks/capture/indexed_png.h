// The screen as an indexed PNG: for the capture, the study record, the 320x200 pixels as they
// are with the whole DAC in 8 bits as its colour table; for the MKV's frames the same picture
// with only the colours it shows; for F12's screenshots that scaled to a size to share, with a
// pHYs chunk giving the pixels' aspect so that it still shows at 4:3.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "machine/machine.h"
#include "settings/settings.h"

namespace qel {

std::string EncodeIndexedPng(const uint8_t* pixels, const std::array<Rgb6, 256>& dac);
std::string EncodeFramePng(const uint8_t* pixels, const std::array<Rgb6, 256>& dac);
std::string EncodeScreenshot(const uint8_t* pixels, const std::array<Rgb6, 256>& dac,
                             FrameSize size);

}  // namespace qel
