// The shadebob program: a glowing square raising the colours under it along a random
// Lissajous path, frame by frame until a key waits.
#pragma once

#include <cstdint>

namespace shadebob {

// Raises the 31x31 pixels under the square one colour step; 252 wraps to 0.
void StampSquare(uint8_t* ScreenBuf, int16_t Left, int16_t Top);
// Writes the four colour ramps into DAC entries 1..252.
void SetRampPalette();
// Runs the effect for `Frames` frames (0: 65536) or until a key waits.
void RunShadebob(uint16_t Frames, int16_t Divisor);
void Main();

}  // namespace shadebob
