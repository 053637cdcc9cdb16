// The 6-byte real of flat's and zoom's tables: a sign, an 8-bit exponent and 40 significant
// bits. Arithmetic happens with a 64-bit significand (long double on x86); only a store into
// a Real48 rounds, to 40 bits, nearest with ties away from zero. That store is what makes the
// maps come out right, so it is a type of its own rather than a habit.
#pragma once

#include <cmath>
#include <cstdint>

namespace qel {

#if defined(__EMSCRIPTEN__)
// The extended type the arithmetic runs in. WebAssembly's long double is a slow 128-bit
// software type; double sums with the 40-bit store give the same maps, which the web test
// checks frame by frame against the native build.
using Extended = double;
#else
// The extended type the arithmetic runs in: 64 significant bits.
using Extended = long double;
static_assert(sizeof(Extended) >= 10, "the table arithmetic needs a 64-bit significand");
#endif

class Real48 {
 public:
  Real48() = default;
  Real48(Extended value) : value_(Store(value)) {}  // NOLINT(google-explicit-constructor)
  operator Extended() const { return value_; }     // NOLINT(google-explicit-constructor)

  // Keeps 40 significant bits; one unit of the last is added when the first dropped bit is 1.
  static Extended Store(Extended value) {
    if (value == 0 || !std::isfinite(value)) return value;
    int exponent = 0;
    const Extended fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
    const Extended scaled = std::ldexp(fraction, 40);                   // in [2^39, 2^40)
    const Extended kept = std::floor(scaled + 0.5L);                    // exact: 64 bits suffice
    return std::copysign(std::ldexp(kept, exponent - 40), value);
  }

 private:
  Extended value_ = 0;
};

// A map entry: the stored real to the nearest integer, ties to the even neighbour.
inline int16_t RoundToEven(Extended value) { return static_cast<int16_t>(std::nearbyint(value)); }

}  // namespace qel
