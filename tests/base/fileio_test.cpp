#include "base/fileio.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace kelpo::fileio {
namespace {

TEST(ReplaceFile, WritesThroughTheTemporaryAndReplaces) {
  test::TempDir dir;
  const auto target = dir.path() / "record.json";
  ASSERT_TRUE(replace_file(target, "old", Flush::yes).has_value());
  ASSERT_TRUE(replace_file(target, "new content", Flush::no).has_value());
  EXPECT_EQ(read_file(target).value(), "new content");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "record.json.tmp"));
}

TEST(ReplaceFile, FailureLeavesTheOldFile) {
  test::TempDir dir;
  const auto target = dir.path() / "record.json";
  ASSERT_TRUE(replace_file(target, "old", Flush::no).has_value());
  // A folder in the way of the temporary makes the write fail before any rename.
  std::filesystem::create_directory(dir.path() / "record.json.tmp");
  EXPECT_FALSE(replace_file(target, "new", Flush::no).has_value());
  EXPECT_EQ(read_file(target).value(), "old");
}

TEST(ReadFile, MissingAndFolder) {
  test::TempDir dir;
  EXPECT_FALSE(read_file(dir.path() / "nope").has_value());
  EXPECT_FALSE(read_file(dir.path()).has_value());
}

}  // namespace
}  // namespace kelpo::fileio
