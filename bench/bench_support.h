// A host that shows nothing and never waits: the benchmarks time the programs' own work.
#pragma once

#include "common/machine.h"

namespace qel::bench {

struct NullHost : Host {
  void KeyboardTest(Machine& /*machine*/) override {}
};

}  // namespace qel::bench
