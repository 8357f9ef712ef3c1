#include "platform/files.hpp"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kelpo::platform {
namespace {
namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

TEST(WriteGuard, Outcomes) {
  test::TempDir dir;
  write_text(dir.path() / "free.txt", "x");
  write_text(dir.path() / "busy.txt", "x");
  fs::create_symlink(dir.path() / "free.txt", dir.path() / "link.txt");
  fs::create_directory(dir.path() / "folder");
  const int writer = ::open((dir.path() / "busy.txt").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  const struct {
    const char* name;
    GuardOpen::Outcome outcome;
  } cases[] = {
      {"free.txt", GuardOpen::Outcome::guarded},   {"busy.txt", GuardOpen::Outcome::held_for_writing},
      {"missing.txt", GuardOpen::Outcome::absent}, {"link.txt", GuardOpen::Outcome::failed},
      {"folder", GuardOpen::Outcome::failed},
  };
  for (const auto& c : cases) EXPECT_EQ(open_write_guard(dir.path() / c.name).outcome, c.outcome) << c.name;

  EXPECT_EQ(is_open_for_writing(dir.path() / "busy.txt"), true);
  EXPECT_EQ(is_open_for_writing(dir.path() / "free.txt"), false);
  EXPECT_FALSE(is_open_for_writing(dir.path() / "missing.txt"));
  ::close(writer);
  EXPECT_EQ(is_open_for_writing(dir.path() / "busy.txt"), false);
}

TEST(WriteGuard, KeepsWritersOutAndTellsOfThem) {
  test::TempDir dir;
  const auto file = dir.path() / "a.txt";
  write_text(file, "content");
  GuardOpen opened = open_write_guard(file);
  ASSERT_EQ(opened.outcome, GuardOpen::Outcome::guarded);
  ASSERT_TRUE(opened.guard->leased());
  EXPECT_FALSE(opened.guard->broken());

  // Readers are not disturbed, and the name can still be moved.
  EXPECT_EQ(read_text(file), "content");
  ASSERT_TRUE(rename_new(file, dir.path() / "b.txt"));
  ASSERT_TRUE(rename_new(dir.path() / "b.txt", file));

  // A writer that will not wait is turned away, and the guard notices.
  EXPECT_LT(::open(file.c_str(), O_WRONLY | O_NONBLOCK), 0);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_TRUE(opened.guard->broken());
  opened.guard->release();

  const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_GE(writer, 0);
  ::close(writer);
}

TEST(Files, NamesAreNeverCreatedOverExistingOnes) {
  test::TempDir dir;
  const auto a = dir.path() / "a", b = dir.path() / "b", c = dir.path() / "c";
  write_text(a, "A");
  write_text(b, "B");

  EXPECT_EQ(link_new(a, b).error(), std::errc::file_exists);
  EXPECT_EQ(rename_new(a, b).error(), std::errc::file_exists);
  EXPECT_EQ(read_text(b), "B");
  ASSERT_TRUE(link_new(a, c));
  EXPECT_EQ(fs::hard_link_count(a), 2u);

  auto folder = open_folder(dir.path());
  ASSERT_TRUE(folder);
  const int fd = ::open(a.c_str(), O_RDONLY);
  EXPECT_EQ(link_fd_at(fd, folder->get(), "b").error(), std::errc::file_exists);
  ASSERT_TRUE(link_fd_at(fd, folder->get(), "d"));
  ::close(fd);
  EXPECT_EQ(read_text(dir.path() / "d"), "A");

  EXPECT_EQ(create_new(b).error(), std::errc::file_exists);
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_FALSE(create_new(dir.path() / "dangling"));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_TRUE(create_new(dir.path() / "new"));

  ASSERT_TRUE(rename_over(a, b));
  EXPECT_EQ(read_text(b), "A");
  EXPECT_FALSE(fs::exists(a));
  ASSERT_TRUE(rename_new(b, a));
  EXPECT_EQ(read_text(a), "A");
}

TEST(Files, FolderOpeningNeverFollowsLinks) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "outside");
  fs::create_directory(dir.path() / "root");
  fs::create_symlink(dir.path() / "outside", dir.path() / "root" / "link");
  auto root = open_folder(dir.path() / "root");
  ASSERT_TRUE(root);
  EXPECT_FALSE(open_folder_at(root->get(), "link", true));
  auto made = open_folder_at(root->get(), "made", true);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(dir.path() / "root" / "made"));
  EXPECT_TRUE(open_folder_at(root->get(), "made", true));  // existing is fine
  EXPECT_FALSE(open_folder_at(root->get(), "absent", false));
}

TEST(Files, CopyCarriesContentModeAndTime) {
  test::TempDir dir;
  const auto src = dir.path() / "src.bin", dst = dir.path() / "dst.bin";
  std::string content(200'000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_text(src, content);
  ::chmod(src.c_str(), 0640);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 123'456'789}};
  ::utimensat(AT_FDCWD, src.c_str(), times, 0);

  auto copied = copy_file(src, dst, CopyMode::create_new);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, content.size());
  EXPECT_EQ(read_text(dst), content);
  struct stat st {};
  ::stat(dst.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'789);

  EXPECT_EQ(copy_file(src, dst, CopyMode::create_new).error(), std::errc::file_exists);
  write_text(dst, "old and longer than nothing");
  write_text(src, "new");
  ASSERT_TRUE(copy_file(src, dst, CopyMode::replace));
  EXPECT_EQ(read_text(dst), "new");

  // A link at the destination is never written through.
  write_text(dir.path() / "victim", "keep");
  fs::create_symlink(dir.path() / "victim", dir.path() / "trap");
  EXPECT_FALSE(copy_file(src, dir.path() / "trap", CopyMode::replace));
  EXPECT_EQ(read_text(dir.path() / "victim"), "keep");
  EXPECT_FALSE(copy_file(dir.path() / "missing", dir.path() / "x", CopyMode::replace));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

TEST(Files, RemoveTreeRemovesLinksNotTheirTargets) {
  test::TempDir dir;
  const auto outside = dir.path() / "outside";
  write_text(outside / "keep.txt", "keep");
  const auto tree = dir.path() / "tree";
  write_text(tree / "a" / "b" / "c.txt", "c");
  write_text(tree / "d.txt", "d");
  fs::create_symlink(outside, tree / "a" / "to-folder");
  fs::create_symlink(outside / "keep.txt", tree / "to-file");
  ::chmod((tree / "d.txt").c_str(), 0444);

  ASSERT_TRUE(remove_tree(tree));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");

  fs::create_symlink(outside, dir.path() / "link");
  ASSERT_TRUE(remove_tree(dir.path() / "link"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  write_text(dir.path() / "file", "x");
  ASSERT_TRUE(remove_tree(dir.path() / "file"));
  EXPECT_EQ(remove_tree(dir.path() / "file").error(), std::errc::no_such_file_or_directory);
}

TEST(Files, ReadOnlyBit) {
  test::TempDir dir;
  const auto file = dir.path() / "a.txt";
  write_text(file, "x");
  ::chmod(file.c_str(), 0664);
  ASSERT_TRUE(set_readonly(file, true));
  EXPECT_EQ(is_readonly(file), true);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ASSERT_TRUE(set_readonly(file, false));
  EXPECT_EQ(is_readonly(file), false);
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  fs::create_symlink(file, dir.path() / "link");
  EXPECT_FALSE(set_readonly(dir.path() / "link", true));
  EXPECT_EQ(is_readonly(file), false);
}

}  // namespace
}  // namespace kelpo::platform
