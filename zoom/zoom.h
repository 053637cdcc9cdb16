// The zoom program: a grid of one tile zooming in and out, drawn as one strip of 50 rows
// copied four times into the screen until Esc.
#pragma once

#include <array>
#include <cstdint>

namespace zoom {

// One map of one zoom level: 101 signed words, indexed 0..100.
using MapLine = std::array<int16_t, 101>;
static_assert(sizeof(MapLine) == 202);

constexpr uint16_t kStripSize = 16001;  // 50 rows of 320, and one byte more
constexpr uint16_t kTextureSize = 16384;
// Where the four bands of the strip land on the screen: 49 rows apart.
constexpr std::array<uint32_t, 4> kBandOffsets = {0, 15680, 31360, 47040};

// The maps of one level: RowLine entries 0..49 and ColLine entries 1..100; nothing else
// is written.
void CalcZoomMaps(int16_t Level, MapLine& RowLine, MapLine& ColLine);
// The tile of one level into the strip B, each texel three times across (columns 1..300).
void DrawTile(uint8_t* B, const uint8_t* Texture, const MapLine& RowLine, const MapLine& ColLine);
// The four band copies of the strip into video memory, top band first.
void CopyBands(const uint8_t* Strip);

// The program's state: the maps of the levels 0..200 (level 0 is never filled) and the
// frame buffers, numbered from 1; number 1 is ScreenBuf, the strip.
extern std::array<MapLine*, 201> ColMap, RowMap;
extern uint8_t* Texture;
extern uint8_t* PaletteBuf;
extern uint8_t* ScreenBuf;
extern std::array<uint8_t*, 2> Buffers;

extern int16_t Zoom;
extern uint8_t Dir;  // 0: Zoom falls, 1: Zoom rises
extern int16_t ZoomStep;

// The same work on the program's state.
void CalcZoomMaps(int16_t Level);
void DrawTile(uint16_t BufNo, int16_t Level);
// Every heap block, in the program's order: the maps of levels 0..200, Texture, PaletteBuf,
// ScreenBuf (114357 bytes in all); and their release with their sizes.
void AllocateBlocks();
void ReleaseBlocks();
// The frame loop: move the level, draw, show the bands, until the keyboard port reads Esc's
// press code.
void RunFrames();
void Main();

}  // namespace zoom
