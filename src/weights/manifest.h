// A manifest is a text file with one tensor on each line:  name  type  offset  size  shape...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavik {

// The first field that cannot be read ends its line, and the rest keep their defaults. No line is
// an error by itself: it may describe something that the model never reads.
struct ManifestLine {
  std::string name;
  std::string dtype;
  std::optional<std::int64_t> offset;  // in bytes from the start of the blob
  std::int64_t size = 0;               // in a unit of the producer's choosing
  std::vector<std::int64_t> shape;
};

struct Manifest {
  std::vector<ManifestLine> lines;
  std::string error;  // why the file could not be read to its end, if so
};

Manifest read_manifest(const std::string& path);

}  // namespace tavik
