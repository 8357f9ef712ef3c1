/*
 * Exercises the file helpers against a real file system, each test in a temporary folder of its
 * own. The path-based calls and the JobFolder calls, which name entries relative to an open
 * folder, are held to the same rules: an existing name is replaced only where the call asks for
 * it, and a symbolic link is handled as a link, not as its target. Tests build their files with
 * plain system and std::filesystem calls, act through the helper, then read the result back
 * independently. Steps within a test often build on the files the earlier ones left, so their
 * order matters.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/other_user.hpp"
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
  // This descriptor must stay open until the close further down: it alone makes busy.txt count as
  // held for writing. After the close the same file is expected to answer false.
  const int writer = ::open((dir.path() / "busy.txt").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  // link.txt points at free.txt, which can be guarded, so its failure shows that the link itself
  // is refused and not followed. A missing file has an outcome of its own, apart from failure.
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
  // The steps below depend on a kernel lease being held, so the test stops here without one.
  ASSERT_TRUE(opened.guard->leased());
  EXPECT_FALSE(opened.guard->broken());

  // Readers are not disturbed, and the name can still be moved.
  EXPECT_EQ(read_text(file), "content");
  // The file goes to another name and back, so that the open below still finds it under its first
  // name with the guard in place.
  ASSERT_TRUE(rename_new(file, dir.path() / "b.txt"));
  ASSERT_TRUE(rename_new(dir.path() / "b.txt", file));

  // A writer that will not wait is turned away, and the guard notices.
  EXPECT_LT(::open(file.c_str(), O_WRONLY | O_NONBLOCK), 0);
  // On Linux an open for writing that conflicts with a lease fails at once with EWOULDBLOCK under
  // O_NONBLOCK. Without that flag the open would wait, in the very thread that holds the guard.
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_TRUE(opened.guard->broken());
  opened.guard->release();

  // The same open with the same flags as the refused one, so only the release can explain that it
  // now succeeds.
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
  // The two names are a and c; the refused attempt on b must not have added a third.
  EXPECT_EQ(fs::hard_link_count(a), 2u);

  auto folder = JobFolder::open(dir.path());
  ASSERT_TRUE(folder);
  // link_fd gives a further name to a file that is already open, so it starts from a descriptor
  // and not from a path.
  const int fd = ::open(a.c_str(), O_RDONLY);
  EXPECT_EQ(folder->link_fd(fd, "b").error(), std::errc::file_exists);
  ASSERT_TRUE(folder->link_fd(fd, "d"));
  ::close(fd);
  EXPECT_EQ(read_text(dir.path() / "d"), "A");

  EXPECT_EQ(create_new(b).error(), std::errc::file_exists);
  // A plain creating open would follow the dangling link and make "nowhere". Both the refusal and
  // the absence of that file are checked, since a call could fail and still leave it behind.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  EXPECT_FALSE(create_new(dir.path() / "dangling"));
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  EXPECT_TRUE(create_new(dir.path() / "new"));

  // b is still a separate file here, so the rename really moves a. Had b been a hard link to the
  // same file, POSIX rename would do nothing and leave both names.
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
  auto root = JobFolder::open(dir.path() / "root");
  ASSERT_TRUE(root);
  // Even with creation allowed, a link that leads to a real folder is neither entered nor
  // replaced.
  EXPECT_FALSE(root->folder("link", true));
  auto made = root->folder("made", true);
  ASSERT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(dir.path() / "root" / "made"));
  EXPECT_TRUE(root->folder("made", true));  // existing is fine
  EXPECT_FALSE(root->folder("absent", false));
}

TEST(Files, CopyCarriesContentModeAndTime) {
  test::TempDir dir;
  const auto src = dir.path() / "src.bin", dst = dir.path() / "dst.bin";
  std::string content(200'000, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values, zero included: 0, 7, 14, up to 252 at
  // i = 36, then 259, which wraps to 3. A copy that treated the content as text would be caught.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  write_text(src, content);
  ::chmod(src.c_str(), 0640);
  // The first entry is the access time, left alone by UTIME_OMIT; the second is the modification
  // time. Its nanosecond part shows whether the copy keeps more than whole seconds.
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
  // The old content is 27 bytes and the new one 3, so a destination that was not cut to length
  // would show a leftover tail.
  write_text(dst, "old and longer than nothing");
  write_text(src, "new");
  ASSERT_TRUE(copy_file(src, dst, CopyMode::replace));
  EXPECT_EQ(read_text(dst), "new");

  // A link at the destination is never written through.
  write_text(dir.path() / "victim", "keep");
  fs::create_symlink(dir.path() / "victim", dir.path() / "trap");
  EXPECT_FALSE(copy_file(src, dir.path() / "trap", CopyMode::replace));
  EXPECT_EQ(read_text(dir.path() / "victim"), "keep");
  // A missing source must fail without leaving an empty destination behind.
  EXPECT_FALSE(copy_file(dir.path() / "missing", dir.path() / "x", CopyMode::replace));
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
}

// A copy file reused for one copy after another (as an upload's is) is written over in place:
// a read-only file copied into it must leave it writable to its owner for the next copy. The
// copies are made by a user other than root, whom the permission bits would not stop.
TEST(Files, AnOverwrittenCopyStaysWritableForTheNext) {
  test::TempDir dir;
  write_text(dir.path() / "read-only", "a read-only file's contents");
  write_text(dir.path() / "short", "short");
  ::chmod((dir.path() / "read-only").c_str(), 0444);
  ::chmod((dir.path() / "short").c_str(), 0644);
  // The checks run in a child process, so the callback reports through its return value instead of
  // through test assertions, which this process would not count.
  const int code = test::in_child_as_other_user({dir.path()}, [&] {
    auto folder = JobFolder::open(dir.path());
    if (!folder) return false;
    // The order matters: the first copy takes its content from a 0444 file, the second must be
    // able to write over the result, and its shorter content shows whether the old tail is cut.
    // The third goes back to the read-only source, so the mode checked below follows from that
    // one.
    for (const char* source : {"read-only", "short", "read-only"}) {
      const int fd = ::open((dir.path() / source).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      const auto copied = copy_from_fd(fd, *folder, "copy", CopyMode::overwrite);
      ::close(fd);
      if (!copied || read_text(dir.path() / "copy") != read_text(dir.path() / source)) return false;
    }
    struct stat st {};
    // The last source has mode 0444; with the owner's write bit, 0200, added, that gives 0644.
    return ::stat((dir.path() / "copy").c_str(), &st) == 0 && (st.st_mode & 0777) == 0644;
  });
  EXPECT_EQ(code, 0);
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

  // The read-only d.txt is no obstacle: removing a name needs write permission on its folder, not
  // on the file.
  ASSERT_TRUE(remove_tree(tree));
  // symlink_status does not follow links, so even a dangling link left under this name would be
  // noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");

  // Here the link is the argument itself and not an entry met on the way down; again only the link
  // may go.
  fs::create_symlink(outside, dir.path() / "link");
  ASSERT_TRUE(remove_tree(dir.path() / "link"));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  write_text(dir.path() / "file", "x");
  ASSERT_TRUE(remove_tree(dir.path() / "file"));
  EXPECT_EQ(remove_tree(dir.path() / "file").error(), std::errc::no_such_file_or_directory);
}

TEST(JobFolder, EveryNameIsOneEntryOfTheFolder) {
  test::TempDir dir;
  write_text(dir.path() / "root" / "sub" / "a.txt", "a");
  write_text(dir.path() / "outside.txt", "keep");
  auto root = JobFolder::open(dir.path() / "root");
  ASSERT_TRUE(root);
  const auto invalid = std::errc::invalid_argument;
  // None of these is the name of a single entry. "sub/a.txt" does exist below the root, so it must
  // be refused for its form and not because nothing is found.
  for (const std::string_view name : {"", ".", "..", "sub/a.txt", "../outside.txt", "/etc"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(root->folder(name).error(), invalid);
    EXPECT_EQ(root->stat(name).error(), invalid);
    EXPECT_EQ(root->open_read(name).error(), invalid);
    EXPECT_EQ(root->create_new(name).error(), invalid);
    EXPECT_EQ(root->open_write_guard(name).outcome, GuardOpen::Outcome::failed);
    // The other argument is a valid name, so the error can only come from the one under test: the
    // destination here and in rename_over, the source in rename_new.
    EXPECT_EQ(root->link_new("sub", *root, name).error(), invalid);
    EXPECT_EQ(root->rename_new(name, *root, "x").error(), invalid);
    EXPECT_EQ(root->rename_over("sub", *root, name).error(), invalid);
    EXPECT_EQ(root->remove(name).error(), invalid);
    EXPECT_EQ(root->remove_tree(name).error(), invalid);
    // match_name has no error to give for such a name and hands it back unchanged.
    EXPECT_EQ(root->match_name(name), name);
  }
  EXPECT_EQ(read_text(dir.path() / "outside.txt"), "keep");
  EXPECT_EQ(read_text(dir.path() / "root" / "sub" / "a.txt"), "a");

  // A link is reported and never opened as what it points at.
  fs::create_symlink(dir.path() / "outside.txt", dir.path() / "root" / "link.txt");
  EXPECT_TRUE(S_ISLNK(root->stat("link.txt")->st_mode));
  // This is ELOOP, which an open with O_NOFOLLOW gives when the last part of the path is a link.
  EXPECT_EQ(root->open_read("link.txt").error(), std::errc::too_many_symbolic_link_levels);
  EXPECT_EQ(root->create_new("link.txt").error(), std::errc::file_exists);
  ASSERT_TRUE(root->remove("link.txt"));
  EXPECT_EQ(read_text(dir.path() / "outside.txt"), "keep");
}

TEST(JobFolder, MatchNameFindsTheNameOfAnotherCase) {
  test::TempDir dir;
  // The first four names form two pairs that differ only in case, so the temporary folder has to
  // be on a case-sensitive file system.
  for (const char* name : {"Rapor.TXT", "RAPOR.txt", "Exact.txt", "exact.TXT", "İzmir"})
    write_text(dir.path() / name, name);
  auto root = JobFolder::open(dir.path());
  ASSERT_TRUE(root);
  // Byte order puts capitals first: "RAPOR.txt" comes before "Rapor.TXT" because 'A' is 0x41 and
  // 'a' is 0x61, and "Exact.txt" before "exact.TXT" because 'E' is 0x45 and 'e' is 0x65.
  const struct {
    const char* asked;
    const char* found;
  } cases[] = {
      {"rapor.txt", "RAPOR.txt"},  // the first of two in byte order
      {"Exact.txt", "Exact.txt"},  // an existing name is itself
      {"EXACT.TXT", "Exact.txt"},
      {"i\xCC\x87zmir", "İzmir"},  // full lower-casing: İ is i with a dot above
      {"izmir", "izmir"},          // not the same key: stays as asked
      {"missing.txt", "missing.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(root->match_name(c.asked), c.found) << c.asked;
}

TEST(JobFolder, RenamesAndRemovalsStayInsideAndNeverReplaceUnasked) {
  test::TempDir dir;
  write_text(dir.path() / "a", "A");
  write_text(dir.path() / "b", "B");
  fs::create_directory(dir.path() / "sub");
  auto root = JobFolder::open(dir.path());
  ASSERT_TRUE(root);
  auto sub = root->folder("sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(root->rename_new("a", *root, "b").error(), std::errc::file_exists);
  ASSERT_TRUE(root->rename_new("a", *sub, "a"));
  EXPECT_EQ(read_text(dir.path() / "sub" / "a"), "A");
  // "A" has now gone from the root into sub and back over b, which also leaves sub empty for
  // remove_folder below.
  ASSERT_TRUE(sub->rename_over("a", *root, "b"));
  EXPECT_EQ(read_text(dir.path() / "b"), "A");
  EXPECT_EQ(root->remove("sub").error(), std::errc::is_a_directory);
  ASSERT_TRUE(root->remove_folder("sub"));
  auto made = root->create_new("c", 0600);
  ASSERT_TRUE(made);
  EXPECT_EQ(root->create_new("c").error(), std::errc::file_exists);
  struct stat st {};
  // The identity is taken from the open descriptor, so names_file is asked whether a name still
  // stands for that very file.
  ASSERT_EQ(::fstat(made->get(), &st), 0);
  EXPECT_TRUE(root->names_file("c", st));
  EXPECT_FALSE(root->names_file("b", st));
  ASSERT_TRUE(root->flush());
}

// The walk as a list of lines: "+x" entering or seeing x, "-x" leaving folder x, "!x" failing.
TEST(WalkFolder, VisitsEverythingBelowWithoutFollowingLinks) {
  test::TempDir dir;
  const auto root_path = dir.path() / "root";
  write_text(dir.path() / "outside" / "secret.txt", "s");
  write_text(root_path / "a" / "b" / "c.txt", "c");
  write_text(root_path / "a" / "d.txt", "d");
  write_text(root_path / "skipped" / "e.txt", "e");
  write_text(root_path / "swapped" / "f.txt", "f");
  fs::create_symlink(dir.path() / "outside", root_path / "a" / "to-folder");
  fs::create_symlink(dir.path() / "outside" / "secret.txt", root_path / "to-file");
  auto root = JobFolder::open(root_path);
  ASSERT_TRUE(root);

  std::vector<std::string> seen;
  std::map<std::string, EntryKind> kinds;
  WalkVisitor visitor;
  visitor.entry = [&](const JobFolder& parent, const std::string& relative, const FolderEntry& entry) {
    seen.push_back("+" + relative);
    kinds[relative] = entry.kind;
    EXPECT_TRUE(parent.stat(entry.name)) << relative;  // the parent handed over holds the entry
    // A skipped folder gives no line for its contents and no "-skipped" either, as it was never
    // entered.
    if (relative == "skipped") return WalkStep::skip;
    if (relative == "swapped") {
      // Swapped for a link after it was listed: the walk must not enter what it points at.
      fs::rename(root_path / "swapped", dir.path() / "moved");
      fs::create_symlink(dir.path() / "outside", root_path / "swapped");
    }
    return WalkStep::next;
  };
  visitor.leave = [&](const JobFolder&, const std::string& relative, const FolderEntry&) {
    seen.push_back("-" + relative);
    return WalkStep::next;
  };
  // Returning next lets the walk go on past the folder it could not enter, so the walk as a whole
  // still succeeds.
  visitor.failed = [&](const std::string& relative, std::error_code) {
    seen.push_back("!" + relative);
    return WalkStep::next;
  };
  ASSERT_TRUE(walk_folder(*root, visitor));

  EXPECT_EQ(kinds["a"], EntryKind::folder);
  EXPECT_EQ(kinds["a/d.txt"], EntryKind::file);
  EXPECT_EQ(kinds["a/to-folder"], EntryKind::link);
  EXPECT_EQ(kinds["to-file"], EntryKind::link);
  // Gives the position of a line, or seen.size() when it is absent; a result below the size
  // therefore means the line was seen.
  const auto at = [&](const std::string& line) { return std::find(seen.begin(), seen.end(), line) - seen.begin(); };
  const std::vector<std::string> expected = {"+a", "+a/b",     "+a/b/c.txt", "-a/b",     "+a/d.txt", "+a/to-folder",
                                             "-a", "+skipped", "+swapped",   "!swapped", "+to-file"};
  for (const auto& line : expected) EXPECT_LT(at(line), static_cast<long>(seen.size())) << line;
  // The expected lines are all different and all were found, so an equal count rules out extra or
  // repeated ones, such as anything from "outside".
  EXPECT_EQ(seen.size(), expected.size());
  // A folder comes before its contents and is left after them.
  EXPECT_LT(at("+a"), at("+a/b/c.txt"));
  EXPECT_LT(at("+a/b/c.txt"), at("-a/b"));
  EXPECT_LT(at("-a/b"), at("-a"));
  EXPECT_LT(at("+swapped"), at("!swapped"));

  // Without a failure callback the walk ends with the error; a stop ends it at once.
  fs::rename(root_path / "swapped", dir.path() / "link");
  // The link was moved out of the way first; this puts the real folder back, so the name "moved"
  // is free for the second swap below.
  fs::rename(dir.path() / "moved", root_path / "swapped");
  int visited = 0;
  WalkVisitor stopping;
  stopping.entry = [&](const JobFolder&, const std::string&, const FolderEntry&) {
    return ++visited == 2 ? WalkStep::stop : WalkStep::next;
  };
  // A stop asked for by the visitor is not an error: the walk returns success after the second
  // entry.
  ASSERT_TRUE(walk_folder(*root, stopping));
  EXPECT_EQ(visited, 2);
  WalkVisitor strict;
  strict.entry = [&](const JobFolder&, const std::string& relative, const FolderEntry&) {
    if (relative == "swapped") {
      fs::rename(root_path / "swapped", dir.path() / "moved");
      fs::create_symlink(dir.path() / "outside", root_path / "swapped");
    }
    return WalkStep::next;
  };
  EXPECT_FALSE(walk_folder(*root, strict));
  EXPECT_EQ(read_text(dir.path() / "outside" / "secret.txt"), "s");
}

// In path order, every entry comes in byte order of its relative path, also where a character
// before '/' follows a folder's name ("a b", "a-b" and "a.txt" before "a/..."), or one after it.
TEST(Files, WalkInPathOrder) {
  test::TempDir dir;
  const std::vector<std::string> files = {"a b",   "a-b/x",   "a.txt", "a/z", "a/b c", "a/b/c",     "a/b0",
                                          "a0",    "B",       "aa/a",  "ab",  "é/x",   "e\xcc\x81", "Z/a b",
                                          "Z/a/b", "Z/a-b/c", "\x7f",  "!",   "a!/c/d"};
  for (const auto& f : files) write_text(dir.path() / f, f);
  auto root = JobFolder::open(dir.path());
  ASSERT_TRUE(root);
  std::vector<std::string> seen;
  WalkVisitor visitor;
  // Sorting each folder by bare names is not enough: "a" would come before "a b", and its contents
  // with it. In path order the folder counts as "a/", and '/' is 0x2F, so "a b" (0x20), "a-b/x"
  // (0x2D) and "a.txt" (0x2E) come before "a/z", and "a0" (0x30) after it.
  visitor.in_path_order = true;
  visitor.entry = [&](const JobFolder&, const std::string& relative, const FolderEntry& entry) {
    if (entry.kind == EntryKind::file) seen.push_back(relative);
    return WalkStep::next;
  };
  ASSERT_TRUE(walk_folder(*root, visitor));
  std::vector<std::string> expected = files;
  // std::string compares chars as unsigned bytes, so this plain sort gives the byte order wanted,
  // with "é/x", which starts with 0xC3, at the end.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

TEST(Files, RemoveTreeCopesWithDeepTrees) {
  test::TempDir dir;
  auto folder = JobFolder::open(dir.path());
  ASSERT_TRUE(folder);
  // Deeper than any path the kernel takes at once.
  for (int i = 0; i < 600; ++i) {
    // Each name is 23 characters plus one to three digits, so with separators 600 levels come to
    // about 16,000 bytes, against the 4,096 Linux takes in one path. The tree is therefore built
    // one level at a time from an open folder, and moving each new handle into the old one keeps
    // few of them open.
    auto sub = folder->folder("level-with-a-long-name-" + std::to_string(i), /*create=*/true);
    ASSERT_TRUE(sub) << i;
    *folder = std::move(*sub);
  }
  ASSERT_TRUE(folder->create_new("bottom.txt"));
  auto root = JobFolder::open(dir.path());
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->remove_tree("level-with-a-long-name-0"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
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
  // From 0664 the mode went to 0444 and now to 0644: clearing the bit gives write permission back
  // to the owner only, so the group's earlier right does not return.
  EXPECT_EQ(fs::status(file).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  fs::create_symlink(file, dir.path() / "link");
  // Setting the bit through a link is refused, and the file it points at must stay writable.
  EXPECT_FALSE(set_readonly(dir.path() / "link", true));
  EXPECT_EQ(is_readonly(file), false);
}

}  // namespace
}  // namespace kelpo::platform
