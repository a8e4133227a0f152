#include "linear/gemm.h"

#include <immintrin.h>
#include <omp.h>

#include <algorithm>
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

// Whole cache lines are written with streaming stores. Every core has read the buffer during the
// previous product, and taking its lines back from all of them costs more than the conversion.
TAVIK_AVX512 void convert_run(const float* src, std::uint16_t* dst, std::size_t count) {
  constexpr std::size_t kLine = sizeof(__m512i) / sizeof *dst;
  std::size_t i = 0;
  for (; i < count && reinterpret_cast<std::uintptr_t>(dst + i) % sizeof(__m512i) != 0; ++i) {
    dst[i] = round_to_bf16(src[i]);
  }
  for (; i + kLine <= count; i += kLine) {
    std::uint16_t line[kLine];
#pragma omp simd
    for (std::size_t k = 0; k < kLine; ++k) line[k] = round_to_bf16(src[i + k]);
    _mm512_stream_si512(reinterpret_cast<__m512i*>(dst + i), _mm512_loadu_si512(line));
  }
  for (; i < count; ++i) dst[i] = round_to_bf16(src[i]);
  _mm_sfence();  // streaming stores are not ordered with the barrier that follows
}

}  // namespace

void to_bf16(const float* src, std::uint16_t* dst, std::size_t count, bool par) {
#pragma omp parallel if (par)
  {
    // The same shares as schedule(static) gives, but as one run for each thread.
    const std::size_t team = omp_get_num_threads(), thread = omp_get_thread_num();
    const std::size_t share = count / team, spare = count % team;
    const std::size_t first = thread * share + std::min(thread, spare);
    convert_run(src + first, dst + first, share + (thread < spare));
  }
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
