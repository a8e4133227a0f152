#include "linear/gemm.h"

#include <bit>

#include "core/arena.h"
#include "core/simd.h"
#include "core/state.h"
#include "linear/matmul.h"
#include "weights/store.h"

namespace tavik {
namespace {

// Not the processor's own conversion, which flushes subnormals and is not in all of AVX-512.
TAVIK_INLINE std::uint16_t round_to_bf16(float x) {
  const auto u = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t rounded = u + 0x7FFF + (u >> 16 & 1);
  // Rounding could carry a NaN over into zero and truncating could leave an infinity, so a NaN is
  // truncated with its quiet bit set.
  const bool nan = (u & 0x7FFFFFFF) > 0x7F800000;
  return static_cast<std::uint16_t>((nan ? u | 0x00400000 : rounded) >> 16);
}

}  // namespace

TAVIK_AVX512 void to_bf16(const float* src, std::uint16_t* dst, std::size_t count, bool par) {
#pragma omp parallel for simd schedule(static) if (parallel : par)
  for (std::size_t i = 0; i < count; ++i) dst[i] = round_to_bf16(src[i]);
}

void gemm(int slot, const float* src, const char* wname, int M, int N, int K, float* dst,
          bool par) {
  if (PREC) {
    gemm_f32(slot, src, WF32.at(wname), M, N, K, dst);
  } else {
    std::uint16_t* bf = AR[slot].bf.data();
    to_bf16(src, bf, static_cast<std::size_t>(M) * K, par);
    gemm_bf16(slot, bf, static_cast<const std::uint16_t*>(TEN.at(wname).data), M, N, K, dst);
  }
}

}  // namespace tavik
