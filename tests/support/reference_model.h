#pragma once

#include <vector>

#include "support/weight_set.h"

namespace tavik::test::exact {

// The whole model in double precision with true tanh and exp, on the set's bf16 or fp32 matrices.
// Audio and latents are laid out as for tavik_enc_forward.
std::vector<double> encode(const WeightSet& set, bool fp32, const std::vector<float>& audio);

}  // namespace tavik::test::exact
