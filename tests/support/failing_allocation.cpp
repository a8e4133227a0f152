#include "support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr long kUnlimited = std::numeric_limits<long>::max();
std::atomic<long> allocations_left = kUnlimited;

}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) {
  void* p = nullptr;
  if (allocations_left-- <= 0 || posix_memalign(&p, static_cast<std::size_t>(alignment), size)) {
    throw std::bad_alloc();
  }
  return p;
}

void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}

namespace tavik::test {

FailingAllocation::FailingAllocation(int successes) {
  allocations_left = successes;
}

FailingAllocation::~FailingAllocation() {
  allocations_left = kUnlimited;
}

}  // namespace tavik::test
