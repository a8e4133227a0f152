/*
 * Checks the conversion to bf16 against a separate rounding that compares distances, on one thread
 * and on teams, and checks that gemm() rejects names its weight set lacks.
 */
#include "linear/gemm.h"

#include <gmock/gmock.h>

#include "core/arena.h"
#include "support/floats.h"
#include "support/library.h"
#include "support/weight_set.h"

namespace tavik::test {
namespace {

// Picks the nearer of the two neighbouring bf16 values by their distances.
std::uint16_t nearest_bf16(float x) {
  // Dropping the low half rounds towards zero for either sign, so the other neighbour, down + 1,
  // is the one larger in magnitude.
  const auto down = static_cast<std::uint16_t>(bits(x) >> 16);
  // Infinity counts as 2^128, the next step after the largest finite value, which keeps the
  // distances finite. So 0x7F7F8000 is a tie and goes to the even 0x7F80, infinity.
  const auto magnitude = [](std::uint32_t half) {
    return (half & 0x7FFF) == 0x7F80 ? 0x1p128 : std::abs(from_bits(half << 16));
  };
  if (std::isinf(x)) return down;
  const double below = std::abs(x) - magnitude(down), above = magnitude(down + 1) - std::abs(x);
  // On a tie the even pattern wins: 0x3F808000 goes down to 0x3F80, and 0x3F818000 up to 0x3F82.
  return below < above || (below == above && down % 2 == 0) ? down : down + 1;
}

TEST(ToBf16, KnownValues) {
  const std::pair<std::uint32_t, std::uint16_t> cases[] = {
      {0x3F800000, 0x3F80}, {0x3F808000, 0x3F80}, {0x3F818000, 0x3F82}, {0x3F808001, 0x3F81},
      {0x7F800000, 0x7F80}, {0xFF800000, 0xFF80}, {0x7F7F8000, 0x7F80}, {0x00018000, 0x0002},
      {0x80000000, 0x8000}, {0x7FC00000, 0x7FC0},
  };
  for (const auto& [pattern, want] : cases) {
    const float x = from_bits(pattern);
    std::uint16_t got = 0;
    to_bf16(&x, &got, 1, true);
    EXPECT_EQ(got, want) << std::hex << pattern;
  }
}

TEST(ToBf16, RoundsEveryNumberToNearestEvenAndKeepsEveryNaN) {
  Floats x;
  for (std::uint32_t upper = 0; upper <= 0xFFFF; ++upper) {
    // The low halves lie at and next to both neighbours and the midpoint 0x8000, the places where
    // the rounding can change direction.
    for (const std::uint32_t lower : {0, 1, 0x7FFF, 0x8000, 0x8001, 0xFFFF}) {
      x.push_back(from_bits(upper << 16 | lower));
    }
  }
  // The short counts take the end of the list, which holds only NaNs. The full count covers every
  // upper half.
  for (const std::size_t count : {0UL, 2UL, 31UL, 32UL, 33UL, x.size()}) {
    const std::span<const float> src = std::span(x).last(count);
    Floats want;
    for (const float v : src) want.push_back(std::isnan(v) ? v : from_bits(nearest_bf16(v) << 16));
    for_each_team([&](bool par) {
      Guarded<std::uint16_t> dst(count);
      to_bf16(src.data(), dst.data(), count, par);
      Floats got;
      for (const std::uint32_t half : dst.values()) got.push_back(from_bits(half << 16));
      EXPECT_TRUE(same_bits(got, want)) << count;
    });
  }
}

TEST(Gemm, AnUnknownNameRaisesEvenForZeroRows) {
  for (const int precision : {kBf16, kFp32}) {
    ASSERT_EQ(tavik_enc_init(weights().prefix.c_str(), 2, precision), 0);
    grow(AR[0], 17);
    const Floats src(16);
    // fp32 never falls back on a name that only the bf16 set has.
    const char* name = precision == kFp32 ? "map_in.b" : "Map_in.w";
    for (const int rows : {0, 1}) {
      // The destination is null even for one row, so the name has to be looked up before anything
      // is written.
      EXPECT_THAT([&] { gemm(0, src.data(), name, rows, 16, 16, nullptr, true); },
                  testing::ThrowsMessage<std::out_of_range>("map::at"));
    }
  }
}

}  // namespace
}  // namespace tavik::test
