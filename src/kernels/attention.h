#pragma once

namespace tavik {

// Banded differential attention. For each head,
//
//   out = softmax(q1 k1' / 8) v - softmax(q2 k2' / 8) v,
//
// where a row sees the rows within kHalfWindow of it. `qkv` is rows x kQkvDim and `out` is
// rows x kDim. The result is the same bits for any team size, `par` false included.
//
// Each thread keeps kSlices x rows x kHeadDim floats of scratch until it ends. If that cannot
// grow, the call raises std::bad_alloc with `out` partly written.
void diff_attn_banded(const float* qkv, int rows, float* out, bool par);

}  // namespace tavik
