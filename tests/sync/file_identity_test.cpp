#include "sync/file_identity.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "support/tmpfs.hpp"

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;

std::optional<FileIdentity> identity_of(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  auto id = file_identity(fd);
  ::close(fd);
  return id;
}

TEST(SameFile, OnlyWhatTellsAFileFromALaterOneInItsInodeSuffices) {
  const FileIdentity full{1, 2, 3, 4};
  const struct {
    const char* what;
    FileIdentity a;
    FileIdentity b;
    bool same;
  } cases[] = {
      {"all alike", full, full, true},
      {"another inode", full, {1, 5, 3, 4}, false},
      {"another device", full, {9, 2, 3, 4}, false},
      {"born at another time", full, {1, 2, 7, 4}, false},
      {"another generation", full, {1, 2, 3, 8}, false},
      {"birth times alone, alike", {1, 2, 3, {}}, {1, 2, 3, {}}, true},
      {"generations alone, alike", {1, 2, {}, 4}, {1, 2, {}, 4}, true},
      {"a generation known to one side only", full, {1, 2, 3, {}}, true},
      {"device and inode alone", {1, 2, {}, {}}, {1, 2, {}, {}}, false},
      {"nothing known to both beyond the inode", {1, 2, 3, {}}, {1, 2, {}, 4}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(same_file(c.a, c.b), c.same);
    EXPECT_EQ(same_file(c.b, c.a), c.same);
  }
}

// Written into in place or renamed away and back, a file stays itself; saved anew under its name
// (deleted and written again, even into the very inode it had, or written beside it and renamed
// over it) it is another file. On the system's temporary folder and, where one can be mounted, a
// tmpfs: file systems that hand a freed inode to the next new file at once, and one that does not.
TEST(FileIdentity, AFileSavedAnewIsAnotherFileEvenInTheSameInode) {
  test::TempDir dir;
  const fs::path disk = dir.path() / "disk";
  fs::create_directories(disk);
  test::Tmpfs tmpfs(dir.path() / "tmpfs", "1m");
  std::vector<fs::path> folders{disk};
  if (tmpfs.mounted()) folders.push_back(dir.path() / "tmpfs");
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool same;
  } cases[] = {
      {"written into in place", [](const fs::path& p) { test::write_text(p, "edited in place"); }, true},
      {"renamed away and back",
       [](const fs::path& p) {
         fs::rename(p, p.parent_path() / "b.txt");
         fs::rename(p.parent_path() / "b.txt", p);
       },
       true},
      {"deleted and saved again",
       [](const fs::path& p) {
         fs::remove(p);
         test::write_text(p, "saved anew");
       },
       false},
      {"saved beside it and renamed over it",
       [](const fs::path& p) {
         test::write_text(p.parent_path() / ".a.txt~", "saved anew");
         fs::rename(p.parent_path() / ".a.txt~", p);
       },
       false},
  };
  for (const fs::path& folder : folders)
    for (const auto& c : cases) {
      SCOPED_TRACE(folder.filename().string() + ": " + c.what);
      const fs::path file = folder / "a.txt";
      test::write_text(file, "first");
      const auto before = identity_of(file);
      ASSERT_TRUE(before);
      c.change(file);
      const auto after = identity_of(file);
      ASSERT_TRUE(after);
      EXPECT_EQ(same_file(*before, *after), c.same)
          << "inode " << before->ino << (before->ino == after->ino ? " reused" : " not reused");
      fs::remove(file);
    }
}

}  // namespace
}  // namespace kelpo::sync
