// How matrices and tensors lie in memory.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace tavik {

// A float at any byte address: tensors are read in place from a file that imposes no alignment.
using unaligned_float [[gnu::aligned(1)]] = float;

// Row r of a matrix with row stride ld. For long inputs the offset does not fit 32 bits.
template <class T>
constexpr T* row(T* matrix, int r, int ld) {
  return matrix + std::ptrdiff_t{r} * ld;
}

// Starts storage on a cache line. Every row width is a multiple of one, so no 512-bit access
// straddles two lines.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};

  CacheLineAllocator() = default;
  template <class U>
  explicit CacheLineAllocator(const CacheLineAllocator<U>&) {}

  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  bool operator==(const CacheLineAllocator&) const = default;
};

template <class T>
using Buffer = std::vector<T, CacheLineAllocator<T>>;

}  // namespace tavik
