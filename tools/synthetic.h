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
  // Pooled matrices overlap, each at an offset of its own, which makes the bf16 and fp32 blobs
  // 30 and 57 MB instead of 850 and 1700 MB.
  bool pooled = true;
  std::size_t shift = 0;  // bytes before each blob's first tensor
};

struct Tensor {
  std::string name;
  std::int64_t values;
  std::int64_t offset;      // in the bf16 blob
  std::int64_t offset_f32;  // in the fp32 blob; for matrices only

  bool is_matrix() const { return name.ends_with(".w"); }
};

// Writes the four weight files for `prefix` and returns their contents' table. Every tensor differs
// from every other, at a scale where each has a visible effect on the latents.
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
