// Which weight sets the shared library accepts, and what it says of the others.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include "support/floats.h"
#include "support/library.h"
#include "support/weight_set.h"

namespace tavik::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

const std::string kManifest = "_manifest.txt", kManifestF32 = "_f32_manifest.txt";

// A change to the files of a prefix.
using Edit = std::function<void(const std::string& prefix)>;

// Captures by value, as the other makers do: the Edit runs after the temporaries passed here are
// gone, so captured references would dangle.
Edit adding(const std::string& suffix, const std::string& line) {
  return [=](const std::string& prefix) { append_line(prefix + suffix, line); };
}
Edit dropping(const std::string& suffix, const std::string& text) {
  return [=](const std::string& prefix) { remove_lines_with(prefix + suffix, text); };
}
Edit removing(const std::string& suffix) {
  return [=](const std::string& prefix) { fs::remove(prefix + suffix); };
}
// Reads through the link, then leaves a regular file in its place, so the blob that other copies
// link to keeps its full length. A size of 0 leaves an empty file.
Edit truncating(const std::string& suffix, std::size_t size) {
  return [=](const std::string& prefix) {
    write_file(prefix + suffix, read_file(prefix + suffix).substr(0, size));
  };
}

// Each call damages a fresh copy, so edits do not add up from one case to the next.
std::string edited(const Edit& edit) {
  std::string prefix = weights().copy();
  edit(prefix);
  return prefix;
}

TEST(Validate, NamesTheFaultOfADamagedSet) {
  // A path that exists but cannot be read as a file, unlike the missing manifests below.
  const Edit directory = [](const std::string& prefix) {
    fs::remove(prefix + kManifest);
    fs::create_directory(prefix + kManifest);
  };
  // The messages are regular expressions. The byte counts follow from the shapes: map_in.w is 512
  // by 1536, or 786432 values, so 1572864 bytes in bf16 and 3145728 in fp32. The last offset is
  // the largest a signed 64-bit integer holds, where adding sn_bias's 1024 bytes would overflow.
  const struct {
    int precision;
    Edit damage;
    const char* message;
  } cases[] = {
      {kBf16, removing(kManifest), "cannot read the manifest .*[0-9]_manifest.txt: No such file"},
      {kFp32, removing(kManifest), "cannot read the manifest .*[0-9]_manifest.txt: No such file"},
      {kFp32, removing(kManifestF32), "cannot read the manifest .*_f32_manifest.txt: No such file"},
      {kBf16, directory, "cannot read the manifest .*: Is a directory"},
      {kBf16, truncating(kManifest, 0), "tensor map_in.w is missing from .*_manifest.txt"},
      {kBf16, dropping(kManifest, "b7.kn.alpha"), "tensor b7.kn.alpha is missing"},
      {kFp32, dropping(kManifest, "running_std"), "tensor running_std is missing"},
      {kFp32, dropping(kManifestF32, "b11.out.w"), "b11.out.w is missing from .*_f32_manifest.txt"},
      {kBf16, truncating(".bin", 1000), "map_in.w needs 1572864 bytes at offset 0, .* only 1000"},
      {kFp32, truncating("_f32.bin", 1000), "map_in.w needs 3145728 bytes .*_f32.bin has only"},
      {kBf16, adding(kManifest, "sn_bias f32 -4 256"), "sn_bias has the negative offset -4"},
      {kFp32, adding(kManifestF32, "b0.qkv.w f32 -4 1"), "b0.qkv.w has the negative offset"},
      {kBf16, adding(kManifest, "sn_bias f32 none 256"), "sn_bias has no readable offset"},
      {kBf16, adding(kManifest, "sn_bias"), "sn_bias has no readable offset"},
      {kBf16, adding(kManifest, "sn_bias f32 99999999999999999999 1"), "no readable offset"},
      {kBf16, adding(kManifest, "sn_bias f32 9223372036854775807 1"), "sn_bias needs 1024 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Library library;
    const auto outcome = library.init(edited(c.damage), 2, c.precision);
    EXPECT_EQ(outcome.result, 1);
    EXPECT_THAT(outcome.err,
                testing::ContainsRegex(std::string("^\\[tavik-enc\\] .*") + c.message));
    EXPECT_THAT(outcome.out, Not(HasSubstr("init ok")));
    library.expect_unusable();
  }
}

// For each tensor in turn, one appended line puts its end a byte past the blob and must fail, then
// another puts it exactly at the end. That second line has to stay, or the next tensor's check
// would still meet this one's fault.
TEST(Validate, EveryTensorMayEndWithItsBlobButNotAByteLater) {
  const Library library;
  for (const int precision : {kBf16, kFp32}) {
    const std::string prefix = weights().copy();
    for (const synthetic::Tensor& tensor : weights().tensors) {
      // The fp32 set holds matrices only; vectors are read from the bf16 set's files in either
      // precision and are covered by the first pass.
      if (precision == kFp32 && !tensor.is_matrix()) continue;
      const std::string set = precision == kFp32 ? prefix + "_f32" : prefix;
      const int value_bytes = tensor.is_matrix() && precision == kBf16 ? 2 : 4;
      // file_size follows the link to the real blob. A vector of 256 values takes 1024 bytes, so
      // its last valid offset is the blob's size less 1024.
      const auto last_offset = fs::file_size(set + ".bin") - tensor.values * value_bytes;

      // The type "x" and the count 0 are wrong on purpose: only the name and the offset may
      // matter.
      append_line(set + kManifest, tensor.name + " x " + std::to_string(last_offset + 1) + " 0");
      ASSERT_THAT(library.init(prefix, 1, precision).err, HasSubstr(" " + tensor.name + " needs"));
      append_line(set + kManifest, tensor.name + " x " + std::to_string(last_offset) + " 0");
    }
    // By now every tensor checked in this pass ends exactly where its blob does, and the set must
    // still load.
    EXPECT_EQ(library.init(prefix, 1, precision).result, 0);
  }
}

TEST(Validate, AcceptsWhatTheModelDoesNotDependOn) {
  // Entry 1 is map_in.b, a vector of 1536 values, so its offset counts only in the bf16 manifest.
  const synthetic::Tensor& bias = weights().tensors.at(1);
  const std::string bias_line = bias.name + " any " + std::to_string(bias.offset);
  const struct {
    int precision;
    Edit edit;
  } cases[] = {
      {kBf16, adding(kManifest, "\n  \r\n# a remark\nunused f32 -1 1\nb12.qkv.w x 9999999999 1")},
      {kBf16, adding(kManifest, bias.name + " f32 -1 1\n" + bias_line + " 1536")},
      {kBf16, adding(kManifest, bias_line + " -9999999999999999999999 7 7")},
      {kBf16, adding(kManifest, bias_line)},
      {kBf16, removing("_f32.bin")},
      {kFp32, dropping(kManifest, ".w ")},
      {kFp32, adding(kManifest, "b0.qkv.w bf16 -1 1")},
      {kFp32, adding(kManifestF32, bias.name + " f32 -1 1")},
  };
  const Floats audio = synthetic::audio(4096);
  // Expects no error output at all, so a mere warning about a harmless edit would fail too.
  const auto run = [&](const std::string& prefix, int precision) {
    const Library library;
    EXPECT_EQ(library.init(prefix, 4, precision).err, "");
    return library.forward(audio);
  };
  // Indexed by precision below, which needs kBf16 to be 0 and kFp32 to be 1.
  const Floats want[] = {run(weights().prefix, kBf16), run(weights().prefix, kFp32)};
  for (const auto& c : cases) {
    // Equal bits show that the edit changed no value the model uses. The cases have no label, so a
    // failure prints the index.
    EXPECT_TRUE(same_bits(run(edited(c.edit), c.precision), want[c.precision])) << &c - cases;
  }
}

TEST(Validate, KeepsEarlierNamesButNeverHidesAFailureBehindThem) {
  const Floats audio = synthetic::audio(4096);
  // Names that this set lacks must be measured against their own blob, not against its one byte.
  const std::string nothing_new = weights().dir / "nothing_new";
  // One byte of blob and no manifest lines: an init with this prefix can succeed only on names
  // kept from earlier calls.
  write_file(nothing_new + ".bin", "x");
  write_file(nothing_new + kManifest, "");
  const Library library;
  ASSERT_EQ(library.init(weights().prefix, 4, kBf16).result, 0);
  const Floats want = library.forward(audio);

  // The failed call makes the library unusable but must not discard the names read before it.
  EXPECT_EQ(library.init(edited(removing(kManifest)), 4, kBf16).result, 1);
  library.expect_unusable();
  // All 224 names survive: 50 matrices and 174 vectors, which are 14 for each of 12 blocks and 6
  // outside them.
  EXPECT_THAT(library.init(nothing_new, 4, kBf16).out, HasSubstr("224 arrays"));
  EXPECT_TRUE(same_bits(library.forward(audio), want));

  // Here the manifest is readable but sn_bias is bad. The next init brings no new line for it, so
  // it must report sn_bias again instead of falling back to the good entry from the first call.
  EXPECT_EQ(library.init(edited(adding(kManifest, "sn_bias f32 -4 1")), 4, kBf16).result, 1);
  EXPECT_THAT(library.init(nothing_new, 4, kBf16).err, HasSubstr("sn_bias"));

  // A fault of the fp32 set does not outlast the call that chose it.
  EXPECT_EQ(library.init(edited(removing(kManifestF32)), 4, kFp32).result, 1);
  // The copy used just above has an intact bf16 manifest, with a good sn_bias line to replace the
  // bad one.
  EXPECT_EQ(library.init("", 4, kBf16).result, 0);
}

}  // namespace
}  // namespace tavik::test
