// Kernels that compute every element on its own, over dense row-major matrices.
//
// Each opens one OpenMP region: the default team when `par` is true, the calling thread alone when
// it is false. The results are the same bits either way.
#pragma once

#include "core/buffer.h"

namespace tavik {

// y = gamma * tanh(alpha * x) + beta, with one gain and offset for each of the `cols` columns.
void dyt(const float* x, float* y, int rows, int cols, float alpha, const unaligned_float* gamma,
         const unaligned_float* beta, bool par);

// The same in place, on the kDim columns from `col` of a matrix with row stride `ld`. All heads
// share the kHeadDim gains and offsets.
void dyt_slice(float* x, int rows, int ld, int col, float alpha, const unaligned_float* gamma,
               const unaligned_float* beta, bool par);

// act (rows x kHiddenDim) = the linear half of ff (rows x kGluDim) times SiLU of its gate half.
void glu_silu(const float* ff, float* act, int rows, bool par);

// x += r, both rows x kDim.
void resadd(float* x, const float* r, int rows, bool par);

// Adds the `cols` values of b to every row of x.
void addbias(float* x, const unaligned_float* b, int rows, int cols, bool par);

}  // namespace tavik
