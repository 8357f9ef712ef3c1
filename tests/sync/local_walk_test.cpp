#include "sync/local_walk.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/other_user.hpp"
#include "support/sync_job.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::sync {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_text;

using Found = std::vector<std::pair<std::string, std::uint64_t>>;

// A job folder of many folders, so that several threads read it, with everything the walk leaves
// out: links (to a file and to a folder), a pipe, lock files of editors and folders named like
// them, names that are not UTF-8; and names whose order as paths differs from the order of the
// names alone, and a deep chain of folders.
void make_tree(const fs::path& root) {
  const std::vector<std::string> tricky = {"a b",   "a-b/x",   "a.txt", "a/z", "a/b c", "a/b/c",     "a/b0",
                                           "a0",    "B",       "aa/a",  "ab",  "é/x",   "e\xcc\x81", "Z/a b",
                                           "Z/a/b", "Z/a-b/c", "\x7f",  "!",   "a!/c/d"};
  for (int folder = 0; folder < 40; ++folder) {
    const std::string name = fmt::format("Klasör {:02}", folder);
    for (int file = 0; file < 5; ++file)
      write_text(root / name / fmt::format("dosya {}.txt", file), std::string(folder + file, 'x'));
    if (folder % 4 == 0)
      for (const auto& t : tricky) write_text(root / name / "alt" / t, t);
  }
  for (const auto& t : tricky) write_text(root / t, t + t);
  write_text(root / "~$kilit.docx", "kilit");
  write_text(root / "~$gizli" / "a.txt", "a");
  write_text(root / "bozuk\xff.txt", "bozuk");
  write_text(root / "bozuk\xff" / "a.txt", "a");
  fs::create_symlink("a.txt", root / "bağ.txt");
  fs::create_directory_symlink("Klasör 00", root / "bağ klasör");
  ASSERT_EQ(::mkfifo((root / "boru").c_str(), 0644), 0);
  fs::create_directories(root / "boş");
  fs::path deep = root;
  for (int level = 0; level < 150; ++level) deep /= "d";
  write_text(deep / "son.txt", "son");
}

// The files the walk must find, found another way: every regular file below `root` that is no
// link and neither is, nor lies in, anything the walk leaves out; in byte order of their paths.
Found expected_files(const fs::path& root) {
  Found out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_symlink()) continue;
    if (name.starts_with("~$") || name.find('\xff') != std::string::npos) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file())
      out.emplace_back(fs::relative(it->path(), root).string(), static_cast<std::uint64_t>(it->file_size()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LocalWalk, FindsEveryFileOnceInPathOrderWithItsMetadata) {
  TempDir dir;
  const fs::path root = dir.path() / "iş";
  make_tree(root);
  const Found expected = expected_files(root);
  ASSERT_GT(expected.size(), 300U);
  // The folders are shared out among threads anew each time; the answer must not change.
  for (int walk = 0; walk < 5; ++walk) {
    SCOPED_TRACE(walk);
    const auto walked = walk_job_folder(root);
    ASSERT_TRUE(walked) << walked.error().detail();
    Found found;
    for (const LocalFile& file : *walked) {
      EXPECT_TRUE(S_ISREG(file.metadata.mode)) << file.relative_path;
      found.emplace_back(file.relative_path, file.metadata.size);
    }
    EXPECT_EQ(found, expected);
    EXPECT_EQ(test::folder_walks_running(), 0) << "a thread of the walk outlives it";
  }
}

// A folder that cannot be read fails the walk, which names it; a stop ends the walk with nothing
// found standing.
TEST(LocalWalk, AnUnreadableFolderOrAStopFailsTheWalk) {
  TempDir dir;
  const fs::path root = dir.path() / "iş";
  make_tree(root);
  ::chmod(root.c_str(), 0755);
  const fs::path unreadable = root / "Klasör 08" / "alt";
  ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);

  EXPECT_EQ(test::in_child_as_other_user({dir.path()},
                                         [&] {
                                           const auto walked = walk_job_folder(root);
                                           if (walked) return std::fputs("the walk succeeded\n", stderr), false;
                                           std::fprintf(stderr, "%s\n", walked.error().detail().c_str());
                                           return walked.error().kind() == SyncErrorKind::LocalIo &&
                                                  walked.error().detail() ==
                                                      fmt::format("cannot read folder {}: Permission denied",
                                                                  unreadable.string());
                                         }),
            0);

  ::chmod(unreadable.c_str(), 0755);
  std::stop_source stop;
  stop.request_stop();
  const auto stopped = walk_job_folder(root, stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind(), SyncErrorKind::LocalIo);
  EXPECT_EQ(stopped.error().detail(), fmt::format("walk of {} stopped", root.string()));
}

}  // namespace
}  // namespace kelpo::sync
