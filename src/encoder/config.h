// The arguments of tavik_enc_init, with the environment standing in for those left open.
#pragma once

namespace tavik {

// May be below 1, if that is what OMP_NUM_THREADS says.
int resolve_threads(int threads);

// 0 for bf16, 1 for fp32.
int resolve_precision(int precision);

}  // namespace tavik
