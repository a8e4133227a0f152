#pragma once

namespace tavik {

// The forward pass, on the arena, caches and stream of `slot`; see tavik_enc_forward for the
// buffers. Only the last step writes `out`, so any exception leaves it untouched. A pass that
// has to grow the arena and then raises leaves the arena empty.
void encode(int slot, bool par, const float* audio, int n, float* out);

}  // namespace tavik
