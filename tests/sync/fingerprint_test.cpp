#include "sync/fingerprint.hpp"

#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "sync/local_walk.hpp"

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;

void set_mtime(const fs::path& p, std::int64_t sec, long nsec) {
  const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(sec), nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

void make_sparse(const fs::path& p, off_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(Fingerprint, SizeTimeAndDigest) {
  test::TempDir dir;
  const auto file = dir.path() / "a.txt";
  test::write_text(file, "hello");
  set_mtime(file, 1'700'000'000, 999'999'999);
  const auto fp = file_fingerprint(file);
  ASSERT_TRUE(fp);
  EXPECT_EQ(fp->size, 5u);
  EXPECT_EQ(fp->mtime_ms, 1'700'000'000'999);  // the rest of the millisecond is dropped
  EXPECT_EQ(to_hex(fp->digest), "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");

  test::write_text(dir.path() / "empty", "");
  const auto empty = file_fingerprint(dir.path() / "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(to_hex(empty->digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Fingerprint, LargestHashedFileAndOneByteMore) {
  test::TempDir dir;
  const auto limit = dir.path() / "limit.bin";
  make_sparse(limit, 536'870'912);
  const auto hashed = file_fingerprint(limit);
  ASSERT_TRUE(hashed);
  EXPECT_EQ(hashed->size, 536'870'912u);
  EXPECT_EQ(to_hex(hashed->digest), "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767");

  const auto over = dir.path() / "over.bin";
  make_sparse(over, 536'870'913);
  // Not read at all: even a file without read access as content would do; the digest is zero.
  DigestCache cache;
  const auto skipped = file_fingerprint(over, &cache);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->size, 536'870'913u);
  EXPECT_EQ(skipped->digest, Digest{});
  EXPECT_EQ(cache.files_read(), 0u);
}

TEST(Fingerprint, NoneForWhatCannotBeIdentified) {
  test::TempDir dir;
  const auto file = dir.path() / "old.txt";
  test::write_text(file, "x");
  set_mtime(file, -1, 999'000'000);  // 1969-12-31 23:59:59.999
  EXPECT_FALSE(file_fingerprint(file));
  set_mtime(file, 0, 0);  // 1970-01-01 exactly is fine
  ASSERT_TRUE(file_fingerprint(file));
  EXPECT_EQ(file_fingerprint(file)->mtime_ms, 0);

  const auto link = dir.path() / "link.txt";
  fs::create_symlink(file, link);
  EXPECT_FALSE(file_fingerprint(link));
  EXPECT_FALSE(file_fingerprint(dir.path()));
  EXPECT_FALSE(file_fingerprint(dir.path() / "missing"));
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(file_fingerprint(fifo));  // and does not block

  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(file_fingerprint(file, nullptr, stop.get_token()));
}

TEST(Fingerprint, NoneWhenTheFileChangesWhileRead) {
  test::TempDir dir;
  const auto file = dir.path() / "busy.bin";
  test::write_text(file, std::string(300'000, 'a'));
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"appended",
       [&] {
         const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "b", 1), 1);
         ::close(fd);
       }},
      {"same size, new time", [&] { set_mtime(file, 1'800'000'000, 1); }},
      {"time moved by one nanosecond",
       [&] {
         struct stat st {};
         ::stat(file.c_str(), &st);
         set_mtime(file, st.st_mtim.tv_sec, st.st_mtim.tv_nsec == 0 ? 1 : st.st_mtim.tv_nsec - 1);
       }},
  };
  for (const auto& c : cases) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    bool changed = false;
    const auto fp = fingerprint_fd(fd, {}, [&](std::uint64_t read) {
      if (!changed && read >= 65'536) {
        changed = true;
        c.change();
      }
    });
    ::close(fd);
    EXPECT_TRUE(changed) << c.name;
    EXPECT_FALSE(fp) << c.name;
    EXPECT_TRUE(file_fingerprint(file)) << c.name << ": fine once it is still";
  }
}

TEST(DigestCache, RereadsOnlyWhenMetadataChanged) {
  test::TempDir dir;
  const auto file = dir.path() / "a.txt";
  test::write_text(file, "version one");
  DigestCache cache(std::chrono::nanoseconds(0));

  const auto first = file_fingerprint(file, &cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(file_fingerprint(file, &cache), first);
  EXPECT_EQ(cache.files_read(), 1u);

  // Same size and modification time, new content: the change time gives it away.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  test::write_text(file, "version two");
  set_mtime(file, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  const auto second = file_fingerprint(file, &cache);
  ASSERT_TRUE(second);
  EXPECT_EQ(cache.files_read(), 2u);
  EXPECT_NE(second->digest, first->digest);
  EXPECT_EQ(second->mtime_ms, first->mtime_ms);

  // Another file renamed over it (new inode) with the same size and time.
  const auto other = dir.path() / "b.txt";
  test::write_text(other, "version 333");
  set_mtime(other, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  fs::rename(other, file);
  const auto third = file_fingerprint(file, &cache);
  ASSERT_TRUE(third);
  EXPECT_EQ(cache.files_read(), 3u);
  EXPECT_NE(third->digest, second->digest);

  // A cached name that turns into a symbolic link has no fingerprint any more.
  const auto target = dir.path() / "target.txt";
  fs::rename(file, target);
  fs::create_symlink(target, file);
  EXPECT_FALSE(file_fingerprint(file, &cache));
}

TEST(DigestCache, ForgetsFilesNotAskedForSinceTheLastSweep) {
  test::TempDir dir;
  const auto kept = dir.path() / "kept.txt";
  const auto saved = dir.path() / "saved.txt";
  const auto deleted = dir.path() / "deleted.txt";
  for (const auto& f : {kept, saved, deleted}) test::write_text(f, f.filename().string());
  DigestCache cache(std::chrono::nanoseconds(0));
  for (const auto& f : {kept, saved, deleted}) ASSERT_TRUE(file_fingerprint(f, &cache));
  cache.drop_unused();
  EXPECT_EQ(cache.size(), 3u) << "every file was asked for";

  // An editor's save by rename gives the name a new inode; the old one's item is left over.
  test::write_text(dir.path() / "saved.new", "saved, second version");
  fs::rename(dir.path() / "saved.new", saved);
  fs::remove(deleted);
  ASSERT_TRUE(file_fingerprint(kept, &cache));
  ASSERT_TRUE(file_fingerprint(saved, &cache));
  EXPECT_EQ(cache.size(), 4u);
  cache.drop_unused();
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.files_read(), 4u);
  EXPECT_EQ(file_fingerprint(saved, &cache), file_fingerprint(saved));
  EXPECT_EQ(cache.files_read(), 4u) << "the new version's item was kept";
}

// Enough files that most items are sorted into the cache's block while others still wait: every
// kind of change is seen wherever the file's item is, and a sweep keeps exactly the files there.
TEST(DigestCache, ManyFilesChangedAndGone) {
  test::TempDir dir;
  constexpr int kFiles = 400;
  const auto name = [&](int i) { return dir.path() / ("f" + std::to_string(i)); };
  for (int i = 0; i < kFiles; ++i) test::write_text(name(i), "content " + std::to_string(i));
  DigestCache cache(std::chrono::nanoseconds(0));
  for (int i = 0; i < kFiles; ++i) ASSERT_TRUE(file_fingerprint(name(i), &cache));
  EXPECT_EQ(cache.size(), static_cast<std::size_t>(kFiles));
  cache.drop_unused();
  // A few more after the sweep, so that some items wait apart from the sorted ones.
  for (int i = kFiles; i < kFiles + 10; ++i) {
    test::write_text(name(i), "late " + std::to_string(i));
    ASSERT_TRUE(file_fingerprint(name(i), &cache));
  }
  const std::uint64_t read_before = cache.files_read();
  ASSERT_EQ(read_before, static_cast<std::uint64_t>(kFiles + 10));

  // Every 7th file rewritten in place, every 11th replaced by rename, every 13th deleted. The
  // versions that leave their names keep a link in another folder, so that no new file can be
  // given the inode of one whose item the cache may still hold (the counts below would merge).
  const fs::path kept = dir.path() / "kept";
  fs::create_directory(kept);
  const auto keep_old_version = [&](int i) { fs::create_hard_link(name(i), kept / std::to_string(i)); };
  std::map<int, std::string> content;
  for (int i = 0; i < kFiles + 10; ++i) content[i] = test::read_text(name(i));
  int rewritten = 0;
  for (int i = 0; i < kFiles + 10; ++i) {
    if (i % 13 == 0) {
      keep_old_version(i);
      fs::remove(name(i));
      content.erase(i);
    } else if (i % 11 == 0) {
      keep_old_version(i);
      test::write_text(dir.path() / "new", "renamed " + std::to_string(i));
      fs::rename(dir.path() / "new", name(i));
      content[i] = "renamed " + std::to_string(i);
      ++rewritten;
    } else if (i % 7 == 0) {
      test::write_text(name(i), "rewritten " + std::to_string(i));
      content[i] = "rewritten " + std::to_string(i);
      ++rewritten;
    }
  }
  for (const auto& [i, text] : content) {
    const auto fp = file_fingerprint(name(i), &cache);
    ASSERT_TRUE(fp) << i;
    EXPECT_EQ(fp->digest, sha256(text)) << i;
  }
  EXPECT_EQ(cache.files_read(), read_before + static_cast<std::uint64_t>(rewritten));
  // The late files were asked for since the last sweep: the items of those deleted or replaced
  // since last until the sweep after this one.
  std::size_t late_gone = 0;
  for (int i = kFiles; i < kFiles + 10; ++i) late_gone += i % 13 == 0 || i % 11 == 0;
  ASSERT_GT(late_gone, 0u);
  cache.drop_unused();
  EXPECT_EQ(cache.size(), content.size() + late_gone);
  // All answered from the cache now, the changed versions included.
  for (const auto& [i, text] : content) ASSERT_EQ(file_fingerprint(name(i), &cache)->digest, sha256(text)) << i;
  EXPECT_EQ(cache.files_read(), read_before + static_cast<std::uint64_t>(rewritten));
  cache.drop_unused();
  EXPECT_EQ(cache.size(), content.size());
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  ASSERT_TRUE(file_fingerprint(name(1), &cache));
  EXPECT_EQ(cache.files_read(), read_before + static_cast<std::uint64_t>(rewritten) + 1);
}

TEST(DigestCache, OneItemForEveryNameOfAFile) {
  test::TempDir dir;
  const auto file = dir.path() / "a.txt";
  const auto link = dir.path() / "b.txt";
  test::write_text(file, "one content, two names");
  fs::create_hard_link(file, link);
  DigestCache cache(std::chrono::nanoseconds(0));
  const auto first = file_fingerprint(file, &cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(file_fingerprint(link, &cache), first);
  EXPECT_EQ(cache.files_read(), 1u);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(DigestCache, RecentlyChangedFilesAreAlwaysRead) {
  test::TempDir dir;
  const auto file = dir.path() / "a.txt";
  test::write_text(file, "fresh");
  DigestCache cache(std::chrono::hours(1));
  ASSERT_TRUE(file_fingerprint(file, &cache));
  ASSERT_TRUE(file_fingerprint(file, &cache));
  EXPECT_EQ(cache.files_read(), 2u);
  EXPECT_EQ(cache.size(), 0u);
}

// A file named by a record is reached from the job folder one name at a time: a link on the way
// is never looked through, whatever it points at; a file standing where a folder should be means
// the file is missing.
TEST(JobTree, ReachesFilesWithoutLookingThroughLinks) {
  test::TempDir dir;
  const fs::path job = dir.path() / "job";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(job / "Teklif" / "Alt");
  fs::create_directories(outside);
  test::write_text(job / "Teklif" / "Alt" / "Fiyat.PDF", "fiyat");
  test::write_text(job / "kok.txt", "kök");
  test::write_text(outside / "gizli.txt", "gizli");
  fs::create_directory_symlink(outside, job / "bag");
  fs::create_symlink(outside / "gizli.txt", job / "bag.txt");
  fs::create_directories(job / "klasor.txt");

  JobTree tree(job);
  const struct {
    std::string_view relative;
    Existence existence;
    bool fingerprint;
  } cases[] = {
      {"kok.txt", Existence::exists, true},
      {"Teklif/Alt/Fiyat.PDF", Existence::exists, true},
      {"Teklif/Alt/yok.txt", Existence::missing, false},
      {"yok/yok.txt", Existence::missing, false},
      {"kok.txt/icinde.txt", Existence::missing, false},
      {"klasor.txt", Existence::missing, false},
      {"bag.txt", Existence::exists, false},
      {"bag/gizli.txt", Existence::unknown, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tree.existence(c.relative), c.existence) << c.relative;
    EXPECT_EQ(tree.fingerprint(c.relative).has_value(), c.fingerprint) << c.relative;
  }
  EXPECT_EQ(tree.fingerprint("Teklif/Alt/Fiyat.PDF"), file_fingerprint(job / "Teklif" / "Alt" / "Fiyat.PDF"));

  // A name is found in another letter case, level by level; one that exists stays as it is.
  EXPECT_EQ(tree.resolve("TEKLIF/alt/fiyat.pdf"), "Teklif/Alt/Fiyat.PDF");
  EXPECT_EQ(tree.resolve("Kok.TXT"), "kok.txt");
  EXPECT_EQ(tree.resolve("kok.txt"), "kok.txt");
  EXPECT_EQ(tree.resolve("teklif/yok.txt"), "teklif/yok.txt");
  EXPECT_EQ(tree.resolve("BAG/gizli.txt"), "BAG/gizli.txt");
}

}  // namespace
}  // namespace kelpo::sync
