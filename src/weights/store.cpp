/*
 * Maps the weight blobs into memory and fills the tables that lead from a tensor's name to its
 * data. Both loaders take the same path: open the blob, map it read-only, then let merge_manifest
 * turn each line's offset into an address. The tables point straight into the mappings, which
 * therefore have to stay in place as long as the tables are used. A blob that cannot be mapped
 * ends the process, whereas an unreadable manifest is only noted in the provenance.
 */
#include "weights/store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/state.h"
#include "weights/manifest.h"

namespace tavik {

std::map<std::string, Ten> TEN;
std::map<std::string, const float*> WF32;
const char* BASE;
const char* BASE_F32;
Provenance TEN_FROM;
Provenance WF32_FROM;

namespace {

struct Blob {
  std::string path;
  const char* base;
  std::int64_t size;
};

[[noreturn]] void exit_unmapped(const std::string& path, const char* perror_prefix) {
  // Saved because fprintf may change errno, which perror reads afterwards.
  const int reason = errno;
  std::fprintf(stderr, "[tavik-enc] cannot map the weights %s\n", path.c_str());
  errno = reason;
  std::perror(perror_prefix);
  std::exit(1);
}

// Takes over `fd`, the result of opening `path` just before.
Blob map_blob(int fd, const std::string& path, const char* perror_prefix) {
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0) exit_unmapped(path, perror_prefix);
  // An empty file also ends in the exit below, since mmap rejects a length of zero.
  const void* base = mmap(nullptr, status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (base == MAP_FAILED) exit_unmapped(path, perror_prefix);
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  return {path, static_cast<const char*>(base), status.st_size};
}

// Calls store(line, address) for each line of a manifest, and records where it came from.
template <class Store>
void merge_manifest(const std::string& path, const Blob& blob, Provenance& from, Store store) {
  const Manifest manifest = read_manifest(path);
  from.manifest = path;
  from.manifest_error = manifest.error;
  for (const ManifestLine& line : manifest.lines) {
    // The record goes first and comes back last, so that it never vouches for another line's
    // pointer should memory run out in between.
    from.entries.erase(line.name);
    // With a blob of 100 bytes, offsets 0 and 99 give an address, while -1, 100 and a missing
    // offset give null. The line gets its table entry in either case.
    const bool inside = line.offset && *line.offset >= 0 && *line.offset < blob.size;
    store(line, inside ? blob.base + *line.offset : nullptr);
    // The name was erased above, so emplace does insert. If a name occurs twice, its last line
    // wins in both the table and the record.
    from.entries.emplace(line.name, Provenance::Entry{blob.path, blob.size, line.offset});
  }
}

}  // namespace

void load_weights() {
  const std::string path = WBASE + ".bin";
  const Blob blob = map_blob(open(path.c_str(), O_RDONLY), path, "mmap");
  BASE = blob.base;
  merge_manifest(WBASE + "_manifest.txt", blob, TEN_FROM,
                 [](const ManifestLine& line, const void* data) {
                   TEN[line.name] = {data, line.dtype, line.size, line.shape};
                 });
  std::printf("[tavik-enc] weights mmap'd: %ld arrays (%s)\n", std::ssize(TEN), path.c_str());
}

void load_weights_f32() {
  const std::string path = WBASE + "_f32.bin";
  const int fd = open(path.c_str(), O_RDONLY);
  // Tested before map_blob so that a failed open is reported together with the precision that
  // asked for the file.
  if (fd < 0) {
    std::fprintf(stderr, "[tavik-enc] precision=fp32 but %s missing\n", path.c_str());
    std::exit(1);
  }
  const Blob blob = map_blob(fd, path, "mmap f32");
  BASE_F32 = blob.base;
  merge_manifest(WBASE + "_f32_manifest.txt", blob, WF32_FROM,
                 [](const ManifestLine& line, const void* data) {
                   // Only the address is kept here; the line's type, size and shape are dropped,
                   // so users of the table must know the extents themselves.
                   WF32[line.name] = static_cast<const float*>(data);
                 });
  std::printf("[tavik-enc] fp32 linears mmap'd: %ld arrays (%s)\n", std::ssize(WF32), path.c_str());
}

}  // namespace tavik
