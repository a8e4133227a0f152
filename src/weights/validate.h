// The one place that decides whether the loaded weights can be used.
#pragma once

#include <string>
#include <vector>

namespace tavik {

struct WeightFault {
  enum Kind { kManifest, kMissing, kMisplaced } kind;
  std::string text;  // names the manifest or the tensor, and what is wrong
};

// Everything that keeps a forward pass in precision PREC from reading its tensors: manifests
// first, then tensors in the model's order. What the pass never reads is not looked at.
std::vector<WeightFault> weight_faults();

}  // namespace tavik
