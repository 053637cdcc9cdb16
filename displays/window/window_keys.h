// SDL's keys as the PC keyboard's: the make code a key sends and the keystroke the BIOS
// stores for it, on the US layout whatever the layout of this computer.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include "machine/keyboard.h"

namespace qel {

// The key `scancode` is on a PC, and what pressing it with SDL's modifier state `modifiers`
// stores in the BIOS buffer.
PcKeyPress PcKeyOf(SDL_Scancode scancode, uint16_t modifiers);

}  // namespace qel
