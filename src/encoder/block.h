#pragma once

namespace tavik {

// Runs one transformer block, with the tensors named "b<block>.", over the first `rows` rows of the
// residual stream in the arena of `slot`.
void run_block(int block, int slot, int rows, bool par);

}  // namespace tavik
