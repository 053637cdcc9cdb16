// The goldbob program: six gold balls trailing each other along a random Lissajous path,
// drawn into a screen buffer frame by frame until a key waits.
#pragma once

#include <cstdint>

namespace goldbob {

// The last 11 positions of the path, entry 10 the newest; only the even entries are drawn.
extern int16_t TrailX[11];
extern int16_t TrailY[11];
extern uint16_t FrameCount;

// Copies the non-zero pixels of the 32x32 BobImage to ScreenBuf with its top-left corner at
// (Left, Top); colour 0 is transparent.
void DrawBob(uint8_t* ScreenBuf, const uint8_t* BobImage, int16_t Left, int16_t Top);
// Runs the effect for `Frames` frames (0: 65536) or until a key waits.
void RunGoldbob(uint16_t Frames, int16_t Divisor);
void Main();

}  // namespace goldbob
