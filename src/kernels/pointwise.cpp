/*
 * Applies element-wise steps to row-major matrices: a scaled and shifted tanh, a SiLU gate and two
 * kinds of addition. The row-wise kernels hand whole rows to threads and vectorise along each row,
 * while resadd splits one flat run of elements. No element depends on another, so the split cannot
 * change a result. Both the tanh and the gate rest on fast_exp, whose bounded range keeps their
 * divisors finite.
 */
#include "kernels/pointwise.h"

#include <algorithm>
#include <cstddef>

#include "core/model.h"
#include "core/simd.h"
#include "kernels/fast_exp.h"

namespace tavik {
namespace {

// DyT of `count` consecutive values; x and y may be the same run. At the two edge values of
// fast_exp the tanh comes out as exactly -1 and +1, so saturation needs no case of its own.
TAVIK_INLINE void dyt_run(const float* x, float* y, int count, float alpha,
                          const unaligned_float* gamma, const unaligned_float* beta) {
#pragma omp simd
  for (int c = 0; c < count; ++c) {
    const float a = alpha * x[c];
    // tanh(a) = 1 - 2 / (e^2a + 1), which needs one exponential. At a = 0 it gives 1 - 2/2 = 0; at
    // a = 50, fast_exp(100) is its upper constant, the quotient vanishes beside 1 and the result
    // is 1.
    const float tanh_a = 1.0f - 2.0f / (fast_exp(a + a) + 1.0f);
    y[c] = gamma[c] * tanh_a + beta[c];
  }
}

TAVIK_INLINE float silu(float z) {
  // The divisor is at least 1, so nothing is divided by zero. At z = -100 it stops near 1.65e38
  // and the result is about -6e-37.
  return z / (fast_exp(-z) + 1.0f);
}

}  // namespace

TAVIK_AVX512 void dyt(const float* x, float* y, int rows, int cols, float alpha,
                      const unaligned_float* gamma, const unaligned_float* beta, bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int r = 0; r < rows; ++r) {
    dyt_run(row(x, r, cols), row(y, r, cols), cols, alpha, gamma, beta);
  }
}

TAVIK_AVX512 void dyt_slice(float* x, int rows, int ld, int col, float alpha,
                            const unaligned_float* gamma, const unaligned_float* beta, bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int r = 0; r < rows; ++r) {
    for (int h = 0; h < kHeads; ++h) {
      float* head = row(x, r, ld) + col + h * kHeadDim;
      dyt_run(head, head, kHeadDim, alpha, gamma, beta);
    }
  }
}

TAVIK_AVX512 void glu_silu(const float* ff, float* act, int rows, bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int r = 0; r < rows; ++r) {
    const float* linear = row(ff, r, kGluDim);
    const float* gate = linear + kHiddenDim;
    float* gated = row(act, r, kHiddenDim);
#pragma omp simd
    for (int i = 0; i < kHiddenDim; ++i) gated[i] = linear[i] * silu(gate[i]);
  }
}

TAVIK_AVX512 void resadd(float* x, const float* r, int rows, bool par) {
  // A negative row count must become zero before the cast, which would otherwise wrap it to a huge
  // count.
  const std::size_t count = static_cast<std::size_t>(std::max(rows, 0)) * kDim;
#pragma omp parallel for simd schedule(static) if (parallel : par)
  for (std::size_t k = 0; k < count; ++k) x[k] += r[k];
}

TAVIK_AVX512 void addbias(float* x, const unaligned_float* b, int rows, int cols, bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int r = 0; r < rows; ++r) {
    float* values = row(x, r, cols);
#pragma omp simd
    for (int c = 0; c < cols; ++c) values[c] += b[c];
  }
}

}  // namespace tavik
