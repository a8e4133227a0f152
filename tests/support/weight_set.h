#pragma once

#include <string>
#include <vector>

#include "synthetic.h"

namespace tavik::test {

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

// A synthetic weight set in a directory of its own.
struct WeightSet {
  explicit WeightSet(const synthetic::Options& options = {});

  // Another prefix with links to the same blobs and copies of the manifests, for a test to damage.
  std::string copy() const;

  synthetic::TempDir dir;
  std::string prefix;
  std::vector<synthetic::Tensor> tensors;
};

// The default set, written once for each process.
const WeightSet& weights();

// Edits of a manifest. An appended line overrides any earlier one of its name.
void append_line(const std::string& manifest, const std::string& line);
void remove_lines_with(const std::string& manifest, const std::string& text);

}  // namespace tavik::test
