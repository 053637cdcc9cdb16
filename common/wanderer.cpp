#include "common/wanderer.h"

#include <cmath>

#include "common/platform.h"

namespace qel {

int16_t Round(double value) { return static_cast<int16_t>(std::round(value)); }

double Wanderer::NewSpeed() {
  const int r = Random(3);
  return static_cast<double>(r + 1) / static_cast<double>(Divisor);
}

void Wanderer::Start(int16_t divisor) {
  Divisor = divisor;
  Phase1 = 0;
  Phase2 = 0;
  Speed1 = NewSpeed();
  Speed2 = NewSpeed();
}

void Wanderer::Advance() {
  Phase1 += Speed1;
  Phase2 += Speed2;
  X = Round(std::sin(Phase1) * AmpX);
  Y = Round(std::cos(Phase2) * AmpY);
}

// Only the positive peaks re-draw, and on every step the coordinate stays there.
void Wanderer::CheckPeaks() {
  if (X == AmpX) Speed1 = NewSpeed();
  if (Y == AmpY) Speed2 = NewSpeed();
}

}  // namespace qel
