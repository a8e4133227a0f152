// Seeded inputs, guarded outputs and exact comparison.
#pragma once

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace tavik::test {

using Floats = std::vector<float>;

inline constexpr float kInf = std::numeric_limits<float>::infinity();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline std::uint32_t bits(float x) {
  return std::bit_cast<std::uint32_t>(x);
}

inline float from_bits(std::uint32_t u) {
  return std::bit_cast<float>(u);
}

// Uniform in [-range, range].
inline Floats random_floats(std::size_t count, unsigned seed, float range = 1.0f) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<float> uniform(-range, range);
  Floats values(count);
  for (float& v : values) v = uniform(engine);
  return values;
}

// Bit for bit, except that any NaN matches any other.
inline testing::AssertionResult same_bits(std::span<const float> got, std::span<const float> want) {
  if (got.size() != want.size()) {
    return testing::AssertionFailure() << got.size() << " values instead of " << want.size();
  }
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (bits(got[i]) != bits(want[i]) && !(std::isnan(got[i]) && std::isnan(want[i]))) {
      return testing::AssertionFailure()
             << "value " << i << " is " << got[i] << " instead of " << want[i] << " (bits "
             << bits(got[i]) << ", " << bits(want[i]) << ")";
    }
  }
  return testing::AssertionSuccess();
}

// Signal to error, in decibels.
template <class T>
double snr_db(const Floats& got, const std::vector<T>& want) {
  double signal = 0, error = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    signal += std::pow(want[i], 2);
    error += std::pow(got.at(i) - want[i], 2);
  }
  return 10 * std::log10(signal / error);
}

// An output buffer between guard values, which must be intact when it is destroyed. The odd
// number of guards also keeps the buffer off any vector boundary.
template <class T>
class Guarded {
 public:
  static constexpr T kGuard = 12345;

  explicit Guarded(std::size_t count) : all_(count + 2 * kMargin, kGuard) {}
  explicit Guarded(const std::vector<T>& initial) : Guarded(initial.size()) {
    std::copy(initial.begin(), initial.end(), data());
  }
  ~Guarded() {
    EXPECT_EQ(std::count(all_.begin(), all_.begin() + kMargin, kGuard), kMargin) << "underrun";
    EXPECT_EQ(std::count(all_.end() - kMargin, all_.end(), kGuard), kMargin) << "overrun";
  }

  T* data() { return all_.data() + kMargin; }
  std::vector<T> values() const { return {all_.begin() + kMargin, all_.end() - kMargin}; }

 private:
  static constexpr int kMargin = 67;
  std::vector<T> all_;
};

// A copy of a tensor at an odd byte address, as a weight file may place it.
class Misaligned {
 public:
  explicit Misaligned(const Floats& values) : bytes_(1, '\0') {
    bytes_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
  }
  const float* data() const { return reinterpret_cast<const float*>(bytes_.data() + 1); }

 private:
  std::string bytes_;
};

// Zeros that take up memory only where they are touched, for offsets beyond 32 bits.
class SparseFloats {
 public:
  explicit SparseFloats(std::size_t count)
      : bytes_(count * sizeof(float)),
        start_(mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {
    if (start_ == MAP_FAILED) throw std::bad_alloc();
  }
  ~SparseFloats() { munmap(start_, bytes_); }
  SparseFloats(const SparseFloats&) = delete;
  SparseFloats& operator=(const SparseFloats&) = delete;

  float* data() { return static_cast<float*>(start_); }

 private:
  std::size_t bytes_;
  void* start_;
};

// Calls check(par) without a team and with several, one of them larger than most row counts here.
template <class Check>
void for_each_team(Check check) {
  const int before = omp_get_max_threads();
  check(false);
  for (const int threads : {1, 3, 8, 29}) {
    SCOPED_TRACE("team of " + std::to_string(threads));
    omp_set_num_threads(threads);
    check(true);
  }
  omp_set_num_threads(before);
}

}  // namespace tavik::test
