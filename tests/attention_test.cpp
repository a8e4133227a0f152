#include "kernels/attention.h"

#include <cstdlib>
#include <thread>

#include "support/failing_allocation.h"
#include "support/floats.h"
#include "support/reference_kernels.h"

namespace tavik::test {
namespace {

// Returns the result, once every team has given the reference's bits.
Floats attend_and_check(const Floats& qkv) {
  const int rows = static_cast<int>(qkv.size() / 7680);
  Floats want = reference::attention(qkv);
  for_each_team([&](bool par) {
    Guarded<float> out(want.size());
    diff_attn_banded(qkv.data(), rows, out.data(), par);
    EXPECT_TRUE(same_bits(out.values(), want)) << rows << " rows";
  });
  return want;
}

TEST(Attention, ReferenceIsADifferenceOfSoftmaxes) {
  const Floats qkv = random_floats(40 * 7680, 1, 2.0f);
  const Floats got = reference::attention(qkv);
  const std::vector<double> want = exact::attention({qkv.begin(), qkv.end()});
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << i;
}

TEST(Attention, MatchesTheReferenceAroundTheWindowsEdges) {
  // Out of order, so that each thread's scratch both grows and is reused with stale contents.
  for (const int rows : {0, 2, 7, 8, 9, 53, 16, 17, 18, 19, 34, 35, 36, 37, 3}) {
    attend_and_check(random_floats(rows * 7680, rows, 2.0f));
  }
  EXPECT_TRUE(same_bits(attend_and_check(random_floats(7680, 1)), Floats(1536, 0.0f)));
}

TEST(Attention, FarApartScoresKeepATinyWeight) {
  attend_and_check(random_floats(37 * 7680, 2, 12.0f));

  // For query 0, row 0 outweighs row 1 by e^800 in the first map, and by e^80 in the second. Only
  // row 1 has a value, so the result is the difference of its two weights.
  Floats qkv(2 * 7680, 0.0f);
  qkv[0] = qkv[1536] = qkv[4608] = 80.0f;
  qkv[6144] = 8.0f;
  qkv[7680 + 3072] = 1.0f;
  EXPECT_EQ(attend_and_check(qkv)[0], from_bits(0x00B3368F) - reference::exp(-80.0f));
}

TEST(Attention, NonFiniteValuesReachOnlyTheRowsThatSeeThem) {
  constexpr int kRows = 41;
  Floats qkv = random_floats(kRows * 7680, 3);
  const auto at = [&](int r, int slice, int h) { return &qkv[r * 7680 + slice * 1536 + h * 64]; };
  for (int slice = 0; slice < 5; ++slice) {
    *at(0, slice, slice) = kNaN;
    *at(kRows - 1, slice, 5 + slice) = kNaN;
    *at(1, slice, 10 + slice) = kInf;
    *at(kRows - 2, slice, 15 + slice) = -kInf;
  }
  for (int r = 0; r < kRows; ++r) {  // every score below the maximum's starting value
    *at(r, 0, 20) = 1e18f;
    *at(r, 1, 20) = -1e18f * static_cast<float>(r + 1);
  }
  const Floats out = attend_and_check(qkv);
  for (int q = 0; q < kRows; ++q) EXPECT_EQ(std::isnan(out[q * 1536 + 64]), q <= 17) << q;
}

TEST(Attention, FailedScratchGrowthIsRaisedAndCanBeRepeated) {
  const Floats qkv = random_floats(20 * 7680, 4);
  std::thread([&] {  // a new thread has a new team, none of which has scratch yet
    Floats out(20 * 1536);
    for (const bool par : {false, true}) {
      const FailingAllocation failing;
      EXPECT_THROW(diff_attn_banded(qkv.data(), 20, out.data(), par), std::bad_alloc);
    }
    attend_and_check(qkv);
  })
      .join();
}

TEST(AttentionDeathTest, StillRunsFromAnExitHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto attend = [] {
    constexpr int kRows = 200;  // scratch large enough to be unmapped when it is released
    static float qkv[kRows * 7680], out[kRows * 1536];
    diff_attn_banded(qkv, kRows, out, false);
  };
  EXPECT_EXIT((attend(), std::atexit(attend), std::exit(0)), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavik::test
