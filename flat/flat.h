// The flat program: tables in text mode, then the swinging plane in mode 13h until Esc.
#pragma once

#include <cstdint>

namespace flat {

extern uint8_t* PaletteBuf;
extern uint8_t* ScreenBuf;
extern int16_t Step;
extern uint8_t Dir;  // 0: Step rises, 1: Step falls

// Every heap block, in the program's order: the maps of steps 0..360, Texture, PaletteBuf,
// ScreenBuf (226997 bytes in all); and their release with their sizes.
void AllocateBlocks();
void ReleaseBlocks();
// The frame loop: step, draw, show, until the keyboard port reads Esc's press code.
void RunFrames();
void Main();

}  // namespace flat
