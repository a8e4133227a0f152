#pragma once

#include <cstddef>

namespace tavik::test {

// While this lives, `successes` more Buffers can be allocated and every later one raises
// std::bad_alloc. It works by replacing the aligned operator new, which Buffer uses.
class FailingAllocation {
 public:
  explicit FailingAllocation(int successes = 0);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;
};

// While this lives, the plain operator new raises std::bad_alloc for `bytes` or more.
class FailingLargeAllocation {
 public:
  explicit FailingLargeAllocation(std::size_t bytes);
  ~FailingLargeAllocation();
  FailingLargeAllocation(const FailingLargeAllocation&) = delete;
  FailingLargeAllocation& operator=(const FailingLargeAllocation&) = delete;
};

}  // namespace tavik::test
