// The credits: the lines that flat and zoom write on the text screen as they end.
#pragma once

namespace qel {

// The credits block that flat and zoom leave on the text screen.
void ShowCredits();

}  // namespace qel
