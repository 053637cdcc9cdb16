// The terminal display: the picture drawn in the terminal the program runs in, as images or
// as cells, with the terminal as its console.
#pragma once

#include <memory>
#include <string_view>

#include "displays/display.h"
#include "settings/settings.h"

namespace qel {

// The terminal display of the program `program`, drawing as `image` says. Throws
// HostUnavailable when standard input or output is not a terminal.
std::unique_ptr<Display> MakeTerminalDisplay(std::string_view program = {},
                                             TerminalImage image = TerminalImage::kAuto);

}  // namespace qel
