// The headless display: no display at all. The picture lives only in the machine and in the
// frame sinks; nothing is drawn and no key comes but the scripted ones.
#include "displays/headless/headless.h"

namespace qel {

std::unique_ptr<Display> MakeHeadlessDisplay() { return std::make_unique<Display>(); }

}  // namespace qel
