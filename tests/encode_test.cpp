// What forward passes and initialisations do to the library's state.
#include "encoder/encode.h"

#include "core/arena.h"
#include "kernels/rope.h"
#include "linear/matmul.h"
#include "support/failing_allocation.h"
#include "support/floats.h"
#include "support/library.h"
#include "support/weight_set.h"

namespace tavik::test {
namespace {

class Encode : public testing::Test {
 protected:
  void SetUp() override {
    AR.clear();
    RCAP = 0;
    init(8, kBf16);
  }

  static void init(int threads, int precision) {
    ASSERT_EQ(tavik_enc_init(weights().prefix.c_str(), threads, precision), 0);
  }

  static Floats run(const Floats& audio, int slot = 0, bool par = true) {
    Floats out(audio.size() / 2 / 4096 * 256);
    encode(slot, par, audio.data(), static_cast<int>(audio.size() / 2), out.data());
    return out;
  }
};

TEST_F(Encode, DependsOnNeitherTheSlotNorTheTeamNorWhatTheArenaHeld) {
  const Floats audio = synthetic::audio(2 * 4096);
  const Floats want = run(audio);
  EXPECT_EQ(AR[8].cap, 0);
  run(Floats(2 * 3 * 4096, kNaN), 8);
  EXPECT_TRUE(same_bits(run(audio, 8, false), want));
  EXPECT_EQ(AR[0].cap, 34);
  EXPECT_EQ(AR[8].cap, 51);
}

TEST_F(Encode, EachLengthCachesSixProductsUntilTheNextInitialisation) {
  for (const int chunks : {0, 2, 1, 2}) run(synthetic::audio(chunks * 4096));
  EXPECT_EQ(MMC[0].cache.size(), 12U);
  const float* x = AR[0].x.data();

  init(3, kFp32);
  EXPECT_EQ(std::tuple(MMC.size(), MMCF.size(), AR.size()), std::tuple(4U, 4U, 4U));
  run(synthetic::audio(4096));
  EXPECT_EQ(MMC[0].cache.size(), 0U);
  EXPECT_EQ(MMCF[0].cache.size(), 6U);
  EXPECT_EQ(AR[0].x.data(), x);

  init(3, kFp32);
  EXPECT_EQ(MMCF[0].cache.size(), 0U);
}

TEST_F(Encode, ARequestThatRunsOutOfMemoryGivesBackWhatItTook) {
  const auto capacity = [](const auto&... buffer) { return (buffer.capacity() + ...); };
  // Each of the arena's eight buffers in turn; then the rotary tables, once all eight have grown.
  for (int successes = 0; successes <= 8; ++successes) {
    run(synthetic::audio(4096));
    const Floats audio = synthetic::audio(2 * 4096);
    RCAP = 0;
    RCOS = Buffer<float>();
    const FailingAllocation failing(successes);
    EXPECT_THROW(run(audio), std::bad_alloc);
    const Arena& a = AR[0];
    EXPECT_EQ(a.cap, 0) << successes;
    EXPECT_EQ(capacity(a.x, a.emb, a.h, a.qkv, a.att, a.ff, a.act, a.bf), 0U) << successes;
  }
}

// Twelve blocks see twelve chunks back, and the rotation depends only on distances. So the last
// chunk of a long request, which lies beyond the initial tables, is that of its last 14 alone.
TEST_F(Encode, ALongRequestGrowsTheRotaryTables) {
  constexpr int kLong = 513, kShort = 14;
  const Floats audio = synthetic::audio(kLong * 4096);
  Floats ending;
  for (const auto end : {audio.begin() + kLong * 4096, audio.end()}) {
    ending.insert(ending.end(), end - kShort * 4096, end);
  }
  const auto last_chunk = [](const Floats& out) {
    Floats latents;
    for (std::size_t c = 1; c <= 256; ++c) latents.push_back(out[c * out.size() / 256 - 1]);
    return latents;
  };

  const Floats want = last_chunk(run(ending));
  EXPECT_EQ(RCAP, 8704);
  EXPECT_GT(snr_db(last_chunk(run(audio)), want), 35);
  EXPECT_EQ(RCAP, 10901);
}

}  // namespace
}  // namespace tavik::test
