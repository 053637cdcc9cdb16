// The web build's display: the page's canvas and its 80x25 text panel, the beat paced against
// the browser's clock, and the keys typed on the page. The page's side is web/qel.js.
#pragma once

#include <memory>

#include "displays/display.h"

namespace qel {

// The display of the page that started this program, at `fps` beats a second (0 unpaced). It
// is its own console: the text screen goes to the page's panel, read from `machine`.
std::unique_ptr<Display> MakeWebDisplay(const Machine& machine, int fps);

}  // namespace qel
