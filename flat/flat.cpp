#include "flat/flat.h"

#include <cstring>

#include "common/credits.h"
#include "common/loader.h"
#include "common/platform.h"
#include "flat/plane.h"
#include "flat/tables.h"
#include "vga/vga.h"

namespace flat {

using namespace qel;

uint8_t* PaletteBuf = nullptr;
uint8_t* ScreenBuf = nullptr;
int16_t Step = 0;
uint8_t Dir = 0;

void RunFrames() {
  do {
    // The turn is tested before the move, so 127 and 1 are each shown once.
    if (Step >= 127 || Step <= 1) Dir = Dir == 0 ? 1 : 0;
    if (Dir == 0) {
      ++Step;
    } else {
      --Step;
    }
    DrawPlane(1, Step);
    CopyToVideo(ScreenBuf, 0, kScreenBufSize);  // byte 64000 lands past the visible screen
  } while (PortIn(kKeyboardPort) !=
           kEscMake);  // only the last byte sent: a quick tap can pass unseen
}

void AllocateBlocks() {
  for (MapLine*& line : ColMap) line = static_cast<MapLine*>(GetMem(kMapLineSize));
  for (MapLine*& line : RowMap) line = static_cast<MapLine*>(GetMem(kMapLineSize));
  Texture = static_cast<uint8_t*>(GetMem(kTextureSize));
  PaletteBuf = static_cast<uint8_t*>(GetMem(768));
  ScreenBuf = static_cast<uint8_t*>(GetMem(kScreenBufSize));
  Buffers[0] = ScreenBuf;
}

void ReleaseBlocks() {
  FreeMem(Texture, kTextureSize);
  FreeMem(PaletteBuf, 768);
  FreeMem(ScreenBuf, kScreenBufSize);
  for (MapLine* line : ColMap) FreeMem(line, kMapLineSize);
  for (MapLine* line : RowMap) FreeMem(line, kMapLineSize);
}

void Main() {
  ClrScr();
  AllocateBlocks();

  TablePass();

  SetMode(0x13);
  LoadImage("qel-flat.TEX", PaletteBuf, Texture, kTextureSize);
  UploadPalette(PaletteBuf);
  SetColor(0, 0, 0, 0);  // entry 0 is black whatever the file says
  std::memset(ScreenBuf, 0, kScreenBufSize);

  Step = 2;
  Dir = 0;
  RunFrames();

  SetMode(0x03);
  ReleaseBlocks();
  ShowCredits();
}

}  // namespace flat
