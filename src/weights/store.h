// The model's tensors by name, read in place from memory-mapped blobs.
//
// Only initialisation writes the store. Loading merges into it: a name that the new manifest lacks
// keeps pointing into its earlier blob, which is why no mapping is ever released.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/buffer.h"

namespace tavik {

struct Ten {
  const void* data = nullptr;  // bf16 if the name ends in ".w", otherwise float
  std::string dtype;           // these three are the manifest's word and are never relied on
  std::int64_t size = 0;
  std::vector<std::int64_t> shape;
};

// An entry whose offset is not inside its blob has a null pointer.
extern std::map<std::string, Ten> TEN;            // the bf16 set: every tensor
extern std::map<std::string, const float*> WF32;  // the fp32 set: the weight matrices
extern const char* BASE;                          // latest mapping of the bf16 blob
extern const char* BASE_F32;                      // latest mapping of the fp32 blob

// Where a set's entries came from: what it takes to decide whether they can be used.
struct Provenance {
  struct Entry {
    std::string blob;
    std::int64_t blob_size = 0;
    std::optional<std::int64_t> offset;
  };
  std::map<std::string, Entry> entries;
  std::string manifest;        // path of the latest manifest
  std::string manifest_error;  // why it could not be read, if so
};
extern Provenance TEN_FROM;
extern Provenance WF32_FROM;

// Each maps a blob under WBASE, merges its manifest and prints the count of entries. A blob that
// cannot be mapped ends the process with status 1; every other fault is left to weight_faults().
void load_weights();
void load_weights_f32();

// A float tensor of TEN. Raises std::out_of_range if there is none by that name.
inline const unaligned_float* tensor(const std::string& name) {
  return static_cast<const unaligned_float*>(TEN.at(name).data);
}

}  // namespace tavik
