#include "goldbob/goldbob.h"

#include <algorithm>
#include <cstring>

#include "common/loader.h"
#include "common/platform.h"
#include "common/wanderer.h"
#include "vga/vga.h"

namespace goldbob {

using namespace qel;

int16_t TrailX[11];
int16_t TrailY[11];
uint16_t FrameCount = 0;

namespace {
uint8_t* BobImage = nullptr;
uint8_t* PaletteBuf = nullptr;
uint8_t* ScreenBuf = nullptr;

// One row of 32 pixels, colour 0 left out. The sprite and the screen are separate blocks,
// which lets the compiler copy the row wide.
void DrawRow(uint8_t* __restrict to, const uint8_t* __restrict from) {
  for (int c = 0; c <= 31; ++c) to[c] = from[c] != 0 ? from[c] : to[c];
}

// The squares the bobs of the last frame were drawn in. Clearing them leaves ScreenBuf as
// clearing all of it would: nothing outside them was ever written.
struct Square {
  int16_t Left, Top;
};
Square Drawn[6];
int DrawnCount = 0;

void ClearScreenBuf() {
  for (int i = 0; i < DrawnCount; ++i) {
    const int left = std::max<int>(Drawn[i].Left, 0), right = std::min(Drawn[i].Left + 31, 319);
    const int top = std::max<int>(Drawn[i].Top, 0), bottom = std::min(Drawn[i].Top + 31, 199);
    for (int y = top; y <= bottom; ++y) {
      uint8_t* row = ScreenBuf + y * 320;
      if (right - left == 31) {
        std::memset(row + left, 0, 32);  // a whole row of the square: a few wide stores
      } else if (left <= right) {
        std::memset(row + left, 0, static_cast<size_t>(right) - left + 1);
      }
    }
  }
  DrawnCount = 0;
}
}  // namespace

void DrawBob(uint8_t* ScreenBuf, const uint8_t* BobImage, int16_t Left, int16_t Top) {
  for (int r = 0; r <= 31; ++r) {
    const int y = Top + r;
    // The path keeps every bob inside the frame; a corner given from elsewhere is clipped.
    if (y < 0 || y > 199) continue;
    const uint8_t* from = BobImage + r * 32;
    uint8_t* to = ScreenBuf + y * 320;
    if (Left >= 0 && Left <= 288) {
      DrawRow(to + Left, from);
      continue;
    }
    for (int c = 0; c <= 31; ++c) {
      const int x = Left + c;
      if (x >= 0 && x <= 319 && from[c] != 0) to[x] = from[c];
    }
  }
}

void RunGoldbob(uint16_t Frames, int16_t Divisor) {
  BobImage = static_cast<uint8_t*>(GetMem(1024));
  PaletteBuf = static_cast<uint8_t*>(GetMem(768));
  ScreenBuf = static_cast<uint8_t*>(GetMem(64001));
  Randomize();
  std::memset(ScreenBuf, 0, 64000);
  DrawnCount = 0;
  LoadImage("goldbob.raw", PaletteBuf, BobImage, 1024);
  UploadPalette(PaletteBuf);  // entry 0 keeps the file's colour: it is the background
  Wanderer path{.AmpX = 100, .AmpY = 50};
  path.Start(Divisor);
  for (int k = 0; k <= 10; ++k) {
    path.Advance();
    TrailX[k] = path.X;
    TrailY[k] = path.Y;
  }
  FrameCount = 0;
  do {
    ++FrameCount;
    path.Advance();
    for (int k = 0; k <= 9; ++k) {
      TrailX[k] = TrailX[k + 1];
      TrailY[k] = TrailY[k + 1];
    }
    ClearScreenBuf();
    TrailX[10] = path.X;
    TrailY[10] = path.Y;
    path.CheckPeaks();
    if (KeyPressed()) return;  // the key stays unread, the blocks are not released
    // Only every other entry is drawn, oldest first, so the newest bob lies on top.
    for (int k = 0; k <= 10; k += 2) {
      const Square at{static_cast<int16_t>(TrailX[k] + 160), static_cast<int16_t>(TrailY[k] + 100)};
      DrawBob(ScreenBuf, BobImage, at.Left, at.Top);
      Drawn[DrawnCount++] = at;
    }
    CopyToVideo(ScreenBuf, 0, 64000);
  } while (FrameCount != Frames);
  FreeMem(BobImage, 1024);
  FreeMem(PaletteBuf, 768);
  FreeMem(ScreenBuf, 64001);
}

void Main() {
  SetMode(0x13);
  RunGoldbob(0, 70);
  SetMode(0x03);
}

}  // namespace goldbob
