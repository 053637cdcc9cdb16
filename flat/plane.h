// The mirrored plane: one quarter of the picture drawn from the maps of a step, mirrored
// left to right and top to bottom into rows 50..149, columns 60..260 of a frame buffer.
#pragma once

#include <array>
#include <cstdint>

namespace flat {

constexpr uint32_t kTextureSize = 16384;  // 128 rows of 128 texels
constexpr uint32_t kScreenBufSize = 64001;

// The frame buffers, numbered from 1: number 1 is ScreenBuf, the only one.
extern std::array<uint8_t*, 1> Buffers;
extern uint8_t* Texture;

// Draws the plane of Step (one of the computed steps 1..128) into buffer BufNo.
void DrawPlane(int16_t BufNo, int16_t Step);

}  // namespace flat
