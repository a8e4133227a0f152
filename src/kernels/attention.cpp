#include "kernels/attention.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "core/buffer.h"
#include "core/model.h"
#include "core/simd.h"
#include "kernels/fast_exp.h"

namespace tavik {
namespace {

constexpr int kLanes = 8;              // partial sums of a dot product
constexpr int kScoreSlots = 64;        // at least the widest window
constexpr float kScoreScale = 0.125f;  // 1 / sqrt(kHeadDim)
constexpr float kLowestMax = -1e30f;

// The head that this thread is working on: its five slices, each a dense rows x kHeadDim matrix.
thread_local Buffer<float> G;

TAVIK_AVX512 TAVIK_INLINE float score(const float* query, const float* key) {
  __m256 lanes = _mm256_setzero_ps();
  for (int d = 0; d < kHeadDim; d += kLanes) {
    lanes = _mm256_fmadd_ps(_mm256_loadu_ps(query + d), _mm256_loadu_ps(key + d), lanes);
  }
  float total = 0.0f;
  for (int l = 0; l < kLanes; ++l) total += lanes[l];
  return total * kScoreScale;
}

TAVIK_AVX512 void attend_head(const float* qkv, int rows, float* out) {
  G.resize(static_cast<std::size_t>(rows) * kSlices * kHeadDim);
  const auto at = [g = G.data(), rows](int slice, int r) {
    return row(g, slice / kDim * rows + r, kHeadDim);
  };
  for (int r = 0; r < rows; ++r) {
    for (const int slice : {kQ1, kK1, kV, kQ2, kK2}) {
      std::copy_n(row(qkv, r, kQkvDim) + slice, kHeadDim, at(slice, r));
    }
  }

  for (int q = 0; q < rows; ++q) {
    const int lo = std::max(q - kHalfWindow, 0);
    const int count = std::min(q + kHalfWindow, rows - 1) - lo + 1;

    float p1[kScoreSlots], p2[kScoreSlots];
    float m1 = kLowestMax, m2 = kLowestMax;
    for (int j = 0; j < count; ++j) {
      p1[j] = score(at(kQ1, q), at(kK1, lo + j));
      p2[j] = score(at(kQ2, q), at(kK2, lo + j));
      if (p1[j] > m1) m1 = p1[j];
      if (p2[j] > m2) m2 = p2[j];
    }

#pragma omp simd
    for (int j = 0; j < count; ++j) {
      p1[j] = fast_exp(p1[j] - m1);
      p2[j] = fast_exp(p2[j] - m2);
    }
    float sum1 = 0.0f, sum2 = 0.0f;
    for (int j = 0; j < count; ++j) {
      sum1 += p1[j];
      sum2 += p2[j];
    }
    const float inv1 = 1.0f / sum1, inv2 = 1.0f / sum2;

    float acc1[kHeadDim] = {}, acc2[kHeadDim] = {};
    for (int j = 0; j < count; ++j) {
      const float* v = at(kV, lo + j);
      const float w1 = inv1 * p1[j], w2 = inv2 * p2[j];
#pragma omp simd
      for (int d = 0; d < kHeadDim; ++d) {
        acc1[d] = std::fma(w1, v[d], acc1[d]);
        acc2[d] = std::fma(w2, v[d], acc2[d]);
      }
    }
    for (int d = 0; d < kHeadDim; ++d) row(out, q, kDim)[d] = acc1[d] - acc2[d];
  }
}

}  // namespace

void diff_attn_banded(const float* qkv, int rows, float* out, bool par) {
  if (rows <= 0) return;
  bool out_of_memory = false;  // no exception may leave a parallel region
#pragma omp parallel for schedule(dynamic, 1) reduction(|| : out_of_memory) if (par)
  for (int h = 0; h < kHeads; ++h) {
    try {
      attend_head(qkv + h * kHeadDim, rows, out + h * kHeadDim);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  }
  if (out_of_memory) throw std::bad_alloc();
}

}  // namespace tavik
