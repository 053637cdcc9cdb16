#include "flat/tables.h"

#include <cmath>

#include "common/platform.h"

namespace flat {

using qel::Extended;
using qel::Real48;
using qel::RoundToEven;

std::array<Real48, 361> CosTable;
std::array<MapLine*, 361> ColMap;
std::array<MapLine*, 361> RowMap;
int16_t RowShift = 0;
Real48 RowPos;
Real48 ColPos;

namespace {
// r / 100 for the rows 50..100, each quotient rounded once to 64 bits, as every step uses it.
const std::array<Extended, 101> RowStep = [] {
  std::array<Extended, 101> quotients{};
  for (int16_t r = 50; r <= 100; ++r) quotients[r] = static_cast<Extended>(r) / 100.0L;
  return quotients;
}();
}  // namespace

void BuildCosTable() {
  for (int16_t i = 1; i <= 360; ++i) CosTable[i] = std::cos(static_cast<Extended>(i) / 100.0L);
}

void CalcStep(int16_t Step) {
  qel::GotoXY(1, 1);
  qel::Write(long{Step});
  qel::Write(" / 128 ... please wait while calculating ");
  qel::WriteLn();

  ++RowShift;
  if (RowShift == 127) RowShift = 0;

  // Every sum runs with a 64-bit significand; each store into RowPos or ColPos rounds it to
  // 40 bits, and that rounding decides some of the ties below.
  MapLine& rows = *RowMap[Step];
  RowPos = static_cast<Extended>(RowShift);
  for (int16_t r = 100; r >= 50; --r) {
    RowPos = RowPos + RowStep[r];
    if (RowPos > 127.0L) RowPos = 1.0L;  // the excess is dropped on purpose
    rows[r] = RoundToEven(RowPos);
  }

  MapLine& cols = *ColMap[Step];
  const Extended increment = 0.5L - CosTable[Step];
  ColPos = 0.0L;
  for (int16_t q = 0; q <= 100; ++q) {
    ColPos = ColPos + increment;
    cols[q] = RoundToEven(ColPos);
  }
}

void TablePass() {
  BuildCosTable();
  RowShift = 0;
  for (int16_t s = 1; s <= 128; ++s) CalcStep(s);
}

}  // namespace flat
