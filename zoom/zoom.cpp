#include "zoom/zoom.h"

#include <algorithm>
#include <cstring>

#include "common/credits.h"
#include "common/loader.h"
#include "common/platform.h"
#include "common/real48.h"
#include "vga/vga.h"

namespace zoom {

using namespace qel;

std::array<MapLine*, 201> ColMap{}, RowMap{};
uint8_t* Texture = nullptr;
uint8_t* PaletteBuf = nullptr;
uint8_t* ScreenBuf = nullptr;
std::array<uint8_t*, 2> Buffers{};

int16_t Zoom = 0;
uint8_t Dir = 0;
int16_t ZoomStep = 0;

void CalcZoomMaps(int16_t Level, MapLine& RowLine, MapLine& ColLine) {
  // The increment is never stored, so it keeps all 64 bits; only each sum goes through the
  // 6-byte store, and that rounding is what decides the entries at the half positions.
  const Extended q = static_cast<Extended>(Level) / static_cast<Extended>(100.0F);
  Real48 ColPos = 0.0L;
  for (int16_t c = 1; c <= 100; ++c) {
    ColPos = static_cast<Extended>(ColPos) + q;
    ColLine[c] = RoundToEven(ColPos);
  }
  // The row pass starts from 0 with the same increment: its entry r is the column pass's
  // value after r + 1 advances.
  std::copy_n(ColLine.begin() + 1, 50, RowLine.begin());
}

void CalcZoomMaps(int16_t Level) { CalcZoomMaps(Level, *RowMap[Level], *ColMap[Level]); }

void DrawTile(uint8_t* B, const uint8_t* Tex, const MapLine& RowLine, const MapLine& ColLine) {
  // The tile itself first, columns 1..100; a row that reads the same texture row as the one
  // above it is left to the copies.
  for (int16_t r = 0; r <= 49; ++r) {
    if (r > 0 && RowLine[r] == RowLine[r - 1]) continue;
    const uint16_t rowStart = static_cast<uint16_t>(128 * RowLine[r]);
    uint8_t* line = B + 320 * r;
    // Not wrapped per texture row: a column of 128 or more reads on into the next row.
    // Four texels are stored at a time, the first in the lowest byte.
    auto texel = [&](int16_t c) -> uint32_t {
      return Tex[static_cast<uint16_t>(rowStart + ColLine[c])];
    };
    for (int16_t c = 1; c <= 100; c += 4) {
      const uint32_t four = texel(c) | texel(c + 1) << 8 | texel(c + 2) << 16 | texel(c + 3) << 24;
      std::memcpy(line + c, &four, 4);
    }
  }
  // Then the copies, once the tile's bytes are all written: the repeated rows, and each row's
  // 100 texels twice more to the right.
  for (int16_t r = 0; r <= 49; ++r) {
    uint8_t* line = B + 320 * r;
    if (r > 0 && RowLine[r] == RowLine[r - 1]) std::memcpy(line + 1, line - 320 + 1, 100);
    std::memcpy(line + 101, line + 1, 100);
    std::memcpy(line + 201, line + 1, 100);
  }
}

void DrawTile(uint16_t BufNo, int16_t Level) {
  DrawTile(Buffers[BufNo], Texture, *RowMap[Level], *ColMap[Level]);
}

void CopyBands(const uint8_t* Strip) {
  // The bands start 49 rows apart but are 50 rows and a byte long: each overwrites the last
  // row of the one above it, so strip row 49 shows only at the bottom. Meant.
  for (uint32_t offset : kBandOffsets) CopyToVideo(Strip, offset, kStripSize);
}

void AllocateBlocks() {
  for (auto& line : ColMap) line = static_cast<MapLine*>(GetMem(sizeof(MapLine)));
  for (auto& line : RowMap) line = static_cast<MapLine*>(GetMem(sizeof(MapLine)));
  Texture = static_cast<uint8_t*>(GetMem(kTextureSize));
  PaletteBuf = static_cast<uint8_t*>(GetMem(768));
  ScreenBuf = static_cast<uint8_t*>(GetMem(kStripSize));
  Buffers[1] = ScreenBuf;
}

void ReleaseBlocks() {
  FreeMem(Texture, kTextureSize);
  FreeMem(PaletteBuf, 768);
  FreeMem(ScreenBuf, kStripSize);
  for (auto& line : ColMap) FreeMem(line, sizeof(MapLine));
  for (auto& line : RowMap) FreeMem(line, sizeof(MapLine));
}

void RunFrames() {
  do {
    if (Dir == 0) Zoom = static_cast<int16_t>(Zoom - ZoomStep);
    if (Dir == 1) Zoom = static_cast<int16_t>(Zoom + ZoomStep);
    // The turn comes after the move, so 1 and 200 are each drawn once per swing.
    if (Zoom < 2 || Zoom > 199) Dir = Dir == 0 ? 1 : 0;
    DrawTile(1, Zoom);
    CopyBands(ScreenBuf);
  } while (PortIn(kKeyboardPort) != kEscMake);  // the press code of Esc, the last byte sent
}

void Main() {
  AllocateBlocks();

  for (int16_t Level = 1; Level <= 200; ++Level) CalcZoomMaps(Level);

  SetMode(0x13);
  LoadImage("qel-zoom.TEX", PaletteBuf, Texture, kTextureSize);
  UploadPalette(PaletteBuf);
  SetColor(0, 0, 0, 0);
  std::memset(ScreenBuf + 1, 0, kStripSize - 1);
  ScreenBuf[0] = 0;

  Zoom = 100;
  Dir = 0;
  ZoomStep = 1;
  RunFrames();

  SetMode(0x03);
  ReleaseBlocks();
  ShowCredits();
}

}  // namespace zoom
