// The four programs as the benchmarks that run them whole name them, with the key that ends
// each (flat and zoom look for Esc; the others end on any key).
#pragma once

#include "flat/flat.h"
#include "goldbob/goldbob.h"
#include "settings/settings.h"
#include "shadebob/shadebob.h"
#include "zoom/zoom.h"

namespace qel::bench {

struct Effect {
  const char* name;
  void (*main)();
  ScriptedKey::Kind ends;
};
inline constexpr Effect kEffects[] = {{"shadebob", shadebob::Main, ScriptedKey::Kind::kKey},
                                      {"goldbob", goldbob::Main, ScriptedKey::Kind::kKey},
                                      {"flat", flat::Main, ScriptedKey::Kind::kEsc},
                                      {"zoom", zoom::Main, ScriptedKey::Kind::kEsc}};

}  // namespace qel::bench
