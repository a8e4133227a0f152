// The order of every sum here is part of the result, so a vector never splits a sum: it runs across
// the two maps, across keys or across columns. The compiler does not find that form by itself.
#include "kernels/attention.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <new>
#include <utility>

#include "core/buffer.h"
#include "core/model.h"
#include "core/simd.h"
#include "kernels/fast_exp.h"

namespace tavik {
namespace {

constexpr int kLanes = 8;  // partial sums of a dot product, and so keys in a group
constexpr int kGroups = (2 * kHalfWindow + kLanes) / kLanes;  // enough for the widest window
constexpr int kVector = 2 * kLanes;
constexpr int kRowsAhead = 3;          // how far prefetching runs ahead
constexpr float kScoreScale = 0.125f;  // 1 / sqrt(kHeadDim)
constexpr float kLowestMax = -1e30f;

// kLanes values of the first map, followed by the corresponding values of the second.
using BothMaps = __m512;

// The head that this thread is working on: its five slices, each a dense rows x kHeadDim matrix.
//
// A plain pointer, because exit() destroys thread-local objects before it runs the host's exit
// handlers: one that encodes then makes a new G instead of using a freed one. Such a call is still
// not safe, since the arena or oneDNN's own state may be gone by then.
thread_local Buffer<float>* G;

struct OwnerOfG {
  void create() { G = new Buffer<float>; }
  ~OwnerOfG() { delete std::exchange(G, nullptr); }
};
thread_local OwnerOfG G_OWNER;

// What one query attends to, in G.
struct Window {
  const float *q1, *q2;      // one row
  const float *k1, *k2, *v;  // `keys` rows
  int keys;

  int groups() const { return (keys + kLanes - 1) / kLanes; }
};

// One value for each key of a window and each map: first its score, then its weight.
// Aligned by size, since outside an AVX-512 function alignof(BothMaps) is only 16.
struct alignas(sizeof(BothMaps)) Weights {
  float groups[kGroups][kVector];

  float of(int map, unsigned key) const {
    return groups[key / kLanes][map * kLanes + key % kLanes];
  }
};

template <bool kForWriting>
TAVIK_INLINE void prefetch_row(const float* head) {
  for (int d = 0; d < kHeadDim; d += kVector) __builtin_prefetch(head + d, kForWriting);
}

// One head's columns of the queries-keys-values matrix, and their copy in this thread's G.
// A slice is named by its first column.
class Head {
 public:
  Head(const float* first_column, int rows) : qkv_(first_column), rows_(rows) {
    if (!G) G_OWNER.create();
    G->resize(static_cast<std::size_t>(rows) * kSlices * kHeadDim);
    g_ = G->data();
  }

  TAVIK_INLINE void gather(int r) const {
    for (const int slice : {kQ1, kK1, kV, kQ2, kK2}) {
      const float* from = in_qkv(slice, r);
      float* to = in_g(slice, r);
#pragma omp simd
      for (int d = 0; d < kHeadDim; ++d) to[d] = from[d];
    }
  }

  // Other cores wrote the rows, and the processor does not follow their stride by itself.
  TAVIK_INLINE void prefetch(int slice, int q) const {
    const int r = std::min(q + kHalfWindow + kRowsAhead, rows_ - 1);
    prefetch_row<false>(in_qkv(slice, r));
    prefetch_row<true>(in_g(slice, r));
  }

  Window window(int q) const {
    const int lo = std::max(q - kHalfWindow, 0);
    const int hi = std::min(q + kHalfWindow, rows_ - 1);
    return {in_g(kQ1, q), in_g(kQ2, q), in_g(kK1, lo), in_g(kK2, lo), in_g(kV, lo), hi - lo + 1};
  }

 private:
  const float* in_qkv(int slice, int r) const {
    return row(qkv_, r, kQkvDim) + slice;
  }
  float* in_g(int slice, int r) const {
    return row(g_, slice / kDim * rows_ + r, kHeadDim);
  }

  const float* qkv_;
  float* g_;
  int rows_;
};

TAVIK_AVX512 TAVIK_INLINE BothMaps load_both(const float* first, const float* second) {
  const __m512 low = _mm512_castps256_ps512(_mm256_loadu_ps(first));
  return _mm512_insertf32x8(low, _mm256_loadu_ps(second), 1);
}

TAVIK_AVX512 TAVIK_INLINE BothMaps broadcast_both(float first, float second) {
  return _mm512_mask_blend_ps(0xFF00, _mm512_set1_ps(first), _mm512_set1_ps(second));
}

// Transposes each map's kLanes x kLanes matrix, by three perfect shuffles.
TAVIK_AVX512 TAVIK_INLINE void transpose(BothMaps (&m)[kLanes]) {
  const __m512i zip_low =
      _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27);
  const __m512i zip_high = _mm512_add_epi32(zip_low, _mm512_set1_epi32(kLanes / 2));
  for (int round = 0; round < 3; ++round) {
    BothMaps next[kLanes];
    for (int i = 0; i < kLanes / 2; ++i) {
      next[2 * i] = _mm512_permutex2var_ps(m[i], zip_low, m[i + kLanes / 2]);
      next[2 * i + 1] = _mm512_permutex2var_ps(m[i], zip_high, m[i + kLanes / 2]);
    }
    for (int i = 0; i < kLanes; ++i) m[i] = next[i];
  }
}

// Gives every lane the largest of its map's lanes.
TAVIK_AVX512 TAVIK_INLINE BothMaps spread_max(BothMaps x) {
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int distance = 1; distance < kLanes; distance *= 2) {
    const BothMaps other = _mm512_permutex2var_ps(x, lane ^ _mm512_set1_epi32(distance), x);
    x = other > x ? other : x;
  }
  return x;
}

// The scores of one group of keys.
TAVIK_AVX512 TAVIK_INLINE BothMaps score_group(const BothMaps* query, const Window& w, int group) {
  BothMaps sums[kLanes];  // sums[k]: the partial sums of key k
#pragma GCC unroll 8
  for (int k = 0; k < kLanes; ++k) {
    const int key = group * kLanes + k;
    if (k > 0 && key >= w.keys) {
      sums[k] = sums[0];  // a copy of a real key fills the group without changing the maximum
      continue;
    }
    sums[k] = _mm512_setzero_ps();
    for (int d = 0; d < kHeadDim; d += kLanes) {
      const BothMaps keys = load_both(row(w.k1, key, kHeadDim) + d, row(w.k2, key, kHeadDim) + d);
      sums[k] = _mm512_fmadd_ps(query[d / kLanes], keys, sums[k]);
    }
  }
  transpose(sums);  // sums[l]: partial sum l of every key, so they add up in order as vectors
  BothMaps total = _mm512_setzero_ps();
  for (const BothMaps sum : sums) total += sum;
  return total * kScoreScale;
}

// Writes the scores of query q, and returns each map's largest in all of that map's lanes.
TAVIK_AVX512 TAVIK_INLINE BothMaps score(const Head& head, int q, Weights& scores) {
  const Window w = head.window(q);
  BothMaps query[kHeadDim / kLanes];
  for (int d = 0; d < kHeadDim; d += kLanes) query[d / kLanes] = load_both(w.q1 + d, w.q2 + d);

  BothMaps max = _mm512_set1_ps(kLowestMax);
  for (int g = 0; g < w.groups(); ++g) {
    static_assert(kGroups == kSlices);
    head.prefetch(g * kDim, q);  // one slice with each group; asked for at once, they stall
    const BothMaps group = score_group(query, w, g);
    _mm512_store_ps(scores.groups[g], group);
    max = group > max ? group : max;  // passes over a NaN
  }
  return spread_max(max);
}

// Turns scores into weights.
TAVIK_AVX512 TAVIK_INLINE void softmax(const Window& w, BothMaps max, Weights& p) {
  for (int g = 0; g < w.groups(); ++g) {
#pragma omp simd
    for (int i = 0; i < kVector; ++i) p.groups[g][i] = fast_exp(p.groups[g][i] - max[i]);
  }
  float sum1 = 0.0f, sum2 = 0.0f;
  for (int j = 0; j < w.keys; ++j) {
    sum1 += p.of(0, j);
    sum2 += p.of(1, j);
  }
  const BothMaps inverse = 1.0f / broadcast_both(sum1, sum2);
  for (int g = 0; g < w.groups(); ++g) {
    _mm512_store_ps(p.groups[g], inverse * _mm512_load_ps(p.groups[g]));
  }
}

// out = the values weighted by the first map, less the values weighted by the second.
TAVIK_AVX512 TAVIK_INLINE void weigh_values(const Window& w, const Weights& p, float* out) {
  constexpr int kParts = kHeadDim / kVector;
  __m512 first[kParts] = {}, second[kParts] = {};
  for (int j = 0; j < w.keys; ++j) {
    for (int i = 0; i < kParts; ++i) {
      const __m512 v = _mm512_loadu_ps(row(w.v, j, kHeadDim) + i * kVector);
      first[i] = _mm512_fmadd_ps(_mm512_set1_ps(p.of(0, j)), v, first[i]);
      second[i] = _mm512_fmadd_ps(_mm512_set1_ps(p.of(1, j)), v, second[i]);
    }
  }
  for (int i = 0; i < kParts; ++i) _mm512_storeu_ps(out + i * kVector, first[i] - second[i]);
}

// `qkv` and `out` point at the head's first column.
TAVIK_AVX512 void attend_head(const float* qkv, int rows, float* out) {
  // A row is gathered just as the window reaches it: the window then stays in the nearest cache,
  // and the wait for memory hides behind the arithmetic.
  const Head head(qkv, rows);
  for (int r = 0; r < std::min(kHalfWindow, rows); ++r) head.gather(r);

  // The values are weighed one query late, where they need not wait for the softmax's long chain
  // of additions.
  Weights weights[2];
  for (int q = 0; q < rows; ++q) {
    if (q + kHalfWindow < rows) head.gather(q + kHalfWindow);
    prefetch_row<true>(row(out, std::min(q + kRowsAhead, rows - 1), kDim));
    const BothMaps max = score(head, q, weights[q % 2]);
    if (q > 0) weigh_values(head.window(q - 1), weights[(q - 1) % 2], row(out, q - 1, kDim));
    softmax(head.window(q), max, weights[q % 2]);
  }
  weigh_values(head.window(rows - 1), weights[(rows - 1) % 2], row(out, rows - 1, kDim));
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
