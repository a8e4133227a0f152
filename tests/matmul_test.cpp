/*
 * Multiplies small matrices through gemm_f32 and gemm_bf16, compares each product with a plain
 * scalar sum and watches the primitive caches in MMC and MMCF. The fixture resets two slots before
 * each test, and the tests rely on the caches being empty from there. expect_product does the
 * multiplying, and the tests then look at what it left in the cache.
 */
#include "linear/matmul.h"

#include "core/state.h"
#include "support/floats.h"

namespace tavik::test {
namespace {

class Matmul : public testing::Test {
 protected:
  void SetUp() override {
    static auto* const engine = new dnnl::engine(dnnl::engine::kind::cpu, 0);
    ENG = engine;
    reset_matmul_slots(2);
  }

  // Small whole numbers are exact in bf16, and so are their sums in any order.
  static void expect_product(int slot, bool fp32, MMKey shape, unsigned seed) {
    const auto [M, N, K] = shape;
    Floats src = random_floats(M * K, seed, 9.0f), wei = random_floats(K * N, seed + 100, 9.0f);
    std::vector<std::uint16_t> src16, wei16;
    // Rounding in place lets the expected sums use the same whole numbers. bf16 is the upper half
    // of a float: 9 is 0x41100000, so 0x4110 keeps all of it.
    for (float& v : src) src16.push_back(static_cast<std::uint16_t>(bits(v = std::round(v)) >> 16));
    for (float& v : wei) wei16.push_back(static_cast<std::uint16_t>(bits(v = std::round(v)) >> 16));
    Floats want(M * N);
    for (int i = 0; i < M * N; ++i) {
      for (int k = 0; k < K; ++k) want[i] += src[i / N * K + k] * wei[k * N + i % N];
    }

    // NaN equals nothing, so an element that the product leaves unwritten or adds to fails the
    // comparison.
    Guarded dst(Floats(want.size(), kNaN));
    if (fp32) {
      gemm_f32(slot, src.data(), wei.data(), M, N, K, dst.data());
    } else {
      gemm_bf16(slot, src16.data(), wei16.data(), M, N, K, dst.data());
    }
    EXPECT_EQ(dst.values(), want);
  }
};

TEST_F(Matmul, CachesOnePrimitiveForEachSlotPrecisionAndShape) {
  unsigned seed = 0;
  for (const int slot : {0, 1}) {
    for (const bool fp32 : {false, true}) {
      const auto& cache = fp32 ? MMCF[slot].cache : MMC[slot].cache;
      EXPECT_TRUE(cache.empty());
      // Each later shape differs from the first in one of M, N and K, so a key that ignored a
      // dimension would leave fewer than four entries.
      for (const MMKey shape : {MMKey{17, 48, 32}, {1, 48, 32}, {17, 16, 32}, {17, 48, 96}}) {
        expect_product(slot, fp32, shape, ++seed);
        const auto* primitive = cache.at(shape).prim.get();
        expect_product(slot, fp32, shape, ++seed);
        EXPECT_EQ(cache.at(shape).prim.get(), primitive);
      }
      expect_product(slot, fp32, {0, 48, 32}, ++seed);
      EXPECT_EQ(cache.size(), 4U);
    }
  }
}

TEST_F(Matmul, AFailedCreationIsRaisedAndLeavesNothingBehind) {
  // The second attempt must throw as well, which an entry left by the first could prevent.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW(gemm_bf16(0, nullptr, nullptr, 4, -4, 4, nullptr), dnnl::error);
  }
  EXPECT_TRUE(MMC[0].cache.empty());
  expect_product(0, false, {4, 4, 4}, 1);
}

}  // namespace
}  // namespace tavik::test
