// The capture: every shown frame as an indexed PNG named by its beat, 000001.png, ... A frame
// that cannot be written ends the run with exit code 74.
#pragma once

#include <memory>
#include <string>

#include "settings/settings.h"
#include "sinks/frame_sink.h"

namespace qel {

// The sink that writes each frame into `folder`; a failure names the setting for `audience`.
std::unique_ptr<FrameSink> MakeCaptureSink(std::string folder,
                                           Audience audience = Audience::kEnvironment);

}  // namespace qel
