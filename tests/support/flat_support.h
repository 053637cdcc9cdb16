// flat's blocks as the program allocates them, on the test's fresh machine, which releases
// them when it goes.
#pragma once

#include "flat/flat.h"
#include "flat/tables.h"
#include "tests/support/support.h"

namespace qel::test {

class FlatTables : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    flat::AllocateBlocks();
  }
};

}  // namespace qel::test
