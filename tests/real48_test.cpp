#include "common/real48.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace qel::test {
namespace {

TEST(Real48, StoreKeepsFortyBitsTiesAwayFromZero) {
  const Extended unit = std::ldexp(1.0L, -39);  // the last kept bit of a value in [1, 2)
  const struct { Extended in, out; } cases[] = {
      {1.0L, 1.0L},
      {1.0L + unit, 1.0L + unit},                       // exactly representable
      {1.0L + unit / 2, 1.0L + unit},                   // first dropped bit 1, rest 0: up
      {1.0L + unit / 2 - unit / 1024, 1.0L},            // below the half: down
      {-(1.0L + unit / 2), -(1.0L + unit)},             // away from zero for negatives too
      {2.0L - unit / 2, 2.0L},                          // carries into the next binade
      {0.0L, 0.0L},
  };
  for (auto c : cases) EXPECT_EQ(Real48::Store(c.in), c.out) << static_cast<double>(c.in);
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
  const struct { Extended in; int out; } cases[] = {
      {8.5L, 8}, {13.5L, 14}, {0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.49995L, 0}, {-50.5L, -50}, {16.5000001L, 17}};
  for (auto c : cases) EXPECT_EQ(RoundToEven(c.in), c.out) << static_cast<double>(c.in);
}

}  // namespace
}  // namespace qel::test
