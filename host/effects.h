// The four effects as a user meets them: what each shows, the key that ends it, the data
// file it reads. The window's title and the qel command speak from this table.
#pragma once

#include <array>
#include <string_view>

namespace qel {

struct Effect {
  std::string_view name;
  std::string_view shows;     // "a mirrored texture plane swinging"
  std::string_view endedBy;   // "Esc" or "any key"
  std::string_view dataFile;  // empty when the program reads none
};

inline constexpr std::array<Effect, 4> kEffects = {{
    {"shadebob", "a glowing square trailing colour along a random Lissajous path", "any key", ""},
    {"goldbob", "six gold balls trailing each other along a random Lissajous path", "any key",
     "goldbob.raw"},
    {"flat", "a mirrored texture plane swinging", "Esc", "qel-flat.TEX"},
    {"zoom", "a grid of one tile zooming in and out", "Esc", "qel-zoom.TEX"},
}};

// The effect named `name`, or nullptr.
constexpr const Effect* FindEffect(std::string_view name) {
  for (const Effect& effect : kEffects) {
    if (effect.name == name) return &effect;
  }
  return nullptr;
}

}  // namespace qel
