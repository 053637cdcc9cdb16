// The window display, as the tests make it in-process; the programs load it as a module
// instead (displays/display.h names its entry), so that only a window run loads SDL.
#pragma once

#include <memory>
#include <string_view>

#include "displays/display.h"

namespace qel {

// The window of the program `program`, with the settings' on-screen display, fullscreen and
// handed state. Throws HostUnavailable when SDL offers no real display.
std::unique_ptr<Display> MakeWindowDisplay(std::string_view program, const Settings& settings);

}  // namespace qel
