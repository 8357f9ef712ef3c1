#include "base/fileio.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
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

// Groups added one after another: each is on disk when it is answered, the file reads as the
// groups followed by zeros only, and most groups land in room laid down before them, so the
// file's length changes only now and then. Taken over a longer file, the log first cuts off what
// lies after the lines it is given; emptied, it starts again from nothing.
TEST(DurableLog, GroupsLandInRoomLaidAheadAndReadBackWhole) {
  test::TempDir dir;
  const auto path = dir.path() / "log";
  std::ofstream(path) << "old lines\nleft after them";
  const auto read_back = [&](const std::string& lines) {
    const std::string bytes = read_file(path).value();
    ASSERT_GE(bytes.size(), lines.size());
    EXPECT_EQ(bytes.substr(0, lines.size()), lines);
    EXPECT_TRUE(std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(lines.size()), bytes.end(),
                            [](char c) { return c == '\0'; }));
  };

  auto log = DurableLog::take(UniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC)), 10, {.from = 0, .most = 8192});
  ASSERT_TRUE(log);
  std::string lines = "old lines\n";
  read_back(lines);
  int grown = 0;
  test::clear_flushed();
  constexpr int kGroups = 300;
  for (int i = 0; i < kGroups; ++i) {
    const std::string group = fmt::format("group {} {}\n", i, std::string(static_cast<std::size_t>(i % 97), 'x'));
    const auto before = std::filesystem::file_size(path);
    const auto written = log->append(group);
    ASSERT_TRUE(written) << i;
    EXPECT_GE(*written, group.size());
    lines += group;
    if (std::filesystem::file_size(path) != before) ++grown;
    EXPECT_EQ(log->end(), lines.size());
    read_back(lines);
  }
  EXPECT_EQ(test::flushed(), std::vector<std::filesystem::path>(kGroups, path)) << "every group forced to disk";
  // About 16 KB of lines in room of at most 8 KiB at a time: a few growths, not one per group.
  EXPECT_GE(grown, 2);
  EXPECT_LE(grown, 8);

  ASSERT_TRUE(log->empty_out());
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  ASSERT_TRUE(log->append("again\n"));
  read_back("again\n");

  // Room only once the lines reach the size given: below it the file is the lines alone.
  auto small = DurableLog::take(UniqueFd(::open(path.c_str(), O_WRONLY | O_CLOEXEC)), 0, {.from = 1000, .most = 8192});
  ASSERT_TRUE(small);
  lines.clear();
  while (lines.size() < 1000) {
    const std::string group(99, 'y');
    ASSERT_TRUE(small->append(group + "\n"));
    lines += group + "\n";
    if (lines.size() < 1000) {
      EXPECT_EQ(std::filesystem::file_size(path), lines.size());
    }
  }
  EXPECT_GT(std::filesystem::file_size(path), lines.size());
  read_back(lines);
}

TEST(ReadFile, MissingAndFolder) {
  test::TempDir dir;
  EXPECT_FALSE(read_file(dir.path() / "nope").has_value());
  EXPECT_FALSE(read_file(dir.path()).has_value());
}

}  // namespace
}  // namespace kelpo::fileio
