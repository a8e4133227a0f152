/*
 * Moves data between the caller's planar layout and the model's row layout. Each loop iteration
 * writes its own part of the destination, so the loops can be split among threads without locking.
 */
#include "encoder/layout.h"

#include <algorithm>
#include <cmath>

#include "core/model.h"
#include "core/simd.h"

namespace tavik {

void frame_audio(const float* audio, int n, int frames, float* framed, bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int t = 0; t < frames; ++t) {
    const float* samples = row(audio, t, kFrameSamples);
    float* frame = row(framed, t, kFrameDim);
    std::copy_n(samples, kFrameSamples, frame);
    // The second channel starts at n, not at the end of the last whole frame.
    std::copy_n(samples + n, kFrameSamples, frame + kFrameSamples);
  }
}

void assemble_chunks(const float* emb, const unaligned_float* summary, int chunks, float* x,
                     bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int c = 0; c < chunks; ++c) {
    float* chunk = row(x, c, kChunkRows * kDim);
    // The source advances 16 rows per chunk and the target 17: chunk 1 copies rows 16 to 31 into
    // rows 17 to 32, and its summary goes to row 33.
    std::copy_n(row(emb, c, kChunkFrames * kDim), kChunkFrames * kDim, chunk);
    float* last = row(chunk, kChunkFrames, kDim);
    for (int d = 0; d < kDim; ++d) last[d] = summary[d];  // copy_n would assume alignment
  }
}

void gather_summary(const float* x, int chunks, float* summaries, bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int c = 0; c < chunks; ++c) {
    std::copy_n(row(x, c * kChunkRows + kChunkFrames, kDim), kDim, row(summaries, c, kDim));
  }
}

TAVIK_AVX512 void write_latents(const float* y, const unaligned_float* scale,
                                const unaligned_float* shift, float inv_std, int chunks, float* out,
                                bool par) {
#pragma omp parallel for schedule(static) if (par)
  for (int c = 0; c < kLatentDim; ++c) {
    for (int t = 0; t < chunks; ++t) {
      // Transposes as it scales: y has one row per chunk, `out` one per channel.
      row(out, c, chunks)[t] = inv_std * std::fma(scale[c], row(y, t, kLatentDim)[c], shift[c]);
    }
  }
}

}  // namespace tavik
