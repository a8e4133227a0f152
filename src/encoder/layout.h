// The steps that move values between the host's buffers and the model's rows.
#pragma once

#include "core/buffer.h"

namespace tavik {

// Two planar channels of n samples -> frames x kFrameDim, channel 0 first in each row.
void frame_audio(const float* audio, int n, int frames, float* framed, bool par);

// Projected frames -> the sequence x: each chunk's frame rows, then `summary`.
void assemble_chunks(const float* emb, const unaligned_float* summary, int chunks, float* x,
                     bool par);

// The sequence x -> chunks x kDim: each chunk's summary row.
void gather_summary(const float* x, int chunks, float* summaries, bool par);

// y (chunks x kLatentDim) -> out (kLatentDim x chunks), as inv_std * fma(scale, y, shift).
void write_latents(const float* y, const unaligned_float* scale, const unaligned_float* shift,
                   float inv_std, int chunks, float* out, bool par);

}  // namespace tavik
