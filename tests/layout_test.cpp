// The whole-model test shows where values go. These show what it is too coarse or too short for.
#include "encoder/layout.h"

#include <climits>

#include "support/floats.h"

namespace tavik::test {
namespace {

TEST(FrameAudio, ReachesTheSecondChannelOfTheLongestInput) {
  SparseFloats audio(2UL * INT_MAX);
  Floats want(2 * 512);
  want[512 + 7] = audio.data()[256 + 7] = 1.0f;
  // The second channel starts at INT_MAX, so the UL suffix keeps this sum out of int, where it
  // would overflow. Row 1 begins 256 samples in and holds 256 values of each channel, so sample 9
  // belongs at 512 + 256 + 9 = 777.
  want[512 + 256 + 9] = audio.data()[INT_MAX + 256UL + 9] = 2.0f;
  Guarded<float> framed(want.size());
  frame_audio(audio.data(), INT_MAX, 2, framed.data(), true);
  EXPECT_TRUE(same_bits(framed.values(), want));
}

TEST(WriteLatents, FusesTheScaleAndShiftAndThenMultiplies) {
  const Floats scale = random_floats(256, 1), shift = random_floats(256, 2);
  for (const int chunks : {0, 1, 19}) {
    const Floats y = random_floats(chunks * 256, 3);
    Floats want;
    for (int c = 0; c < 256; ++c) {
      for (int t = 0; t < chunks; ++t) {
        // The fused step rounds once and the product with 0.3 once more, so folding 0.3 into scale
        // and shift could change the last bit. Latents are grouped by channel, though y is grouped
        // by chunk.
        want.push_back(0.3f * std::fma(scale[c], y[t * 256 + c], shift[c]));
      }
    }
    for_each_team([&](bool par) {
      Guarded<float> out(want.size());
      write_latents(y.data(), Misaligned(scale).data(), Misaligned(shift).data(), 0.3f, chunks,
                    out.data(), par);
      EXPECT_TRUE(same_bits(out.values(), want)) << chunks;
    });
  }
}

}  // namespace
}  // namespace tavik::test
