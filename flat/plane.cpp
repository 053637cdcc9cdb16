#include "flat/plane.h"

#include <cstring>

#include "flat/tables.h"

namespace flat {

std::array<uint8_t*, 1> Buffers;
uint8_t* Texture = nullptr;

void DrawPlane(int16_t BufNo, int16_t Step) {
  // Only the computed steps have maps; any other number would read undefined blocks.
  if (BufNo < 1 || BufNo > static_cast<int16_t>(Buffers.size()) || Step < 1 || Step > 128) return;
  uint8_t* B = Buffers[BufNo - 1];
  const uint8_t* tex = Texture;
  const MapLine& cols = *ColMap[Step];
  const MapLine& rows = *RowMap[Step];

  for (int16_t r = 100; r >= 50; --r) {
    uint8_t* centre = B + 320 * r + 160;
    // Neighbouring rows often read the same texture row: the row just drawn below serves.
    if (r < 100 && rows[r] == rows[r + 1]) {
      std::memcpy(centre - 100, centre + 320 - 100, 201);
      continue;
    }
    const int16_t rowOffset = static_cast<int16_t>(128 * rows[r]);
    // For every computed step the offset lies in 115..16276. Each texel goes to its column
    // and to its mirror image around column 160.
    for (int16_t q = 0; q <= 100; ++q) {
      const uint8_t t = tex[static_cast<int16_t>(rowOffset + cols[q])];
      centre[q] = t;
      centre[-q] = t;
    }
  }

  // Starting at row 100 copies row 100 onto 99 and then 99 back onto 100: both rows show
  // row 100, as meant. Rows 150..199 repeat rows 49..0, which the texture pass never writes.
  for (int16_t r = 100; r >= 0; --r) std::memcpy(B + 320 * (199 - r) + 60, B + 320 * r + 60, 201);
}

}  // namespace flat
