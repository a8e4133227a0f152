// The linear layer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavik {

// dst (M x N) = src (M x K) * the weight matrix called `wname` (K x N), in precision PREC. In bf16
// the input is first rounded into the slot's arena, on one thread unless `par`; the product itself
// always runs on oneDNN's threads. Raises std::out_of_range for an unknown name, even if M is 0.
void gemm(int slot, const float* src, const char* wname, int M, int N, int K, float* dst, bool par);

// Rounds to the nearest bf16, ties to even. Subnormals are kept, and a NaN stays a NaN.
void to_bf16(const float* src, std::uint16_t* dst, std::size_t count, bool par);

}  // namespace tavik
