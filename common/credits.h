#pragma once

namespace qel {

// The credits block that flat and zoom leave on the text screen.
void ShowCredits();

}  // namespace qel
