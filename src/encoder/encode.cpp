/*
 * Turns whole chunks of audio into latents within one slot's arena. Frames are projected and
 * joined by a summary row per chunk, all rows pass through the blocks in order, and only the
 * summary rows are projected to the output. Buffers are reused between stages, so the order of the
 * steps matters.
 */
#include "encoder/encode.h"

#include <algorithm>

#include "core/arena.h"
#include "core/model.h"
#include "encoder/block.h"
#include "encoder/layout.h"
#include "kernels/pointwise.h"
#include "kernels/rope.h"
#include "linear/gemm.h"
#include "weights/store.h"

namespace tavik {
namespace {

void run_model(int slot, bool par, const float* audio, int n, int chunks, float* out) {
  const int frames = chunks * kChunkFrames;
  const int rows = chunks * kChunkRows;

  Arena& a = AR[slot];
  // Has to come before any data() call, because growing replaces the buffers.
  grow(a, rows);
  rope_reserve(rows);

  frame_audio(audio, n, frames, a.act.data(), par);
  gemm(slot, a.act.data(), "map_in.w", frames, kDim, kFrameDim, a.emb.data(), par);
  addbias(a.emb.data(), tensor("map_in.b"), frames, kDim, par);
  assemble_chunks(a.emb.data(), tensor("new_tokens"), chunks, a.x.data(), par);

  for (int block = 0; block < kBlocks; ++block) run_block(block, slot, rows, par);

  float* y = a.qkv.data();
  gather_summary(a.x.data(), chunks, a.h.data(), par);
  gemm(slot, a.h.data(), "proj_out.w", chunks, kLatentDim, kDim, y, par);
  addbias(y, tensor("proj_out.b"), chunks, kLatentDim, par);

  const unaligned_float* scale = tensor("scaling_factor");
  const unaligned_float* shift = tensor("sn_bias");
  const float inv_std = 1.0f / *tensor("running_std");
  write_latents(y, scale, shift, inv_std, chunks, out, par);
}

}  // namespace

void encode(int slot, bool par, const float* audio, int n, float* out) {
  // A trailing partial chunk is dropped: 10000 samples give 2 chunks and leave 1808 unread.
  const int chunks = std::max(n, 0) / kChunkSamples;
  // Worked out before the pass, which raises `cap` itself.
  const bool grows = chunks * kChunkRows > AR[slot].cap;
  try {
    run_model(slot, par, audio, n, chunks, out);
  } catch (...) {
    // Whether the growth itself failed or a later step did, the arena may now hold nearly all the
    // memory there is, and would starve even a short request.
    if (grows) AR[slot] = Arena();
    throw;
  }
}

}  // namespace tavik
