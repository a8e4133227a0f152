// Seeded stand-ins for a trained model and for audio, for the tests, the demo and the benchmarks.
// Latents computed from them carry no meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavik::synthetic {

struct Options {
  unsigned seed = 1;
  // Pooled matrices overlap, each at an offset of its own, which makes a complete model of 30 MB
  // (57 MB more with the fp32 set) instead of 850 MB (1700 MB more).
  bool pooled = true;
  bool fp32 = true;       // whether to write the fp32 set as well
  std::size_t shift = 0;  // bytes before each blob's first tensor
};

struct Tensor {
  std::string name;
  std::int64_t values;
  std::int64_t offset;      // in the bf16 blob
  std::int64_t offset_f32;  // in the fp32 blob; for matrices only

  bool is_matrix() const { return name.ends_with(".w"); }
};

// Writes the weight files for `prefix` and returns their contents' table. Every tensor differs from
// every other, at a scale where each has a visible effect on the latents.
std::vector<Tensor> write_weights(const std::string& prefix, const Options& options = {});

// Two planar channels of n samples of noise.
std::vector<float> audio(int n, unsigned seed = 1);

// A new directory under the system's temporary one, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavik::synthetic
