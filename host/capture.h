// QEL_CAPTURE: every shown frame as an indexed PNG named by its beat, 000001.png, ... A frame
// that cannot be written ends the run with exit code 74. Screenshots use the same format.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_sink.h"

namespace qel {

// The 320x200 picture as an indexed PNG carrying the DAC in 8 bits.
std::vector<uint8_t> EncodeCapture(const uint8_t* pixels, const std::array<Rgb6, 256>& dac);

// The sink that writes each frame into `folder`.
std::unique_ptr<FrameSink> MakeCaptureSink(std::string folder);

}  // namespace qel
