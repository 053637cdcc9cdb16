#include "flat/plane.h"

#include <cstring>

#include "flat/tables.h"

namespace flat {

std::array<uint8_t*, 1> Buffers;
uint8_t* Texture = nullptr;

namespace {
// Neighbouring columns of a step read the same texel or the next one, so a row of the plane
// is a series of runs, each one texel wide in the texture, the same for every row.
struct Run {
  int16_t first;  // the run's first column map entry; the next run's first ends it
  int16_t column;
};
}  // namespace

void DrawPlane(int16_t BufNo, int16_t Step) {
  // Only the computed steps have maps; any other number would read undefined blocks.
  if (BufNo < 1 || BufNo > static_cast<int16_t>(Buffers.size()) || Step < 1 || Step > 128) return;
  uint8_t* B = Buffers[BufNo - 1];
  const uint8_t* texture = Texture;
  const MapLine& cols = *ColMap[Step];
  const MapLine& rows = *RowMap[Step];

  std::array<Run, 102> runs;
  int16_t count = 0;
  for (int16_t q = 0; q <= 100; ++q) {
    if (q == 0 || cols[q] != cols[q - 1]) runs[count++] = {q, cols[q]};
  }
  runs[count] = {101, 0};

  // One row of the texture pass, mirrored around column 160, with room for fills of eight
  // bytes to run over either end. Rows that read the same texture row share it.
  uint8_t line[8 + 201 + 8];
  uint8_t* centre = line + 8 + 100;
  int16_t lineRow = -1;
  for (int16_t r = 100; r >= 50; --r) {
    if (rows[r] != lineRow) {
      lineRow = rows[r];
      const int16_t rowOffset = static_cast<int16_t>(128 * rows[r]);
      for (int16_t j = 0; j < count; ++j) {
        // For every computed step the offset lies in 115..16276.
        const uint8_t texel = texture[static_cast<int16_t>(rowOffset + runs[j].column)];
        const uint64_t fill = texel * uint64_t{0x0101010101010101};
        // A fill that runs past its run is overwritten by the runs after it.
        for (int16_t q = runs[j].first; q < runs[j + 1].first; q += 8) {
          std::memcpy(centre + q, &fill, 8);
          std::memcpy(centre - q - 7, &fill, 8);
        }
      }
    }
    std::memcpy(B + 320 * r + 60, line + 8, 201);
  }

  // Starting at row 100 copies row 100 onto 99 and then 99 back onto 100: both rows show
  // row 100, as meant. Rows 150..199 repeat rows 49..0, which the texture pass never writes.
  for (int16_t r = 100; r >= 0; --r) std::memcpy(B + 320 * (199 - r) + 60, B + 320 * r + 60, 201);
}

}  // namespace flat
