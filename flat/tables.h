// flat's start-up tables: a cosine table and, for each of the 128 animation steps, a column
// map and a row map that the renderer reads with integer lookups only.
#pragma once

#include <array>
#include <cstdint>

#include "common/real48.h"

namespace flat {

// A heap block of 101 signed 16-bit entries, indexed 0..100 (202 bytes).
using MapLine = std::array<int16_t, 101>;
constexpr uint32_t kMapLineSize = sizeof(MapLine);
static_assert(kMapLineSize == 202);

// Entries 1..360; entry 0 is not used.
extern std::array<qel::Real48, 361> CosTable;
// One block per step 0..360; only steps 1..128 are ever filled.
extern std::array<MapLine*, 361> ColMap;
extern std::array<MapLine*, 361> RowMap;
// Carries from one step to the next: the caller sets it to 0 before step 1.
extern int16_t RowShift;
extern qel::Real48 RowPos;
extern qel::Real48 ColPos;

void BuildCosTable();
// Writes the progress line for Step and fills ColMap[Step] (0..100) and RowMap[Step] (50..100).
void CalcStep(int16_t Step);
// The whole pass: the cosine table, RowShift to 0, then the steps 1..128 in order.
void TablePass();

}  // namespace flat
