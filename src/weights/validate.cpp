/*
 * Compares what loading recorded about each tensor with the bytes the model will read, without
 * touching the mapped data. weight_faults() first reports manifests that could not be read, then
 * walks model_extents() in order, picks the set that the current PREC reads for each tensor and
 * hands its byte count to check(). Faults are collected, not raised, so one call tells everything,
 * and an empty result means that nothing was found. The answer holds only for the PREC and the
 * provenance of that moment, so it has to be asked again after either changes.
 */
#include "weights/validate.h"

#include <cstdint>
#include <optional>

#include "core/model.h"
#include "core/state.h"
#include "weights/store.h"

namespace tavik {
namespace {

// How many values the model reads of a tensor. The manifest's size column cannot tell, because its
// unit is the producer's.
struct Extent {
  std::string name;
  std::int64_t values;
};

std::vector<Extent> model_extents() {
  std::vector<Extent> all;
  const auto add = [&](const std::string& name, std::int64_t values) {
    all.push_back({name, values});
  };
  const auto add_dyt = [&](const std::string& name, int width) {
    add(name + ".beta", width);
    add(name + ".gamma", width);
    add(name + ".alpha", 1);
  };

  add("map_in.w", kFrameDim * kDim);
  add("map_in.b", kDim);
  add("new_tokens", kDim);
  for (int block = 0; block < kBlocks; ++block) {
    // Block 3 gives "b3.", so its names read "b3.qkv.w", "b3.pre.beta" and so on.
    const std::string b = 'b' + std::to_string(block) + '.';
    add_dyt(b + "pre", kDim);
    add(b + "qkv.w", kDim * kQkvDim);
    add_dyt(b + "qn", kHeadDim);
    add_dyt(b + "kn", kHeadDim);
    add(b + "out.w", kDim * kDim);
    add_dyt(b + "ff", kDim);
    add(b + "glu.w", kDim * kGluDim);
    add(b + "glu.b", kGluDim);
    add(b + "proj.w", kHiddenDim * kDim);
    add(b + "proj.b", kDim);
  }
  add("proj_out.w", kDim * kLatentDim);
  add("proj_out.b", kLatentDim);
  add("scaling_factor", kLatentDim);
  add("sn_bias", kLatentDim);
  add("running_std", 1);
  return all;
}

// Gives the first fault only, because each test relies on the one before: there must be an entry
// to have an offset, and an offset to compare.
std::optional<WeightFault> check(const Provenance& from, const std::string& name,
                                 std::int64_t bytes) {
  using std::to_string;
  const auto fault = [&](WeightFault::Kind kind, const std::string& what) {
    return WeightFault{kind, "tensor " + name + " " + what};
  };

  const auto found = from.entries.find(name);
  if (found == from.entries.end()) {
    return fault(WeightFault::kMissing, "is missing from " + from.manifest);
  }
  const auto& [blob, blob_size, offset] = found->second;
  if (!offset) return fault(WeightFault::kMisplaced, "has no readable offset into " + blob);
  if (*offset < 0) {
    return fault(WeightFault::kMisplaced,
                 "has the negative offset " + to_string(*offset) + " into " + blob);
  }
  // With a blob of 100 bytes and a tensor of 40, offset 60 passes and 61 does not. A tensor larger
  // than its blob makes the right side negative, so every offset that gets here fails.
  if (*offset > blob_size - bytes) {  // offset + bytes could overflow
    return fault(WeightFault::kMisplaced, "needs " + to_string(bytes) + " bytes at offset " +
                                              to_string(*offset) + ", but " + blob + " has only " +
                                              to_string(blob_size));
  }
  return std::nullopt;
}

}  // namespace

std::vector<WeightFault> weight_faults() {
  std::vector<WeightFault> faults;
  const auto check_manifest = [&](const Provenance& from) {
    if (!from.manifest_error.empty())
      faults.push_back({WeightFault::kManifest, from.manifest_error});
  };
  check_manifest(TEN_FROM);
  // The bf16 manifest counts in both precisions, since an fp32 pass still takes its vectors from
  // that set.
  if (PREC) check_manifest(WF32_FROM);

  for (const auto& [name, values] : model_extents()) {
    const bool matrix = name.ends_with(".w");
    // With PREC set, "b0.out.w" is looked up in the fp32 set at 4 bytes a value; without it, in
    // the bf16 set at 2. "b0.glu.b" is a float in the bf16 set either way.
    const Provenance& from = matrix && PREC ? WF32_FROM : TEN_FROM;
    const int value_bytes = matrix && !PREC ? sizeof(std::uint16_t) : sizeof(float);
    if (const auto fault = check(from, name, values * value_bytes)) faults.push_back(*fault);
  }
  return faults;
}

}  // namespace tavik
