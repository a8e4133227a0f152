// Written as an exporter would be, from the file format alone: it takes no name and no size from
// the library, so the tests notice if the two disagree.
#include "synthetic.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace tavik::synthetic {
namespace {

// The same values with every standard library, which <random>'s distributions do not promise.
class Random {
 public:
  explicit Random(unsigned seed) : state_(seed) {}

  std::vector<float> uniform(std::int64_t count, float low, float high) {
    std::vector<float> values(count);
    for (float& v : values) {
      state_ = state_ * 6364136223846793005U + 1442695040888963407U;
      v = low + (high - low) * static_cast<float>(state_ >> 40) * 0x1p-24f;
    }
    return values;
  }

 private:
  std::uint64_t state_;
};

// One blob and its manifest.
class SetFiles {
 public:
  SetFiles(const std::string& stem, std::size_t shift)
      : stem_(stem), blob_(stem + ".bin", std::ios::binary), manifest_(stem + "_manifest.txt") {
    append(std::vector<char>(shift));
  }

  // Returns the offset of the first value.
  template <class T>
  std::int64_t append(const std::vector<T>& values) {
    const std::int64_t offset = blob_.tellp();
    blob_.write(reinterpret_cast<const char*>(values.data()), std::ssize(values) * int{sizeof(T)});
    return offset;
  }

  void describe(const std::string& name, const char* type, std::int64_t offset, int rows,
                int cols) {
    manifest_ << name << ' ' << type << ' ' << offset << ' ' << rows * cols;
    if (rows > 1) manifest_ << ' ' << rows;
    manifest_ << ' ' << cols << '\n';
  }

  void close() {
    blob_.close();
    manifest_.close();
    if (!blob_ || !manifest_) {
      throw std::system_error(errno, std::generic_category(), "cannot write the set " + stem_);
    }
  }

 private:
  std::string stem_;
  std::ofstream blob_, manifest_;
};

class ModelWriter {
 public:
  ModelWriter(const std::string& prefix, const Options& options)
      : random_(options.seed), bf16_(prefix, options.shift), f32_(prefix + "_f32", options.shift) {
    if (options.pooled) pool_ = append_weights(kLargestMatrix + kMatrices * kPoolStep);
  }

  void matrix(const std::string& name, int inputs, int outputs) {
    const Offsets at = pool_ ? *pool_ : append_weights(inputs * outputs);
    if (pool_) pool_ = {at.bf16 + kPoolStep * 2, at.f32 + kPoolStep * 4};
    bf16_.describe(name, "bf16", at.bf16, inputs, outputs);
    f32_.describe(name, "f32", at.f32, inputs, outputs);
    tensors_.push_back({name, inputs * outputs, at.bf16, at.f32});
  }

  void vector(const std::string& name, int count, float low, float high) {
    std::vector<float> values = random_.uniform(count, low, high);
    values.resize((count + 15) / 16 * 16);  // keeps the next tensor on a cache line
    const std::int64_t offset = bf16_.append(values);
    bf16_.describe(name, "f32", offset, 1, count);
    tensors_.push_back({name, count, offset, 0});
  }

  void dyt(const std::string& name, int width, float gain) {
    vector(name + ".alpha", 1, 0.5f, 1.2f);
    vector(name + ".gamma", width, 0.5f * gain, 1.5f * gain);
    vector(name + ".beta", width, -0.2f, 0.2f);
  }

  std::vector<Tensor> close() {
    bf16_.close();
    f32_.close();
    return tensors_;
  }

 private:
  static constexpr int kMatrices = 50;
  static constexpr int kLargestMatrix = 1536 * 9216;
  static constexpr int kPoolStep = 32 * 131;  // values; whole cache lines, but never whole rows

  struct Offsets {
    std::int64_t bf16, f32;
  };

  // The fp32 values keep their low bits, so a product against the wrong set shows.
  Offsets append_weights(int count) {
    const std::vector<float> values = random_.uniform(count, -0.04f, 0.04f);
    std::vector<std::uint16_t> halves(count);
    std::transform(values.begin(), values.end(), halves.begin(), [](float v) {
      return static_cast<std::uint16_t>((std::bit_cast<std::uint32_t>(v) + 0x8000) >> 16);
    });
    return {bf16_.append(halves), f32_.append(values)};
  }

  Random random_;
  SetFiles bf16_, f32_;
  std::optional<Offsets> pool_;  // where the next pooled matrix starts
  std::vector<Tensor> tensors_;
};

}  // namespace

std::vector<Tensor> write_weights(const std::string& prefix, const Options& options) {
  ModelWriter model(prefix, options);
  model.matrix("map_in.w", 512, 1536);
  model.vector("map_in.b", 1536, -0.2f, 0.2f);
  model.vector("new_tokens", 1536, -1.0f, 1.0f);
  for (int block = 0; block < 12; ++block) {
    const std::string b = 'b' + std::to_string(block) + '.';
    model.dyt(b + "pre", 1536, 1.0f);
    model.matrix(b + "qkv.w", 1536, 7680);
    model.dyt(b + "qn", 64, 3.0f);  // sharp attention, or its two maps would all but cancel
    model.dyt(b + "kn", 64, 3.0f);
    model.matrix(b + "out.w", 1536, 1536);
    model.dyt(b + "ff", 1536, 1.0f);
    model.matrix(b + "glu.w", 1536, 9216);
    model.vector(b + "glu.b", 9216, -0.2f, 0.2f);
    model.matrix(b + "proj.w", 4608, 1536);
    model.vector(b + "proj.b", 1536, -0.2f, 0.2f);
  }
  model.matrix("proj_out.w", 1536, 256);
  model.vector("proj_out.b", 256, -0.2f, 0.2f);
  model.vector("scaling_factor", 256, 0.5f, 1.5f);
  model.vector("sn_bias", 256, -0.2f, 0.2f);
  model.vector("running_std", 1, 1.2f, 1.8f);
  return model.close();
}

std::vector<float> audio(int n, unsigned seed) {
  return Random(~seed).uniform(2L * n, -1.0f, 1.0f);
}

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path() / "tavik_enc.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tavik::synthetic
