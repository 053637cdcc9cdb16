// The four effects as a user meets them: what each shows, the key that ends it, the data
// file it reads and what that file's picture is, and the heap it needs. The window's title,
// the programs' hints and the qel command speak from this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qel {

struct Effect {
  std::string_view name;
  std::string_view shows;     // "a mirrored texture plane swinging"
  std::string_view endedBy;   // "Esc" or "any key"
  std::string_view dataFile;  // empty when the program reads none
  int pictureSide;            // the data file's picture is pictureSide x pictureSide, 0 with none
  uint32_t heapNeed;          // the bytes the program allocates, all held at once
};

inline constexpr std::array<Effect, 4> kEffects = {{
    {"shadebob", "a glowing square trailing colour along a random Lissajous path", "any key", "", 0,
     64001},
    {"goldbob", "six gold balls trailing each other along a random Lissajous path", "any key",
     "goldbob.raw", 32, 1024 + 768 + 64001},
    {"flat", "a mirrored texture plane swinging", "Esc", "qel-flat.TEX", 128, 226997},
    {"zoom", "a grid of one tile zooming in and out", "Esc", "qel-zoom.TEX", 128, 114357},
}};

// The effect named `name`, or nullptr.
constexpr const Effect* FindEffect(std::string_view name) {
  for (const Effect& effect : kEffects) {
    if (effect.name == name) return &effect;
  }
  return nullptr;
}

}  // namespace qel
