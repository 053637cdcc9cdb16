// The random Lissajous path of goldbob and shadebob: X a sine of one phase, Y a cosine of
// another, each phase's speed drawn anew whenever its coordinate sits at its positive peak.
#pragma once

#include <cstdint>

namespace qel {

struct Wanderer {
  int16_t AmpX = 0;
  int16_t AmpY = 0;
  int16_t Divisor = 0;
  double Phase1 = 0, Phase2 = 0;  // radians, never wrapped
  double Speed1 = 0, Speed2 = 0;  // 1, 2 or 3 over Divisor
  int16_t X = 0, Y = 0;

  double NewSpeed();
  void Start(int16_t divisor);
  void Advance();
  void CheckPeaks();
};

// Round to the nearest integer, halves away from zero.
int16_t Round(double value);

}  // namespace qel
