// Rotary position embedding. A row's position is its index in the whole sequence.
#pragma once

#include <array>

#include "core/buffer.h"
#include "core/model.h"

namespace tavik {

// The tables are read without a lock and may move when they grow, so nothing that grows them may
// overlap rope_slice.
extern std::array<float, kRopePairs> RINV;  // inverse frequencies
extern Buffer<float> RCOS;                  // kRopePairs cosines for each position
extern Buffer<float> RSIN;                  // kRopePairs sines for each position
extern int RCAP;                            // positions that both cover; never decreases

// Computes RINV and makes the tables cover a request of 512 chunks.
void rope_init();

// Makes the tables cover `rows` positions, with a quarter to spare if they have to grow.
void rope_reserve(int rows);

// Extends the tables to `target` > RCAP positions. After std::bad_alloc, here or in the two
// functions above, RCAP is unchanged and the positions below it are still valid.
void rope_fill(int target);

// Rotates, in place, the kDim columns from `col` of a matrix with row stride `ld` and at most RCAP
// rows. In each head, column d < kRopePairs is paired with column d + kRopePairs; the rest stay.
void rope_slice(float* x, int rows, int ld, int col, bool par);

}  // namespace tavik
