// Matrix products through oneDNN primitives that are created once for each slot and shape.
#pragma once

#include <cstdint>
#include <dnnl.hpp>
#include <map>
#include <tuple>
#include <vector>

namespace tavik {

// No weight name: all matrices of one shape share a primitive.
struct MMKey {
  int M, N, K;
  bool operator<(const MMKey& b) const { return std::tie(M, N, K) < std::tie(b.M, b.N, b.K); }
};

// The memory objects own no buffer. Every call points them at its own.
struct MMEnt {
  dnnl::matmul prim;
  dnnl::memory src, wei, dst;
};

struct MMCache {
  std::map<MMKey, MMEnt> cache;    // bf16 products
  dnnl::stream* stream = nullptr;  // runs the slot's fp32 products too; not owned
};

struct MMCacheF {
  std::map<MMKey, MMEnt> cache;  // fp32 products
};

// One of each for each slot. A slot serves one thread at a time; nothing is ever evicted.
extern std::vector<MMCache> MMC;
extern std::vector<MMCacheF> MMCF;

// Releases every cached product and makes `slots` empty slots, each with a new stream on ENG.
void reset_matmul_slots(std::size_t slots);

// dst (M x N) = src (M x K) * wei (K x N), all dense and row-major; complete on return.
// Raises dnnl::error if oneDNN fails.
void gemm_bf16(int slot, const std::uint16_t* src, const std::uint16_t* wei, int M, int N, int K,
               float* dst);
void gemm_f32(int slot, const float* src, const float* wei, int M, int N, int K, float* dst);

}  // namespace tavik
