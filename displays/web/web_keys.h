// The browser's keys as the PC keyboard's: a KeyboardEvent's code (the key's place, whatever
// the layout) gives the make code it sends and the keystroke the BIOS stores on the US layout.
#pragma once

#include <string_view>

#include "machine/keyboard.h"

namespace qel {

// The PC key at the place KeyboardEvent.code `code` names ("KeyA", "ArrowUp", "Numpad7"),
// and what pressing it with `modifiers` stores in the BIOS buffer.
PcKeyPress PcKeyOfCode(std::string_view code, KeyModifiers modifiers);

}  // namespace qel
