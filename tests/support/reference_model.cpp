/*
 * Runs the whole encoder in double precision on a synthetic weight set, as the yardstick for the
 * real one. encode cuts the audio into frames, projects them, adds a token row to each chunk,
 * sends all rows through 12 blocks and turns the token rows into latents. Model holds the weight
 * files as bytes and widens tensors to double when they are asked for. Each block adds the results
 * of attend and feed_forward to its input, and both work through Model::project and Model::dyt.
 */
#include "support/reference_model.h"

#include <cmath>
#include <cstring>
#include <map>

#include "support/reference_kernels.h"

namespace tavik::test::exact {
namespace {

using Doubles = std::vector<double>;

// Billions of steps, so it is kept fast in every build: y += x * w for n values.
[[gnu::target("avx2"), gnu::no_sanitize("address", "undefined"), gnu::noinline]] void add_scaled(
    double* y, double x, const double* w, std::size_t n) {
#pragma omp simd
  for (std::size_t i = 0; i < n; ++i) y[i] += x * w[i];
}

class Model {
 public:
  Model(const WeightSet& set, bool fp32)
      : fp32_(fp32),
        blob_(read_file(set.prefix + ".bin")),
        blob_f32_(fp32 ? read_file(set.prefix + "_f32.bin") : "") {
    for (const auto& tensor : set.tensors) tensors_.emplace(tensor.name, tensor);
  }

  Doubles vector(const std::string& name) const {
    const auto& tensor = tensors_.at(name);
    return read(tensor, 0, tensor.values);
  }

  // x (rows x inputs) times the matrix `name`.
  Doubles project(const Doubles& x, std::size_t inputs, const std::string& name) const {
    constexpr std::size_t kStrip = 128;
    const auto& tensor = tensors_.at(name);
    const std::size_t rows = x.size() / inputs, outputs = tensor.values / inputs;
    Doubles y(rows * outputs);
#pragma omp parallel for schedule(dynamic)
    // Each strip of output columns belongs to one thread, so the sums need no lock. A strip always
    // reads and writes kStrip values, so the number of outputs must be a multiple of 128, as 256,
    // 1536, 7680 and 9216 are.
    for (std::size_t n = 0; n < outputs; n += kStrip) {
      for (std::size_t k = 0; k < inputs; ++k) {
        // A matrix is stored input by input: the weights from input k to all outputs lie side by
        // side, starting at k * outputs.
        const Doubles w = read(tensor, k * outputs + n, kStrip);
        for (std::size_t r = 0; r < rows; ++r) {
          add_scaled(&y[r * outputs + n], x[r * inputs + k], w.data(), kStrip);
        }
      }
    }
    return y;
  }

  // The gains and offsets repeat along `count` values.
  void dyt(double* x, std::size_t count, const std::string& name) const {
    const double alpha = vector(name + ".alpha")[0];
    const Doubles gamma = vector(name + ".gamma"), beta = vector(name + ".beta");
    for (std::size_t i = 0; i < count; ++i) {
      x[i] = gamma[i % gamma.size()] * std::tanh(alpha * x[i]) + beta[i % beta.size()];
    }
  }

  Doubles dyt(Doubles x, const std::string& name) const {
    dyt(x.data(), x.size(), name);
    return x;
  }

 private:
  Doubles read(const synthetic::Tensor& tensor, std::size_t first, std::size_t count) const {
    const bool matrix = tensor.is_matrix();
    // The fp32 setting moves just the matrices to the second blob, with offsets of their own.
    // Everything else is read as 4-byte floats from the main blob in both precisions.
    const char* bytes = matrix && fp32_ ? &blob_f32_[tensor.offset_f32] : &blob_[tensor.offset];
    Doubles values(count);
    for (std::size_t i = 0; i < count; ++i) {
      float value = 0;
      if (matrix && !fp32_) {
        // The two bytes of a bf16 value become the upper half of a little-endian float whose lower
        // half is already zero, so 0x4110 reads as 0x41100000, which is 9.
        std::memcpy(reinterpret_cast<char*>(&value) + 2, bytes + 2 * (first + i), 2);
      } else {
        std::memcpy(&value, bytes + 4 * (first + i), 4);
      }
      values[i] = value;
    }
    return values;
  }

  bool fp32_;
  std::string blob_, blob_f32_;
  std::map<std::string, synthetic::Tensor> tensors_;
};

// A shorter `b` repeats, as a bias does.
Doubles operator+(Doubles a, const Doubles& b) {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += b[i % b.size()];
  return a;
}

Doubles attend(const Model& model, const Doubles& x, const std::string& b) {
  Doubles qkv = model.project(model.dyt(x, b + "pre"), 1536, b + "qkv.w");
  const char* const norms[] = {"qn", "kn", nullptr, "qn", "kn"};
  // Counts slices, five to a row: i = 8 is slice 3 of row 1, the second query, at position 1. The
  // null entry keeps the values slice from being scaled or rotated.
  for (int i = 0; i < std::ssize(qkv) / 1536; ++i) {
    if (!norms[i % 5]) continue;
    // The scaling must come before the rotation, because rotating mixes values that have different
    // gains and offsets.
    model.dyt(&qkv[i * 1536], 1536, b + norms[i % 5]);
    rotate(&qkv[i * 1536], i / 5);
  }
  return model.project(attention(qkv), 1536, b + "out.w");
}

Doubles feed_forward(const Model& model, const Doubles& x, const std::string& b) {
  const Doubles ff =
      model.project(model.dyt(x, b + "ff"), 1536, b + "glu.w") + model.vector(b + "glu.b");
  Doubles gated;
  for (std::size_t i = 0; i < ff.size(); ++i) {
    // The first half of each row of 9216 is multiplied by the silu of the second half, which
    // leaves 4608 values a row.
    if (i % 9216 < 4608) gated.push_back(ff[i] * ff[i + 4608] / (1 + std::exp(-ff[i + 4608])));
  }
  return model.project(gated, 4608, b + "proj.w") + model.vector(b + "proj.b");
}

}  // namespace

Doubles encode(const WeightSet& set, bool fp32, const std::vector<float>& audio) {
  const Model model(set, fp32);
  // The channels lie one after the other, n samples each. Samples after the last whole chunk of
  // 4096 are dropped.
  const std::size_t n = audio.size() / 2, chunks = n / 4096;

  Doubles x;
  for (std::size_t t = 0; t < chunks; ++t) {
    Doubles frames(16 * 512);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // A frame is 256 samples of the first channel and then the same 256 of the second. In chunk
      // 0, i = 777 is frame 1, second channel, sample 9, so it reads audio[n + 256 + 9].
      frames[i] = audio[i / 256 % 2 * n + t * 4096 + i / 512 * 256 + i % 256];
    }
    // The order matters: 16 frame rows and then the token row make 17 rows a chunk, and the
    // latents are later read from row 16 of each.
    for (const Doubles& rows : {model.project(frames, 512, "map_in.w") + model.vector("map_in.b"),
                                model.vector("new_tokens")}) {
      x.insert(x.end(), rows.begin(), rows.end());
    }
  }

  for (int block = 0; block < 12; ++block) {
    const std::string b = 'b' + std::to_string(block) + '.';
    x = x + attend(model, x, b);
    // This step sees x with the attention result already added, so the two lines cannot be merged
    // or swapped.
    x = x + feed_forward(model, x, b);
  }

  const Doubles y = model.project(x, 1536, "proj_out.w") + model.vector("proj_out.b");
  const Doubles scale = model.vector("scaling_factor"), shift = model.vector("sn_bias");
  const double deviation = model.vector("running_std")[0];
  Doubles latents;
  for (std::size_t c = 0; c < 256; ++c) {
    for (std::size_t t = 0; t < chunks; ++t) {
      // Chunk t has its token row at t * 17 + 16; the other 16 rows affect the latents only
      // through attention. The result is grouped by channel, with all chunks of channel 0 first.
      latents.push_back((y[(t * 17 + 16) * 256 + c] * scale[c] + shift[c]) / deviation);
    }
  }
  return latents;
}

}  // namespace tavik::test::exact
