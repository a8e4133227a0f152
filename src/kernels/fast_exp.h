// The kernels' exponential.
//
// Over every float in [-87, 88] the relative error against e^x is below 4.5e-6 (measured
// exhaustively). Outside that range the result is constant, and never zero or infinite:
//
//   x < -87   1.6458126e-38
//   x > 88    1.6516332e+38
//   NaN       NaN
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "core/simd.h"

namespace tavik {

// condition ? a : b, in a form that the compiler does not see through. Given a branch, it moves the
// caller's arithmetic into each arm and then runs every arm on every element: SiLU would always
// divide by the high edge value too, and pay for the subnormal quotients.
TAVIK_INLINE float blend(bool condition, float a, float b) {
  const std::uint32_t mask = -static_cast<std::uint32_t>(condition);
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) |
                              (std::bit_cast<std::uint32_t>(b) & ~mask));
}

// Branch-free, so that it vectorises inside its callers' loops. Which steps are fused is part of
// the result: the latents of a model are meant to be reproducible.
TAVIK_INLINE float fast_exp(float x) {
  constexpr float kLog2e = 1.44269502f;
  constexpr float kLowEdge = 1.6458126e-38f;
  constexpr float kHighEdge = 1.6516332e+38f;

  // e^x = 2^g * 2^f, with g whole and f within about a half of zero.
  const float g = std::floor(std::fma(x, kLog2e, 0.5f));
  const float f = std::fma(x, kLog2e, -g);

  // 2^f by its Taylor series, (ln 2)^k / k!.
  float p = std::fma(f, 0.0013333f, 0.0096181f);
  p = std::fma(p, f, 0.0555041f);
  p = std::fma(p, f, 0.2402265f);
  p = std::fma(p, f, 0.6931472f);
  p = std::fma(p, f, 1.0f);

  // 2^g. Adding 2^23 leaves the biased exponent g + 127 in the low bits; a cast to int would do
  // the same, but is undefined for a NaN.
  const auto exponent = std::bit_cast<std::uint32_t>(g + (0x1p23f + 127.0f));
  const float in_range = p * std::bit_cast<float>(exponent << 23);

  return blend(x < -87.0f, kLowEdge, blend(x > 88.0f, kHighEdge, in_range));
}

}  // namespace tavik
