/*
 * Parses a whitespace-separated text file into one record per line, and reports a failed read as a
 * message in the result.
 */
#include "weights/manifest.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <locale>
#include <sstream>

namespace tavik {
namespace {

ManifestLine parse_line(const std::string& text) {
  std::istringstream fields(text);
  fields.imbue(std::locale::classic());  // the host's locale may group digits
  ManifestLine line;
  fields >> line.name >> line.dtype;
  // Stored only if a number was read, so a missing offset stays distinct from a real 0.
  if (std::int64_t offset = 0; fields >> offset) line.offset = offset;
  fields >> line.size;
  for (std::int64_t extent = 0; fields >> extent;) line.shape.push_back(extent);
  return line;
}

}  // namespace

Manifest read_manifest(const std::string& path) {
  Manifest manifest;
  std::ifstream file(path);
  for (std::string text; std::getline(file, text);) manifest.lines.push_back(parse_line(text));
  // Reading to the end sets eof, even for an empty file; a file that did not open never gets
  // there.
  if (!file.eof()) {
    const char* reason = std::strerror(errno);
    manifest.error = "cannot read the manifest " + path + ": " + reason;
  }
  return manifest;
}

}  // namespace tavik
