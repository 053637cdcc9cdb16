#include "common/real48.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <random>
#include <vector>

namespace qel::test {
namespace {

TEST(Real48, StoreKeepsFortyBitsTiesAwayFromZero) {
  const Extended unit = std::ldexp(1.0L, -39);  // the last kept bit of a value in [1, 2)
  const struct {
    Extended in, out;
  } cases[] = {
      {1.0L, 1.0L},
      {1.0L + unit, 1.0L + unit},             // exactly representable
      {1.0L + unit / 2, 1.0L + unit},         // first dropped bit 1, rest 0: up
      {1.0L + unit / 2 - unit / 1024, 1.0L},  // below the half: down
      {-(1.0L + unit / 2), -(1.0L + unit)},   // away from zero for negatives too
      {2.0L - unit / 2, 2.0L},                // carries into the next binade
      {0.0L, 0.0L},
  };
  for (auto c : cases) EXPECT_EQ(Real48::Store(c.in), c.out) << static_cast<double>(c.in);
}

// The store as its rule reads: scale the magnitude to [2^39, 2^40), add one half, cut the
// fraction. Compared with Real48::Store over values of every kind the tables make and more.
Extended StoreByDefinition(Extended value) {
  if (value == 0 || !std::isfinite(value)) return value;
  int exponent = 0;
  const Extended fraction = std::frexp(std::fabs(value), &exponent);
  const Extended kept = std::floor(std::ldexp(fraction, 40) + 0.5L);
  return std::copysign(std::ldexp(kept, exponent - 40), value);
}

TEST(Real48, StoreMatchesItsDefinition) {
  std::mt19937_64 random(11);
  const Extended unit = std::ldexp(1.0L, -39);
  std::vector<Extended> values = {
      std::ldexp(1.0L, -16000), -std::ldexp(1.0L, 16000), 127.0L, 0.01L, 1.0L + unit / 2,
      2.0L - unit / 4,          -(1.0L + 3 * unit / 2)};
  for (int i = 0; i < 200000; ++i) {
    // 64 random significant bits at a random binade; every eighth with the 23 lowest cleared,
    // so exact ties and near ties come up often.
    uint64_t bits = random() | uint64_t{1} << 63;
    if (i % 8 == 0) bits &= ~((uint64_t{1} << 23) - 1);
    if (i % 16 == 0)
      bits |= (uint64_t{1} << 63) - (uint64_t{1} << 23);  // carries into the next binade
    const Extended v =
        std::ldexp(static_cast<Extended>(bits), static_cast<int>(random() % 400) - 263);
    values.push_back(i % 2 == 0 ? v : -v);
  }
  for (Extended v : values)
    ASSERT_EQ(Real48::Store(v), StoreByDefinition(v)) << static_cast<double>(v);
  for (Extended v : values) {
    const Extended small =
        std::fmod(v, 32000.0L);  // map entries come from values well inside int16
    ASSERT_EQ(RoundToEven(small), static_cast<int16_t>(std::nearbyint(small)))
        << static_cast<double>(small);
  }
}

TEST(Real48, AssignmentStores) {
  const Extended unit = std::ldexp(1.0L, -35);  // last kept bit of a value in [16, 32)
  Real48 r = 16.5L + unit / 2;
  EXPECT_EQ(static_cast<Extended>(r), 16.5L + unit);
  r = r + 1.0L;
  EXPECT_EQ(static_cast<Extended>(r), 17.5L + unit);
}

TEST(Real48, MapEntriesRoundTiesToEven) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  const struct {
    Extended in;
    int out;
  } cases[] = {{8.5L, 8}, {13.5L, 14},    {0.5L, 0},     {1.5L, 2},
               {2.5L, 2}, {-0.49995L, 0}, {-50.5L, -50}, {16.5000001L, 17}};
  for (auto c : cases) EXPECT_EQ(RoundToEven(c.in), c.out) << static_cast<double>(c.in);
}

}  // namespace
}  // namespace qel::test
