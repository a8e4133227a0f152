#pragma once

#include <string>
#include <vector>

#include "tavik_enc.h"

namespace tavik::test {

inline constexpr int kBf16 = 0, kFp32 = 1;

// A private copy of the shared library, in the state in which a new process finds it.
class Library {
 public:
  Library();

  struct Outcome {
    int result;
    std::string out, err;  // what it printed
  };
  Outcome init(const std::string& prefix, int threads, int precision) const;

  // Checks that nothing is written around the latents.
  std::vector<float> forward(const std::vector<float>& audio) const;

  // Expects a forward call to say that it has no usable state, and to write nothing.
  void expect_unusable() const;

  decltype(&tavik_enc_init) c_init;
  decltype(&tavik_enc_forward) c_forward;
  decltype(&tavik_enc_DIM) c_DIM;
  decltype(&tavik_enc_SUB) c_SUB;
};

}  // namespace tavik::test
