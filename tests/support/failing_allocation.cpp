/*
 * Replaces the plain and the aligned operator new with versions that fail on demand, for the whole
 * process. The guard objects set two atomic limits that the operators read. A destructor goes back
 * to unlimited, not to the earlier limit, so guards of one class must not nest.
 */
#include "support/failing_allocation.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

constexpr long kUnlimited = std::numeric_limits<long>::max();
std::atomic<long> allocations_left = kUnlimited;
std::atomic<std::size_t> too_large = kUnlimited;

}  // namespace

// Hands on to the operator that it hides, so that the sanitizer still pairs each new and delete.
void* operator new(std::size_t size) {  // NOLINT(misc-new-delete-overloads)
  static const auto hidden = reinterpret_cast<void* (*)(std::size_t)>(dlsym(RTLD_NEXT, "_Znwm"));
  if (size >= too_large) throw std::bad_alloc();
  return hidden(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
  void* p = nullptr;
  // The count is read before it is lowered: with 1 left, this call passes and the next one finds 0
  // and throws.
  if (allocations_left-- <= 0 || posix_memalign(&p, static_cast<std::size_t>(alignment), size)) {
    throw std::bad_alloc();
  }
  return p;
}

// Memory from posix_memalign goes back through free, so the aligned deletes must be replaced along
// with that new.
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

FailingLargeAllocation::FailingLargeAllocation(std::size_t bytes) {
  too_large = bytes;
}

FailingLargeAllocation::~FailingLargeAllocation() {
  too_large = kUnlimited;
}

}  // namespace tavik::test
