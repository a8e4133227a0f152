/*
 * Computes the kernels' mathematics twice: in namespace reference with float steps in a fixed
 * order, and in namespace exact in double precision, to judge the first by. dyt, silu and softmax
 * share the float exp, so a change to it moves all three. An attention row holds five slices of
 * 1536: a query, a key, the values, and a second query and key. Both pairs weight the same values,
 * and the result is the first sum minus the second.
 */
#include "support/reference_kernels.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

#include "support/floats.h"

namespace tavik::test::reference {
namespace {

// The softmax weights of one query over the keys lo..hi, both given by their first column.
Floats softmax(const float* query, const float* keys, int lo, int hi) {
  Floats p;
  float max = from_bits(0xF149F2CA);
  for (int j = lo; j <= hi; ++j) {
    float lanes[8] = {};
    // Dimension d adds to lane d % 8 and the lanes are summed last. Float sums depend on their
    // order, so another order can change the low bits. The factor 0.125 is 1 / sqrt(64).
    for (int d = 0; d < 64; ++d)
      lanes[d % 8] = std::fma(query[d], keys[j * 7680 + d], lanes[d % 8]);
    p.push_back(std::accumulate(lanes, lanes + 8, 0.0f) * 0.125f);
    if (p.back() > max) max = p.back();
  }
  // This is the exp defined below, not the C library's. With the largest score taken off first,
  // its argument is never above 0.
  for (float& v : p) v = exp(v - max);
  const float inverse = 1.0f / std::accumulate(p.begin(), p.end(), 0.0f);
  for (float& v : p) v *= inverse;
  return p;
}

}  // namespace

float exp(float x) {
  // NaN has to leave here: it would pass both range checks, and converting it to int at the end is
  // undefined.
  if (std::isnan(x)) return x;
  if (x < -87.0f) return from_bits(0x00B3368F);
  if (x > 88.0f) return from_bits(0x7EF88299);
  const float log2e = from_bits(0x3FB8AA3B);
  // Splits x * log2e into a whole g and a rest f within about half of zero, so the polynomial
  // covers a short range and ldexp supplies the power of two. For x = 1, g is 1 and f about 0.443.
  const float g = std::floor(std::fma(x, log2e, 0.5f));
  const float f = std::fma(x, log2e, -g);
  float p = from_bits(0x3AAEC220);
  for (const std::uint32_t c : {0x3C1D953C, 0x3D635844, 0x3E75FDF0, 0x3F317218, 0x3F800000}) {
    p = std::fma(p, f, from_bits(c));
  }
  return std::ldexp(p, static_cast<int>(g));
}

float dyt(float x, float alpha, float gamma, float beta) {
  // tanh(y) is 1 - 2 / (e^(2y) + 1), hence the doubling. Past the limits tanh counts as -1 or 1.
  const float t = 2.0f * (alpha * x);
  if (t < -87.0f) return beta - gamma;
  if (t > 88.0f) return gamma + beta;
  const float scaled = gamma * (1.0f - 2.0f / (exp(t) + 1.0f));
  return scaled + beta;
}

float silu(float z) {
  if (z > 87.0f) return z;
  // The divisor is what exp returns above 88, with the + 1 left out.
  if (z < -88.0f) return z / from_bits(0x7EF88299);
  return z / (exp(-z) + 1.0f);
}

void rotate(float* slice, int position) {
  for (int d = 0; d < 16; ++d) {
    // The exponent is -d / 16, so the angle is the whole position for d = 0 and a hundredth of it
    // for d = 8.
    const float frequency = powf(10000.0f, -static_cast<float>(2 * d) * 0.03125f);
    float s = 0, c = 0;
    sincosf(static_cast<float>(position) * frequency, &s, &c);
    // In each head of 64, value d pairs with d + 16, and the upper 32 values stay as they are.
    for (int i = d; i < 1536; i += 64) {
      const float a = slice[i], b = slice[i + 16];
      slice[i] = std::fma(c, a, -(s * b));
      slice[i + 16] = std::fma(c, b, s * a);
    }
  }
}

Floats attention(const Floats& qkv) {
  const int rows = static_cast<int>(qkv.size() / 7680);
  Floats out;
  for (int q = 0; q < rows; ++q) {
    // The window reaches 17 rows either way and is cut at the ends: of 35 rows, row 0 sees 18 and
    // row 17 sees all.
    const int lo = std::max(q - 17, 0), hi = std::min(q + 17, rows - 1);
    for (int head = 0; head < 1536; head += 64) {
      const Floats w1 = softmax(&qkv[q * 7680 + head], &qkv[1536 + head], lo, hi);
      const Floats w2 = softmax(&qkv[q * 7680 + 4608 + head], &qkv[6144 + head], lo, hi);
      for (int d = 0; d < 64; ++d) {
        float first = 0.0f, second = 0.0f;
        for (int j = lo; j <= hi; ++j) {
          first = std::fma(w1[j - lo], qkv[j * 7680 + 3072 + head + d], first);
          second = std::fma(w2[j - lo], qkv[j * 7680 + 3072 + head + d], second);
        }
        out.push_back(first - second);
      }
    }
  }
  return out;
}

}  // namespace tavik::test::reference

namespace tavik::test::exact {

void rotate(double* slice, int position) {
  for (int i = 0; i < 1536; ++i) {
    if (i % 64 >= 16) continue;
    const double angle = position * std::pow(10000.0, -(i % 64) / 16.0);
    const auto z = std::complex(slice[i], slice[i + 16]) * std::polar(1.0, angle);
    slice[i] = z.real();
    slice[i + 16] = z.imag();
  }
}

std::vector<double> attention(const std::vector<double>& qkv) {
  const int rows = static_cast<int>(qkv.size() / 7680);
  const auto head_of = [&](int r, int slice, int h) {
    return &qkv[r * 7680 + slice * 1536 + h * 64];
  };
  struct Map {
    int queries, keys;
    double sign;
  };
  std::vector<double> out(rows * 1536UL);
  for (const Map map : {Map{0, 1, +1.0}, Map{3, 4, -1.0}}) {
    for (int i = 0; i < rows * 24; ++i) {
      const int q = i / 24, h = i % 24;
      const double* query = head_of(q, map.queries, h);
      double weighted[64] = {}, total = 0;
      for (int j = 0; j < rows; ++j) {
        if (std::abs(j - q) > 17) continue;
        const double dot = std::inner_product(query, query + 64, head_of(j, map.keys, h), 0.0);
        // The largest score is not taken off here, so dot / 8 has to stay below about 709 for a
        // finite weight.
        const double weight = std::exp(dot / std::sqrt(64.0));
        total += weight;
        for (int d = 0; d < 64; ++d) weighted[d] += weight * head_of(j, 2, h)[d];
      }
      for (int d = 0; d < 64; ++d) out[i * 64 + d] += map.sign * weighted[d] / total;
    }
  }
  return out;
}

}  // namespace tavik::test::exact
