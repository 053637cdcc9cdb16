#include "common/credits.h"

#include "common/platform.h"

namespace qel {

// Not built yet: only the first line.
void ShowCredits() {
  Write(" -= coded by M0RiLX.J4X.vukl =- ");
  WriteLn();
}

}  // namespace qel
