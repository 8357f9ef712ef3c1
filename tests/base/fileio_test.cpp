#include "base/fileio.hpp"

#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fsync_log.hpp"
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

// What each mode waits for: the content is forced before it takes the target's name (never an
// empty or partial file after a power cut), and the folder after the rename only when asked.
TEST(ReplaceFile, FlushesWhatItsModeAsksFor) {
  struct Case {
    Flush flush;
    bool temp_flushed;
    bool folder_flushed;
  };
  const Case cases[] = {
      {Flush::no, false, false},
      {Flush::yes, true, true},
      {Flush::file_only, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flush));
    test::TempDir dir;
    const auto target = dir.path() / "record.json";
    const auto temp = dir.path() / "record.json.tmp";
    ASSERT_TRUE(replace_file(target, "old", Flush::no).has_value());
    const std::string content(200'000, 'x');
    test::clear_flushed();
    ASSERT_TRUE(replace_file(target, temp, content, c.flush).has_value());
    std::vector<std::filesystem::path> expected;
    if (c.temp_flushed) expected.push_back(temp);
    if (c.folder_flushed) expected.push_back(dir.path());
    EXPECT_EQ(test::flushed(), expected);
    EXPECT_EQ(read_file(target).value(), content);
    EXPECT_FALSE(std::filesystem::exists(temp));
  }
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

TEST(ReplaceFile, AWriteThatFailsRemovesItsTemporary) {
  test::TempDir dir;
  const auto target = dir.path() / "record.json";
  const auto temp = dir.path() / "record.json.tmp";
  ASSERT_TRUE(replace_file(target, "old", Flush::no).has_value());
  // The temporary's name leads to a device that is always full.
  std::filesystem::create_symlink("/dev/full", temp);
  for (const Flush flush : {Flush::no, Flush::yes}) {
    const auto failed = replace_file(target, temp, std::string(100'000, 'x'), flush);
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().detail.find("write"), std::string::npos) << failed.error().detail;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp))) << static_cast<int>(flush);
    EXPECT_EQ(read_file(target).value(), "old");
    std::filesystem::create_symlink("/dev/full", temp);
  }
}

TEST(ReadFile, MissingAndFolder) {
  test::TempDir dir;
  EXPECT_FALSE(read_file(dir.path() / "nope").has_value());
  EXPECT_FALSE(read_file(dir.path()).has_value());
}

}  // namespace
}  // namespace kelpo::fileio
