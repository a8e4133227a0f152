/*
 * Compares the elementwise kernels with scalar loops, mostly bit for bit, over row and column
 * counts around the vector width and with special values mixed in. The scalar dyt and silu are
 * themselves held to the real functions, so a bit match also bounds the error of the kernels.
 * Where for_each_team is used, the same comparison runs without threads and with teams of several
 * sizes.
 */
#include "kernels/pointwise.h"

#include "support/floats.h"
#include "support/reference_kernels.h"

namespace tavik::test {
namespace {

// Below, at and above the vector width, and empty either way.
constexpr struct {
  int rows, cols;
} kShapes[] = {{0, 16}, {3, 0}, {1, 1}, {2, 15}, {5, 16}, {7, 17}, {4, 63}, {17, 1536}};

// Ordinary values, with every seventh from the edges of what the kernels treat differently.
Floats awkward_floats(std::size_t count, unsigned seed) {
  const float edges[] = {0.0f,    -0.0f,  1e-40f, 43.5f,  -43.5f,  44.0f, 44.01f,
                         -43.51f, 87.0f,  87.01f, -88.0f, -88.01f, 60.0f, -60.0f,
                         3e38f,   -3e38f, kInf,   -kInf,  kNaN};
  Floats values = random_floats(count, seed, 6.0f);
  // The 19 edges land at 3, 10, 17 and so on, so an input needs 130 values to hold all of them.
  // The 119 values of the 7 x 17 shape stop before -kInf and kNaN.
  for (std::size_t i = 3; i < count; i += 7) values[i] = edges[i / 7 % std::size(edges)];
  return values;
}

TEST(Dyt, KnownValues) {
  const Floats x = {1.0f, 0.0f, -43.6f, 44.1f};
  const Floats gamma = {1.0f, 3.0f, 0.3f, 0.3f}, beta = {0.0f, 0.7f, 0.7f, 0.7f};
  Floats y(4);
  // With alpha 1 the doubled arguments of the last two values are -87.2 and 88.2, past the limits
  // -87 and 88, so the results are exactly beta - gamma and gamma + beta. An input of zero gives
  // beta itself.
  dyt(x.data(), y.data(), 1, 4, 1.0f, gamma.data(), beta.data(), false);
  EXPECT_TRUE(same_bits(y, Floats{from_bits(0x3F42F7D5), 0.7f, 0.7f - 0.3f, 0.3f + 0.7f}));
}

TEST(Dyt, ReferenceIsATanh) {
  for (const float x : random_floats(100000, 1, 12.0f)) {
    ASSERT_NEAR(reference::dyt(x, 0.75f, 1.5f, -0.25f), 1.5 * std::tanh(0.75 * x) - 0.25, 4e-6)
        << x;
  }
}

TEST(Dyt, MatchesTheReference) {
  for (const auto& shape : kShapes) {
    for (const float alpha : {1.0f, -0.73f}) {
      const int cols = shape.cols;
      const Floats x = awkward_floats(shape.rows * cols, 2);
      const Floats gamma = random_floats(cols, 3), beta = random_floats(cols, 4);
      Floats want(x.size());
      for (std::size_t i = 0; i < x.size(); ++i) {
        // With no columns x is empty, so the remainder by zero is never taken.
        want[i] = reference::dyt(x[i], alpha, gamma[i % cols], beta[i % cols]);
      }
      for_each_team([&](bool par) {
        Guarded<float> y(x.size());
        // The Misaligned temporaries live until the end of this statement, so their pointers are
        // good for the call and no longer.
        dyt(x.data(), y.data(), shape.rows, cols, alpha, Misaligned(gamma).data(),
            Misaligned(beta).data(), par);
        EXPECT_TRUE(same_bits(y.values(), want)) << shape.rows << " x " << cols;
      });
    }
  }
}

TEST(DytSlice, MatchesTheReferenceAndLeavesOtherColumns) {
  constexpr int kRows = 11, kLd = 1601, kCol = 37;
  const Floats before = awkward_floats(kRows * kLd, 5);
  const Floats gamma = random_floats(64, 6), beta = random_floats(64, 7);
  Floats want = before;
  for (int r = 0; r < kRows; ++r) {
    // The slice covers columns 37 to 1572 of 1601. The rest of want stays as in before, so a write
    // on either side shows. The 64 gains and offsets repeat 24 times along a row.
    for (int c = 0; c < 1536; ++c) {
      float& v = want[r * kLd + kCol + c];
      v = reference::dyt(v, 1.3f, gamma[c % 64], beta[c % 64]);
    }
  }
  for_each_team([&](bool par) {
    Guarded x(before);
    dyt_slice(x.data(), kRows, kLd, kCol, 1.3f, Misaligned(gamma).data(), Misaligned(beta).data(),
              par);
    EXPECT_TRUE(same_bits(x.values(), want));
  });
}

TEST(DytSlice, ReachesOffsetsBeyond32Bits) {
  constexpr int kLd = 1 << 30;
  // Row 2 starts at float 2^31, one past INT_MAX. The input is zero and dyt turns zero into beta,
  // so the last value becomes 0.5 once the kernel reaches it.
  SparseFloats x(2UL * kLd + 1536);
  const Floats gamma(64, 1.0f), beta(64, 0.5f);
  dyt_slice(x.data(), 3, kLd, 0, 1.0f, gamma.data(), beta.data(), false);
  EXPECT_EQ(x.data()[2UL * kLd + 1535], 0.5f);
}

TEST(GluSilu, ReferenceIsASilu) {
  // Inputs within 80 stay clear of the reference's shortcuts above 87 and below -88; the edges in
  // awkward_floats reach those.
  for (const float z : random_floats(100000, 12, 80.0f)) {
    const double want = z / (1 + std::exp(-1.0 * z));
    ASSERT_NEAR(reference::silu(z), want, 5e-6 * std::abs(want)) << z;
  }
}

TEST(GluSilu, MatchesTheReference) {
  for (const int rows : {0, 1, 17}) {
    const Floats ff = awkward_floats(rows * 9216, 13);
    Floats want;
    for (int r = 0; r < rows; ++r) {
      // The first 4608 values of a row are each multiplied by the silu of the value 4608 further
      // on, so 9216 values in give 4608 out.
      for (int i = r * 9216; i < r * 9216 + 4608; ++i) {
        want.push_back(ff[i] * reference::silu(ff[i + 4608]));
      }
    }
    for_each_team([&](bool par) {
      Guarded<float> act(want.size());
      glu_silu(ff.data(), act.data(), rows, par);
      EXPECT_TRUE(same_bits(act.values(), want)) << rows;
    });
  }
}

TEST(Resadd, AddsElementByElement) {
  for (const int rows : {0, 1, 17}) {
    const Floats before = awkward_floats(rows * 1536, 8), r = random_floats(rows * 1536, 9);
    Floats want = before;
    for (std::size_t i = 0; i < want.size(); ++i) want[i] += r[i];
    for_each_team([&](bool par) {
      Guarded x(before);
      resadd(x.data(), r.data(), rows, par);
      EXPECT_TRUE(same_bits(x.values(), want)) << rows;
    });
  }
}

TEST(Addbias, AddsTheBiasToEveryRow) {
  for (const auto& shape : kShapes) {
    const Floats before = awkward_floats(shape.rows * shape.cols, 10);
    const Floats b = random_floats(shape.cols, 11);
    Floats want = before;
    for (std::size_t i = 0; i < want.size(); ++i) want[i] += b[i % b.size()];
    for_each_team([&](bool par) {
      Guarded x(before);
      addbias(x.data(), Misaligned(b).data(), shape.rows, shape.cols, par);
      EXPECT_TRUE(same_bits(x.values(), want)) << shape.rows << " x " << shape.cols;
    });
  }
}

}  // namespace
}  // namespace tavik::test
