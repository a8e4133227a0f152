/*
 * Runs matrix products through oneDNN, building a primitive when a slot first meets a shape and
 * reusing it afterwards. Both precisions pass through cached_matmul, which finds or creates the
 * entry, points it at the caller's buffers, executes it and waits. reset_matmul_slots must come
 * first, with ENG already set, because it creates the slots and the streams that the products run
 * on.
 */
#include "linear/matmul.h"

#include <exception>

#include "core/state.h"

namespace tavik {

std::vector<MMCache> MMC;
std::vector<MMCacheF> MMCF;

namespace {

using Type = dnnl::memory::data_type;

dnnl::memory::desc row_major(int rows, int cols, Type type) {
  // The strides fix a plain dense layout, so the callers' buffers are used as they are. For 3 x 4
  // they are 4 and 1, which puts element (2, 1) at index 9.
  return {{rows, cols}, type, dnnl::memory::dims{cols, 1}};
}

MMEnt create_entry(MMKey key, Type type, void* src, void* wei, void* dst) {
  const auto src_desc = row_major(key.M, key.K, type);
  const auto wei_desc = row_major(key.K, key.N, type);
  const auto dst_desc = row_major(key.M, key.N, Type::f32);
#if DNNL_VERSION_MAJOR >= 3
  const dnnl::matmul::primitive_desc product(*ENG, src_desc, wei_desc, dst_desc);
#else
  const dnnl::matmul::primitive_desc product({src_desc, wei_desc, dst_desc}, *ENG);
#endif
  // The pointers given here are only initial handles; cached_matmul replaces them before each
  // execution.
  return {dnnl::matmul(product), dnnl::memory(product.src_desc(), *ENG, src),
          dnnl::memory(product.weights_desc(), *ENG, wei),
          dnnl::memory(product.dst_desc(), *ENG, dst)};
}

void cached_matmul(std::map<MMKey, MMEnt>& cache, dnnl::stream& stream, Type type,
                   const void* const_src, const void* const_wei, MMKey key, float* dst) {
  if (key.M == 0) return;  // nothing to write, and oneDNN 2.6 mishandles it

  // oneDNN has no read-only handles; it does not write a product's inputs.
  void* src = const_cast<void*>(const_src);
  void* wei = const_cast<void*>(const_wei);

  // This lookup takes no lock because a slot, and with it the map, serves one thread at a time.
  // The critical section below is shared by all slots, so primitives are created one after
  // another.
  auto found = cache.find(key);
  if (found == cache.end()) {
    std::exception_ptr error;  // no exception may leave a critical section
#pragma omp critical(mmcreate)
    try {
      found = cache.find(key);
      if (found == cache.end()) {
        found = cache.emplace(key, create_entry(key, type, src, wei, dst)).first;
      }
    } catch (...) {
      error = std::current_exception();
    }
    if (error) std::rethrow_exception(error);
  }

  const MMEnt& entry = found->second;
  // The entry may last have served other buffers or another weight matrix of the same shape, so
  // all three handles are set on every call.
  entry.src.set_data_handle(src);
  entry.wei.set_data_handle(wei);
  entry.dst.set_data_handle(dst);
  entry.prim.execute(
      stream,
      {{DNNL_ARG_SRC, entry.src}, {DNNL_ARG_WEIGHTS, entry.wei}, {DNNL_ARG_DST, entry.dst}});
  // Without the wait, the caller could read dst too early, or the next call could move the handles
  // under a running product.
  stream.wait();
}

}  // namespace

void reset_matmul_slots(std::size_t slots) {
  MMC.clear();
  MMC.resize(slots);
  // Streams, like their engine, are never released: nothing can then outlive them, in whatever
  // order this library and oneDNN are torn down.
  for (MMCache& slot : MMC) slot.stream = new dnnl::stream(*ENG, dnnl::stream::flags::in_order);
  MMCF.clear();
  MMCF.resize(slots);
}

void gemm_bf16(int slot, const std::uint16_t* src, const std::uint16_t* wei, int M, int N, int K,
               float* dst) {
  cached_matmul(MMC[slot].cache, *MMC[slot].stream, Type::bf16, src, wei, {M, N, K}, dst);
}

void gemm_f32(int slot, const float* src, const float* wei, int M, int N, int K, float* dst) {
  cached_matmul(MMCF[slot].cache, *MMC[slot].stream, Type::f32, src, wei, {M, N, K}, dst);
}

}  // namespace tavik
