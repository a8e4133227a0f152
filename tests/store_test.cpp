/*
 * Writes small blobs and manifests and checks what loading them leaves in the global table TEN,
 * then checks how c_init ends the process when a blob cannot be mapped. load_weights finds its
 * files through WBASE, so that is set before each call. TEN outlives a load, which is why the
 * first test clears it.
 */
#include "weights/store.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "core/state.h"
#include "support/library.h"
#include "support/weight_set.h"

namespace tavik::test {
namespace {

TEST(Store, MergesEachManifestAndKeepsEarlierMappings) {
  const synthetic::TempDir dir;
  const auto load = [&](const char* name, const char* blob, const char* manifest) {
    WBASE = dir / name;
    write_file(WBASE + ".bin", blob);
    write_file(WBASE + "_manifest.txt", manifest);
    load_weights();
  };
  const auto first_byte = [](const char* name) {
    return *static_cast<const char*>(TEN.at(name).data);
  };
  TEN.clear();
  load("first", "abcd", "kept u8 1 1 1\nreplaced u8 2 2 1 2\n\n");
  // The later of two lines for one name wins, so replaced ends at offset 3 of this blob, the 'z'.
  // kept is not listed here, so its pointer must still reach the first mapping.
  load("second", "wxyz", "replaced i8 0 9 3 3\nreplaced i16 3 5\n");

  EXPECT_EQ(TEN.size(), 3U);  // the blank line is an entry too
  EXPECT_EQ(first_byte("kept"), 'b');
  EXPECT_EQ(first_byte("replaced"), 'z');
  EXPECT_THAT(TEN.at("replaced"), testing::FieldsAre(BASE + 3, "i16", 5, testing::IsEmpty()));
}

TEST(StoreDeathTest, ABlobThatCannotBeMappedEndsTheProcessWithTheReason) {
  // This style runs the test again in a new process, which makes its own directory, so the
  // patterns below leave the path before the file name open.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const synthetic::TempDir dir;  // static, so that the process that exits removes it
  write_file(dir / "empty.bin", "");
  std::filesystem::create_directory(dir / "folder.bin");
  // One byte is enough for the main blob to map, so these two cases get as far as the f32 file.
  write_file(dir / "no_fp32.bin", "x");
  write_file(dir / "empty_fp32.bin", "x");
  write_file(dir / "empty_fp32_f32.bin", "");

  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"absent", ".*/absent.bin\nmmap: No such file or directory\n"},
      {"empty", ".*/empty.bin\nmmap: Invalid argument\n"},
      {"folder", ".*/folder.bin\nmmap: No such device\n"},
      {"no_fp32", "precision=fp32 but .*/no_fp32_f32.bin missing\n"},
      {"empty_fp32", ".*/empty_fp32_f32.bin\nmmap f32: Invalid argument\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(Library().c_init((dir / c.name).c_str(), 1, kFp32), testing::ExitedWithCode(1),
                std::string("^\\[tavik-enc\\] ") + c.message);
  }
}

}  // namespace
}  // namespace tavik::test
