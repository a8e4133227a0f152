/*
 * Tests how initialisation reacts when the kernel grants or denies the request for tile data.
 * init_answered() fakes the kernel's answer with a seccomp filter on a thread of its own, and
 * expect_refused() checks the result and the output of a refusal. The tests then look at what a
 * refused call leaves behind, by running or re-initialising the same library.
 */
#include "encoder/amx.h"

#include <gmock/gmock.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/simd.h"
#include "support/floats.h"
#include "support/library.h"
#include "support/weight_set.h"

namespace tavik::test {
namespace {

constexpr bool kStandIn = !TAVIK_ENC_REQUIRE_AMX;

// Initialises on a thread where the kernel gives `answer` to the request for tile data.
Library::Outcome init_answered(int answer, const Library& library, const std::string& prefix,
                               int precision) {
  Library::Outcome outcome{};
  // An installed filter cannot be removed, and later threads inherit it. On a thread that ends
  // here, it leaves the rest of the test process alone.
  std::thread([&] {
    // Jump operands count the instructions to skip. A mismatch skips 5, 3 or 1 of them, which in
    // each case lands on the final ALLOW. Only the exact request meets the ERRNO line, where an
    // answer of 0 reports success without running the call.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ, SYS_arch_prctl, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ, 0x1023, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ, 18, 0, 1),
        BPF_STMT(BPF_RET, SECCOMP_RET_ERRNO | answer),
        BPF_STMT(BPF_RET, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {std::size(filter), filter};
    // Without this flag the kernel lets only a privileged process install a filter.
    ASSERT_EQ(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0), 0);
    ASSERT_EQ(prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program), 0);
    outcome = library.init(prefix, 2, precision);
  }).join();
  return outcome;
}

// Loading prints a count of entries, so empty output also shows that the refusal came before any
// loading.
void expect_refused(const Library::Outcome& outcome) {
  EXPECT_EQ(outcome.result, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "[tavik-enc] arch_prctl AMX FAILED\n");
}

TEST(AmxRequest, FollowsTheKernelsAnswer) {
  // Asked of the kernel directly, so the first check below fits whatever machine runs the test.
  const int real_answer = syscall(SYS_arch_prctl, 0x1023, 18) == 0 ? 0 : errno;
  const auto check = [](int answer, const Library::Outcome& outcome) {
    std::printf("answer %d gives result %d\n", answer, outcome.result);
    if (answer == 0 || (answer == EOPNOTSUPP && kStandIn)) {
      EXPECT_EQ(outcome.result, 0);
    } else {
      expect_refused(outcome);
    }
  };
  check(real_answer, Library().init(weights().prefix, 2, kBf16));
  for (const int answer : {0, EOPNOTSUPP, EPERM, EINVAL, ENOSPC}) {
    check(answer, init_answered(answer, Library(), weights().prefix, kBf16));
  }
}

TEST(AmxRefusal, RecordsThePrefixAndNothingElse) {
  const Library library;
  expect_refused(init_answered(EPERM, library, weights().prefix, kBf16));
  library.expect_unusable();

  // An empty prefix keeps the previous one, so this succeeds only because the refused call
  // recorded its prefix.
  ASSERT_EQ(library.init("", 2, kBf16).result, 0);
  const Floats audio = synthetic::audio(4096), before = library.forward(audio);
  // Mapping a blob under this prefix would end the process, so the refusal must come first. The
  // earlier weights stay in use.
  expect_refused(init_answered(EPERM, library, "/no/such/prefix", kBf16));
  EXPECT_TRUE(same_bits(library.forward(audio), before));
}

TEST(AmxRefusal, SwitchesThePrecisionButNeverToMisplacedMatrices) {
  const Library without_fp32;
  // Only the bf16 set is loaded here. The refused call still switches to fp32, so the next pass
  // looks for matrices that the fp32 set lacks, and raises even for empty audio.
  ASSERT_EQ(without_fp32.init(weights().prefix, 2, kBf16).result, 0);
  expect_refused(init_answered(EPERM, without_fp32, "", kFp32));
  EXPECT_THAT([&] { without_fp32.forward({}); },
              testing::ThrowsMessage<std::out_of_range>("map::at"));

  const std::string prefix = weights().copy();
  // The bad entry does no harm in fp32, which takes this matrix from the other set. Once the
  // refused call has switched to bf16, a pass would read it, so the library has to become
  // unusable.
  append_line(prefix + "_manifest.txt", "b3.glu.w bf16 20000000 0");
  const Library with_bad_bf16;
  ASSERT_EQ(with_bad_bf16.init(prefix, 2, kFp32).result, 0);
  expect_refused(init_answered(EPERM, with_bad_bf16, "", kBf16));
  with_bad_bf16.expect_unusable();
}

TEST(WithoutAvx512, TheLibraryLoadsAndRefuses) {
  if (has_avx512()) GTEST_SKIP() << "CTest runs this one under an emulator";
  const Library library;
  expect_refused(library.init("/no/such/prefix", 2, kBf16));
  library.expect_unusable();
  EXPECT_EQ(library.c_DIM(), 1536);
  // The emulator answers EINVAL, where a real kernel would not.
  EXPECT_FALSE(amx_granted(EOPNOTSUPP));
  // Without AVX-512 even a granted request is not enough.
  EXPECT_FALSE(amx_granted(0));
}

}  // namespace
}  // namespace tavik::test
