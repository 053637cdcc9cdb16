// flat's maps on blocks of the test's own, so the table pass runs without a heap or a host.
#pragma once

#include <vector>

#include "flat/tables.h"
#include "tests/support.h"

namespace qel::test {

class FlatTables : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    for (int s = 0; s <= 360; ++s) {
      flat::ColMap[s] = &cols_[s];
      flat::RowMap[s] = &rows_[s];
    }
  }
  std::vector<flat::MapLine> cols_ = std::vector<flat::MapLine>(361);
  std::vector<flat::MapLine> rows_ = std::vector<flat::MapLine>(361);
};

}  // namespace qel::test
