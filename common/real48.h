// The 6-byte real of flat's and zoom's tables: a sign, an 8-bit exponent and 40 significant
// bits. Arithmetic happens with a 64-bit significand (long double on x86); only a store into
// a Real48 rounds, to 40 bits, nearest with ties away from zero. That store is what makes the
// maps come out right, so it is a type of its own rather than a habit.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

namespace qel {

#if defined(__EMSCRIPTEN__)
// The extended type the arithmetic runs in. WebAssembly's long double is a slow 128-bit
// software type; double sums with the 40-bit store give the same maps, which the web test
// checks frame by frame against the native build.
using Extended = double;
#else
// The extended type the arithmetic runs in: 64 significant bits.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64 && sizeof(Extended) == 16,
              "the table arithmetic needs the x86 extended format");
#endif

class Real48 {
 public:
  Real48() = default;
  Real48(Extended value) : value_(Store(value)) {}  // NOLINT(google-explicit-constructor)
  operator Extended() const { return value_; }      // NOLINT(google-explicit-constructor)

  // Keeps 40 significant bits; one unit of the last is added when the first dropped bit is 1.
  // Worked on the extended format's own 64-bit significand (leading bit explicit): adding half
  // a unit of the last kept bit and clearing the 24 dropped bits rounds the magnitude.
  static Extended Store(Extended value) {
#if defined(__EMSCRIPTEN__)
    // The same on a double: 52 fraction bits under an implicit one, so 13 are dropped; a
    // carry out of the fraction steps the exponent, which is the next power of two.
    // (The web build's library has no std::bit_cast; its compiler has the builtin.)
    auto raw = __builtin_bit_cast(uint64_t, value);
    const uint64_t biased = raw >> 52 & 0x7FFU;
    if (biased == 0 || biased == 0x7FFU) return value;  // zero, subnormal, infinite, NaN
    constexpr uint64_t kHalfUnit = uint64_t{1} << 12;
    raw = (raw + kHalfUnit) & ~(2 * kHalfUnit - 1);
    return __builtin_bit_cast(Extended, raw);
#else
    auto bits = std::bit_cast<Layout>(value);
    const unsigned exponent = bits.signExponent & 0x7FFFU;
    if (exponent == 0 || exponent == 0x7FFFU) return value;  // zero, subnormal, infinite, NaN
    constexpr uint64_t kHalfUnit = uint64_t{1} << 23;
    bits.significand += kHalfUnit;
    if (bits.significand < kHalfUnit) {  // carried out of the top bit: the next power of two
      bits.significand = uint64_t{1} << 63;
      ++bits.signExponent;
    }
    bits.significand &= ~(2 * kHalfUnit - 1);
    return std::bit_cast<Extended>(bits);
#endif
  }

 private:
#if !defined(__EMSCRIPTEN__)
  // The x86 extended format in memory: the significand, then the sign and 15-bit exponent.
  struct Layout {
    uint64_t significand;
    uint16_t signExponent;
    unsigned char padding[sizeof(Extended) - 10];
  };
#endif
  Extended value_ = 0;
};

// A map entry: the stored real to the nearest integer, ties to the even neighbour. Next to
// 1.5 * 2^63 the extended format holds no fraction bits (next to 1.5 * 2^52 a double), so the
// sum is rounded to an integer by the FPU's own rule; the difference is then exact, and small
// enough for a double.
inline int16_t RoundToEven(Extended value) {
#if defined(__EMSCRIPTEN__)
  constexpr Extended kNoFraction = 0x1.8p52;
#else
  constexpr Extended kNoFraction = 0x1.8p63L;
#endif
  const Extended whole = (value + kNoFraction) - kNoFraction;
  return static_cast<int16_t>(static_cast<double>(whole));
}

}  // namespace qel
