/*
 * Rotates pairs of columns by an angle proportional to the row index, reading cosines and sines
 * from tables computed ahead. rope_init has to run first, because rope_fill multiplies by the
 * frequencies it sets. The tables must then cover the row count before rope_slice runs, since it
 * does not look at RCAP.
 */
#include "kernels/rope.h"

#include <cmath>
#include <cstddef>
#include <exception>

#include "core/simd.h"

namespace tavik {

std::array<float, kRopePairs> RINV;
Buffer<float> RCOS;
Buffer<float> RSIN;
int RCAP;

void rope_init() {
  constexpr float kBase = 10000.0f;
  constexpr int kInitialPositions = 512 * kChunkRows;
  // The frequencies fall geometrically from 1 at i = 0 towards 1/10000, which is not reached.
  for (int i = 0; i < kRopePairs; ++i) RINV[i] = powf(kBase, -static_cast<float>(i) / kRopePairs);
  if (RCAP < kInitialPositions) rope_fill(kInitialPositions);
}

void rope_reserve(int rows) {
  if (RCAP >= rows) return;
  std::exception_ptr error;  // no exception may leave a critical section
#pragma omp critical(rope_grow)
  try {
    // Tested again because another thread may have grown the tables while this one waited. A
    // request for 1000 rows fills 1250, so slightly longer ones need no refill.
    if (RCAP < rows) rope_fill(rows + rows / 4);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
}

void rope_fill(int target) {
  const std::size_t size = static_cast<std::size_t>(target) * kRopePairs;
  RCOS.resize(size);
  RSIN.resize(size);
  for (int p = RCAP; p < target; ++p) {
    float* cosines = row(RCOS.data(), p, kRopePairs);
    float* sines = row(RSIN.data(), p, kRopePairs);
    for (int i = 0; i < kRopePairs; ++i) {
      // The angle is rounded to single precision on purpose: in double it is another embedding.
      sincosf(static_cast<float>(p) * RINV[i], &sines[i], &cosines[i]);
    }
  }
  // Set last, so that a resize that throws leaves RCAP at what both tables hold.
  RCAP = target;
}

TAVIK_AVX512 void rope_slice(float* x, int rows, int ld, int col, bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int r = 0; r < rows; ++r) {
    const float* cosines = row(RCOS.data(), r, kRopePairs);
    const float* sines = row(RSIN.data(), r, kRopePairs);
    for (int h = 0; h < kHeads; ++h) {
      float* head = row(x, r, ld) + col + h * kHeadDim;
#pragma omp simd
      for (int d = 0; d < kRopePairs; ++d) {
        // Both values are read before either is written, since the second result needs the old a.
        // With cosine 0 and sine 1, (a, b) becomes (-b, a).
        const float a = head[d];
        const float b = head[d + kRopePairs];
        head[d] = std::fma(cosines[d], a, -(sines[d] * b));
        head[d + kRopePairs] = std::fma(cosines[d], b, sines[d] * a);
      }
    }
  }
}

}  // namespace tavik
