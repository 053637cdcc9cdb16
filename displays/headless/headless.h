// The headless display: no display at all, for runs that only keep what the screen shows.
#pragma once

#include <memory>

#include "displays/display.h"

namespace qel {

std::unique_ptr<Display> MakeHeadlessDisplay();

}  // namespace qel
