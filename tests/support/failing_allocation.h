#pragma once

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

}  // namespace tavik::test
