// The shared library, as a host sees it.
#include <gmock/gmock.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/failing_allocation.h"
#include "support/floats.h"
#include "support/library.h"
#include "support/reference_model.h"
#include "support/weight_set.h"

namespace tavik::test {
namespace {

using testing::HasSubstr;

// What two runs of the same computation must agree to. oneDNN may order its sums by team size and
// alignment, and in bf16 a last bit that differs then rounds an activation the other way.
constexpr double kSameDb[] = {35, 100};

// The parameter is the precision passed to init() and also the index into kSameDb, so kBf16 must
// stay 0 and kFp32 must stay 1.
class Precision : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Api, Precision, testing::Values(kBf16, kFp32),
                         [](const auto& test) { return test.param ? "fp32" : "bf16"; });

TEST_P(Precision, MatchesTheDoublePrecisionModel) {
  // The channels lie one after the other, each with three whole chunks of 4096 samples and 1001
  // left over. The first tail therefore sits in the middle of the buffer and the second at its
  // end.
  Floats audio = synthetic::audio(3 * 4096 + 1001);
  std::fill_n(audio.begin() + 3 * 4096, 1001, kNaN);  // neither channel's tail may be read
  std::fill_n(audio.end() - 1001, 1001, kNaN);
  const Library library;
  ASSERT_EQ(library.init(weights().prefix, 4, GetParam()).result, 0);
  const double db = snr_db(library.forward(audio), exact::encode(weights(), GetParam(), audio));
  std::printf("signal to error: %.1f dB\n", db);
  EXPECT_GT(db, GetParam() == kFp32 ? 100 : 40);
}

TEST_P(Precision, ReadsTensorsAtOddAddresses) {
  const Floats audio = synthetic::audio(2 * 4096);
  const WeightSet shifted({.shift = 1});
  const Library library;
  ASSERT_EQ(library.init(weights().prefix, 4, GetParam()).result, 0);
  const Floats aligned = library.forward(audio);
  // Initialising the same library again moves its tensors to the shifted blob. The outputs are
  // compared by their ratio, not by bits, because alignment may change the order of the sums.
  ASSERT_EQ(library.init(shifted.prefix, 4, GetParam()).result, 0);
  EXPECT_GT(snr_db(library.forward(audio), aligned), kSameDb[GetParam()]);
}

TEST_P(Precision, ServesAnotherHostThread) {
  const Floats short_audio = synthetic::audio(4096), long_audio = synthetic::audio(3 * 4096);
  const Library library;
  ASSERT_EQ(library.init(weights().prefix, 2, GetParam()).result, 0);
  // Each thread runs primitives that the other created, with a different team size.
  const Floats short_here = library.forward(short_audio);
  Floats short_there, long_there;
  std::thread([&] {
    // This setting belongs to the calling thread, so the main thread keeps its team of 2.
    omp_set_num_threads(7);
    short_there = library.forward(short_audio);
    // The long length runs here first and on the main thread afterwards. For the short length it
    // is the other way round.
    long_there = library.forward(long_audio);
  }).join();
  EXPECT_GT(snr_db(short_there, short_here), kSameDb[GetParam()]);
  EXPECT_GT(snr_db(long_there, library.forward(long_audio)), kSameDb[GetParam()]);
}

// CTest runs this once more under OMP_THREAD_LIMIT, which only the environment can set.
TEST_P(Precision, IsRightWhenOpenMpWithholdsThreads) {
  const Floats seen = synthetic::audio(4096), unseen = synthetic::audio(2 * 4096);
  // A library that runs with one thread gives the expected results, as no thread can be withheld
  // from it.
  const Library alone;
  ASSERT_EQ(alone.init(weights().prefix, 1, GetParam()).result, 0);
  const Floats want_seen = alone.forward(seen), want_unseen = alone.forward(unseen);

  // The host's own OpenMP settings, which a pass has to leave as it found them, even when it
  // raises.
  const auto settings = [] {
    return std::tuple(omp_get_max_threads(), omp_get_dynamic(), omp_get_max_active_levels());
  };
  // Linux lists one directory here for each thread of the process, including idle pool threads.
  const auto running_threads = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"), {});
  };
  // Each row is a way for a parallel region to get fewer threads than the 8 the library was
  // initialised with. Dynamic adjustment lets the runtime give fewer than asked, a limit of 0
  // active levels makes every region serial, and a limit of 1 does so inside the host's region.
  const struct {
    const char* name;
    int threads, dynamic, levels;
    bool in_region;  // one of the host's own, around the calls
  } hosts[] = {
      {"plain", 8, 0, 1, false},
      {"dynamic adjustment", omp_get_num_procs() + 5, 1, 1, false},
      {"no active level", 8, 0, 0, false},
      {"in a parallel region", 8, 0, 1, true},
      {"in a parallel region, with nesting", 8, 0, 2, true},
  };
  for (const auto& host : hosts) {
    const Library library;
    ASSERT_EQ(library.init(weights().prefix, 8, GetParam()).result, 0);
    library.forward(seen);  // its products are now cached for the initialising thread's team

    const auto check = [&] {
      SCOPED_TRACE(host.name);
      const auto settings_before = settings();
      const auto threads_before = running_threads();
      {
        // The longer audio needs a larger arena, so the pass has to allocate and fails. The guard
        // ends with this scope, before the checks that need memory themselves.
        const FailingAllocation failing;
        EXPECT_THROW(library.forward(unseen), std::bad_alloc);
      }
      EXPECT_EQ(settings(), settings_before);
      EXPECT_GT(snr_db(library.forward(seen), want_seen), kSameDb[GetParam()]);
      EXPECT_GT(snr_db(library.forward(unseen), want_unseen), kSameDb[GetParam()]);
      EXPECT_EQ(settings(), settings_before);
      // Where no region may be active, a pass has no use for more threads and must not start them.
      if (host.levels == 0) {
        EXPECT_LE(running_threads(), threads_before);
      }
    };
    // OpenMP settings are kept per thread, so a new thread for each host stops one row from
    // affecting the next.
    std::thread([&] {
      omp_set_num_threads(host.threads);
      omp_set_dynamic(host.dynamic);
      omp_set_max_active_levels(host.levels);
      if (!host.in_region) return check();
#pragma omp parallel num_threads(2)
#pragma omp single
      // One thread of the pair makes the calls while the other waits, so they run inside an active
      // region.
      check();
    }).join();
  }
}

TEST_P(Precision, LessThanAChunkReadsAndWritesNothing) {
  const Library library;
  ASSERT_EQ(library.init(weights().prefix, 2, GetParam()).result, 0);
  // A null pointer would crash on the first access. The negative counts matter because -4096 /
  // 4096 is -1, not 0, and INT_MIN has no positive counterpart.
  for (const int n : {0, 255, 4095, -1, -4096, INT_MIN}) library.c_forward(nullptr, n, nullptr);
}

TEST(Api, OnlyTheSizesAreKnownBeforeInitialisation) {
  const Library library;
  EXPECT_EQ(library.c_DIM(), 1536);
  EXPECT_EQ(library.c_SUB(), 17);
  library.expect_unusable();
}

TEST(Api, InitialisationSaysWhatItDid) {
  const std::string& prefix = weights().prefix;
  // Twelve blocks of 18 tensors and 8 outside the blocks make 224. Four matrices a block, with
  // map_in.w and proj_out.w, make the 50 below.
  const std::string bf16_line = "[tavik-enc] weights mmap'd: 224 arrays (" + prefix + ".bin)\n";
  const std::string fp32_line =
      "[tavik-enc] fp32 linears mmap'd: 50 arrays (" + prefix + "_f32.bin)\n";
  const auto success = [](const std::string& text) {
    return testing::AllOf(testing::StartsWith(text), testing::ContainsRegex("isa=cpu_isa_\\w+\n$"));
  };
  const Library library;

  // A bf16 initialisation prints one loading line. The fp32 one below prints both, as it needs
  // both sets.
  const auto first = library.init(prefix, 4, kBf16);
  EXPECT_THAT(first.out, success(bf16_line + "[tavik-enc] init ok: threads=4 precision=bf16 isa="));
  EXPECT_EQ(first.err, "");

  // An empty prefix and a null one keep the previous.
  EXPECT_THAT(
      library.init("", 3, 7).out,
      success(bf16_line + fp32_line + "[tavik-enc] init ok: threads=3 precision=fp32 isa="));
  EXPECT_EQ(library.c_init(nullptr, 3, kBf16), 0);
}

TEST(Api, InitialisationSetsUpOpenMpWithAtLeastOneThread) {
  const Library library;
  for (const int threads : {5, 0, -3}) {
    // Settings a host might have made, both of which initialisation has to override.
    omp_set_dynamic(1);
    omp_set_max_active_levels(3);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    // A thread argument of 0 defers to the variable. The message shows the number as resolved, so
    // -3 is printed as -3 although the team gets one thread.
    EXPECT_THAT(library.init(weights().prefix, 0, kBf16).out,
                HasSubstr("threads=" + std::to_string(threads) + " "));
    unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(omp_get_max_threads(), std::max(threads, 1));
    EXPECT_FALSE(omp_get_dynamic());
    EXPECT_EQ(omp_get_max_active_levels(), 1);
    library.forward(synthetic::audio(4096));
  }
}

TEST(Api, FollowsEachNewInitialisation) {
  const Floats audio = synthetic::audio(2 * 4096);
  const WeightSet other({.seed = 2});
  const Library library;
  const auto run = [&](const WeightSet& set, int threads, int precision) {
    EXPECT_EQ(library.init(set.prefix, threads, precision).result, 0);
    return library.forward(audio);
  };
  const Floats bf16 = run(weights(), 4, kBf16), fp32 = run(weights(), 8, kFp32);
  // The upper limit matters as much as the lower: outputs that agreed any better would mean that
  // the precision had not really changed.
  EXPECT_THAT(snr_db(bf16, fp32), testing::AllOf(testing::Gt(30), testing::Lt(70)));
  // Weights from another seed give an unrelated output, so a high ratio here would mean that old
  // weights or cached products were still in use.
  EXPECT_LT(snr_db(run(other, 3, kBf16), bf16), 3);
  EXPECT_LT(snr_db(run(other, 3, kFp32), fp32), 3);
  EXPECT_GT(snr_db(run(weights(), 1, kFp32), fp32), kSameDb[kFp32]);
  // Same weights, team and precision as the first run, so even bf16 has to repeat its bits after
  // all the changes between.
  EXPECT_TRUE(same_bits(run(weights(), 4, kBf16), bf16));
}

TEST(Api, RecoversFromAnyFailedAllocation) {
  const Floats small = synthetic::audio(4096), large = synthetic::audio(2 * 4096);
  const Library library;
  ASSERT_EQ(library.init(weights().prefix, 4, kBf16).result, 0);
  const Floats want_small = library.forward(small);

  // Each of the arena's eight buffers in turn, then the attention's scratch.
  for (int successes = 0; successes <= 8; ++successes) {
    // Two chunks give 512 values. The 7s show afterwards that a failed pass wrote no output.
    Floats out(512, 7.0f);
    {
      const FailingAllocation failing(successes);
      EXPECT_THROW(library.c_forward(large.data(), 2 * 4096, out.data()), std::bad_alloc);
    }
    EXPECT_EQ(out, Floats(512, 7.0f));
    // This pass needs memory again, so it runs after the guard's scope. It also grows the arena
    // back to one chunk, which leaves the next large pass all eight buffers to grow.
    EXPECT_TRUE(same_bits(library.forward(small), want_small)) << successes;
  }

  // A library that never failed shows that the failures left nothing behind that alters a larger
  // pass.
  const Library untroubled;
  ASSERT_EQ(untroubled.init(weights().prefix, 4, kBf16).result, 0);
  EXPECT_TRUE(same_bits(library.forward(large), untroubled.forward(large)));
}

TEST(Api, AnInitialisationThatRaisesLeavesNoUsableState) {
  const Library library;
  {
    // Fetched before allocations start to fail, so that only c_init() can raise.
    const char* prefix = weights().prefix.c_str();
    const FailingAllocation failing;
    EXPECT_THROW(library.c_init(prefix, 2, kBf16), std::bad_alloc);
  }
  library.expect_unusable();
  EXPECT_EQ(library.init("", 2, kBf16).result, 0);

  // Copying the prefix raises when the precision has changed and nothing else has.
  {
    // Built before the guard, which is set to this size so that the copy of the prefix fails while
    // smaller allocations still succeed.
    const std::string prefix(4000, 'x');
    const FailingLargeAllocation failing(prefix.size());
    EXPECT_THROW(library.c_init(prefix.c_str(), 2, kFp32), std::bad_alloc);
  }
  library.expect_unusable();
}

TEST(Api, AHostMayUnloadItStraightAfterInitialisation) {
  const auto host = [prefix = weights().prefix] {
    // Replaces the forked child with a fresh program, which inherits none of this process's
    // libraries or OpenMP threads. execl() returns only on failure, and the child then does not
    // exit with the status expected below.
    execl(TAVIK_ENC_UNLOADING_HOST, "unloading_host", TAVIK_ENC_LIBRARY, prefix.c_str(), nullptr);
  };
  EXPECT_EXIT(host(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tavik::test
