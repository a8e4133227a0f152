/*
 * Pins fast_exp() to exact bits, first at known points and then against a reference over a sweep
 * of all float patterns, whose error is bounded too.
 */
#include "kernels/fast_exp.h"

#include "support/floats.h"
#include "support/reference_kernels.h"

namespace tavik::test {
namespace {

// Inputs past either edge share one result, which lies slightly inside the value at the edge:
// 0x00B3368F below -87, against 0x00B33683 at -87 itself.
TEST(FastExp, KnownValues) {
  const struct {
    float x;
    std::uint32_t want;
  } cases[] = {
      {0.0f, 0x3F800000},   {1.0f, 0x402DF84A},
      {-1.0f, 0x3EBC5A9F},  {2.0f, 0x40EC7325},
      {-87.0f, 0x00B33683}, {std::nextafter(-87.0f, -kInf), 0x00B3368F},
      {-88.0f, 0x00B3368F}, {-kInf, 0x00B3368F},
      {88.0f, 0x7EF882A4},  {std::nextafter(88.0f, kInf), 0x7EF88299},
      {kInf, 0x7EF88299},
  };
  for (const auto& c : cases) EXPECT_EQ(bits(fast_exp(c.x)), c.want) << c.x;
  EXPECT_TRUE(std::isnan(fast_exp(kNaN)));
}

TEST(FastExp, MatchesTheReferenceWhichIsWithinTheStatedBound) {
  Floats got, want;
  double worst = 0;
  // The counter has 64 bits because a 32-bit one would wrap and never pass the limit. The step
  // leaves about 4.2 million patterns.
  for (std::uint64_t u = 0; u <= 0xFFFFFFFF; u += 1021) {
    const float x = from_bits(static_cast<std::uint32_t>(u));
    got.push_back(fast_exp(x));
    want.push_back(reference::exp(x));
    if (x >= -87 && x <= 88) worst = std::max(worst, std::abs(want.back() / std::exp(1.0 * x) - 1));
  }
  EXPECT_TRUE(same_bits(got, want));
  EXPECT_LT(worst, 4.5e-6);
}

// Fails if a build has linked in the start-up code that comes with fast-math.
TEST(Arithmetic, SubnormalsAreNotFlushed) {
  // The result is just above the smallest normal float, so a quarter of it is subnormal. volatile
  // keeps the multiplication at run time, where flushing would show.
  const volatile float low_edge = fast_exp(-100.0f);
  EXPECT_EQ(bits(low_edge * 0.25f), 0x002CCDA4U);
}

}  // namespace
}  // namespace tavik::test
