/*
 * Writes synthetic weight sets into temporary directories and gives tests cheap variants to
 * damage. A copy links the large blobs but duplicates the manifests, and write_file replaces a
 * link instead of writing through it, so edits under a copy's prefix leave the original set
 * intact.
 */
#include "support/weight_set.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavik::test {

std::string read_file(const std::string& path) {
  std::ostringstream contents;
  contents << std::ifstream(path, std::ios::binary).rdbuf();
  return contents.str();
}

void write_file(const std::string& path, const std::string& contents) {
  std::filesystem::remove(path);  // it may be a link to a shared blob
  std::ofstream(path, std::ios::binary) << contents;
}

// The members' declaration order matters: dir must exist before prefix, and prefix before the
// weights are written.
WeightSet::WeightSet(const synthetic::Options& options)
    : prefix(dir / "model"), tensors(synthetic::write_weights(prefix, options)) {}

std::string WeightSet::copy() const {
  static int copies = 0;
  std::string other = dir / ("copy" + std::to_string(++copies));
  for (const std::string set : {"", "_f32"}) {
    std::filesystem::create_symlink(prefix + set + ".bin", other + set + ".bin");
    std::filesystem::copy(prefix + set + "_manifest.txt", other + set + "_manifest.txt");
  }
  return other;
}

const WeightSet& weights() {
  static const WeightSet set;
  return set;
}

void append_line(const std::string& manifest, const std::string& line) {
  std::ofstream(manifest, std::ios::app) << line << '\n';
}

// Reads the whole manifest before emptying it; text may match anywhere in a line.
void remove_lines_with(const std::string& manifest, const std::string& text) {
  std::istringstream lines(read_file(manifest));
  write_file(manifest, "");
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) == std::string::npos) append_line(manifest, line);
  }
}

}  // namespace tavik::test
