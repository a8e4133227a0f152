/*
 * Writes short manifests to a temporary directory, reads them back with read_manifest and compares
 * the parsed lines, once under a changed global locale.
 */
#include "weights/manifest.h"

#include <gmock/gmock.h>

#include <locale>

#include "support/weight_set.h"

namespace tavik::test {
namespace {

std::vector<ManifestLine> parse(const std::string& text) {
  const synthetic::TempDir dir;
  write_file(dir / "manifest", text);
  const Manifest manifest = read_manifest(dir / "manifest");
  EXPECT_EQ(manifest.error, "");
  return manifest.lines;
}

TEST(Manifest, ReadsFieldsUntilOneFails) {
  const struct {
    std::string text;
    // Parsing stops at the first bad field and later ones keep their defaults: 12kB yields offset
    // 12, then kB fails as a size, so size is 0 and the shape is empty. Numbers with leading zeros
    // are still decimal.
    ManifestLine want;
  } cases[] = {
      {"a.w bf16 64 6 2 3\n", {"a.w", "bf16", 64, 6, {2, 3}}},
      {" a\tf32  +010 08 -09\r\n", {"a", "f32", 10, 8, {-9}}},
      {"a f32 5000000000 1", {"a", "f32", 5000000000, 1, {}}},
      {"a f32 4 1 7 x 8\n", {"a", "f32", 4, 1, {7}}},
      {"a f32 12kB 1 7\n", {"a", "f32", 12, 0, {}}},
      {"a f32 x 1 7\n", {"a", "f32", std::nullopt, 0, {}}},
      {"\r\n", {"", "", std::nullopt, 0, {}}},
      {std::string(100000, ' ') + "a f32 0 1", {"a", "f32", 0, 1, {}}},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_THAT(parse(text), testing::ElementsAre(testing::FieldsAre(
                                 want.name, want.dtype, want.offset, want.size, want.shape)))
        << text;
  }
}

TEST(Manifest, IgnoresTheHostsLocale) {
  struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ' '; }
    std::string do_grouping() const override { return "\3"; }
  };
  // With this facet a locale-aware read could take the spaces for separators and see one number,
  // 64256256. The new locale owns the facet and deletes it.
  const std::locale before = std::locale::global({std::locale::classic(), new Grouping});
  EXPECT_EQ(parse("a f32 64 256 256\n").at(0).offset, 64);
  std::locale::global(before);
}

}  // namespace
}  // namespace tavik::test
