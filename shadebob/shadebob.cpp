#include "shadebob/shadebob.h"

#include <cstring>

#include "common/platform.h"
#include "common/wanderer.h"
#include "vga/vga.h"

namespace shadebob {

using namespace qel;

namespace {
uint8_t* ScreenBuf = nullptr;
uint16_t FrameCount = 0;

// One colour step on for 16 pixels; a loop of a whole vector's width, so it compiles to one.
void StepSixteen(uint8_t* pixels) {
  for (int c = 0; c < 16; ++c) pixels[c] = pixels[c] > 251 ? 0 : pixels[c] + 1;
}
}  // namespace

void StampSquare(uint8_t* buf, int16_t Left, int16_t Top) {
  for (int16_t r = 0; r <= 30; ++r) {
    // With Y = 80 the square's last row is row 200, outside the frame: it is left out.
    if (Top + r > 199) break;
    uint8_t* row = buf + (Top + r) * 320 + Left;
    // The row's 31 pixels as columns 0..15 and 15..30, both stepped from the row as it was:
    // the shared column 15 comes out the same from either, so it is raised once.
    uint8_t left[16], right[16];
    std::memcpy(left, row, 16);
    std::memcpy(right, row + 15, 16);
    StepSixteen(left);
    StepSixteen(right);
    std::memcpy(row, left, 16);
    std::memcpy(row + 15, right, 16);
  }
}

void SetRampPalette() {
  for (uint8_t i = 1; i <= 63; ++i) SetColor(i, i, i, i);
  for (uint8_t i = 1; i <= 63; ++i) SetColor(63 + i, 63, 63 - i, 63);
  for (uint8_t i = 1; i <= 63; ++i) SetColor(126 + i, 63 - i, 0, 63);
  for (uint8_t i = 1; i <= 63; ++i) SetColor(189 + i, 0, 0, 63 - i);
}

void RunShadebob(uint16_t Frames, int16_t Divisor) {
  ScreenBuf = static_cast<uint8_t*>(GetMem(64001));
  SetRampPalette();
  Randomize();
  std::memset(ScreenBuf, 0, 64000);
  Wanderer path{.AmpX = 139, .AmpY = 80};
  path.Start(Divisor);
  for (int k = 0; k <= 10; ++k) path.Advance();
  FrameCount = 0;
  do {
    ++FrameCount;
    path.Advance();
    path.CheckPeaks();
    if (KeyPressed()) return;  // the key stays unread, the buffer is not released
    StampSquare(ScreenBuf, static_cast<int16_t>(path.X + 150), static_cast<int16_t>(path.Y + 90));
    CopyToVideo(ScreenBuf, 0, 64000);
  } while (FrameCount != Frames);
  FreeMem(ScreenBuf, 64001);
}

void Main() {
  SetMode(0x13);
  RunShadebob(0, 70);
  SetMode(0x03);
}

}  // namespace shadebob
