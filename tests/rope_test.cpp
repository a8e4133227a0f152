/*
 * Checks rope_slice against the scalar rotation, that rotation against double precision, and how
 * the global tables RCOS and RSIN grow. The fixture empties both, sets RCAP to 0 and calls
 * rope_init, so a test starts from the same capacity of 8704 whatever ran before it. rope_reserve
 * then raises it.
 */
#include "kernels/rope.h"

#include "support/failing_allocation.h"
#include "support/floats.h"
#include "support/reference_kernels.h"

namespace tavik::test {
namespace {

class Rope : public testing::Test {
 protected:
  void SetUp() override {
    RCOS = Buffer<float>();
    RSIN = Buffer<float>();
    RCAP = 0;
    rope_init();
  }

  static void expect_rotates(int rows, int ld, int col, bool par) {
    Floats want = random_floats(rows * ld, 1);
    Guarded x(want);
    // The row number is the position. Values outside the slice stay as they were, so the
    // comparison also catches stray writes.
    for (int r = 0; r < rows; ++r) reference::rotate(&want[r * ld + col], r);
    rope_slice(x.data(), rows, ld, col, par);
    EXPECT_TRUE(same_bits(x.values(), want)) << rows << " rows";
  }
};

TEST_F(Rope, ReferenceIsARotation) {
  for (const int position : {0, 1, 16, 17, 100}) {
    Floats got = random_floats(1536, 2);
    std::vector<double> want(got.begin(), got.end());
    reference::rotate(got.data(), position);
    exact::rotate(want.data(), position);
    for (int c = 0; c < 1536; ++c) ASSERT_NEAR(got[c], want[c], 1e-5) << position << ", " << c;
  }
}

TEST_F(Rope, MatchesTheReferenceAndLeavesOtherColumns) {
  for_each_team([](bool par) {
    for (const int rows : {0, 1, 35}) expect_rotates(rows, 1601, 37, par);
  });
}

TEST_F(Rope, TablesGrowByAQuarterAndNeverShrink) {
  const struct {
    int rows, cap;
  } steps[] = {{0, 8704}, {8704, 8704}, {8721, 10901}, {10200, 10901}};
  // 8721 is the first step that does not fit, and grows to 8721 + 8721 / 4 = 10901; 10200 then
  // fits and changes nothing.
  for (const auto& step : steps) {
    rope_reserve(step.rows);
    rope_init();
    EXPECT_EQ(RCAP, step.cap);
    EXPECT_EQ(RCOS.size(), 16UL * step.cap);
    EXPECT_EQ(RSIN.size(), 16UL * step.cap);
  }
  expect_rotates(10901, 1536, 0, true);
}

TEST_F(Rope, FailedGrowthIsRaisedAndCanBeRepeated) {
  // With 0 the first allocation fails and with 1 the second, and RCAP must stay at 8704 either
  // way. Each limit ends with its iteration, so the growth after the loop can succeed.
  for (const int tables_that_grow : {0, 1}) {
    const FailingAllocation failing(tables_that_grow);
    EXPECT_THROW(rope_reserve(9000), std::bad_alloc);
    EXPECT_EQ(RCAP, 8704);
  }
  rope_reserve(8721);
  EXPECT_EQ(RCAP, 10901);
  expect_rotates(8721, 1536, 0, true);
}

}  // namespace
}  // namespace tavik::test
