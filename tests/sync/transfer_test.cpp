#include "sync/transfer.hpp"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fileio.hpp"
#include "runtime/fake_clock.hpp"
#include "support/fsync_log.hpp"
#include "support/memory_object_store.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "sync/conflict.hpp"
#include "sync/file_identity.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;
using test::MemoryObjectStore;

constexpr std::int64_t kNow = 1'772'633'109;  // 2026-03-04 17:05:09 at +03:00
constexpr const char* kStamp = "2026-03-04 17-05-09";
// The file the versions of these tests were read from.
const FileIdentity kRead{11, 12, 13, 14};

class Transfer : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path company = dir.path() / "cache" / "tenant";
    context.job_folder = company / "Müşteriler" / "ACME" / "2024" / "1234";
    context.temp_folder = company / "job.tmp";
    context.state_path = company / "job.v2.state.json";
    fs::create_directories(context.job_folder);
    fs::create_directories(context.temp_folder);
    context.key_prefix = job_key_prefix("ACME", "2024", "1234");
    context.conflict_label = "ayse";
    context.store = store;
    context.shared = make_sync_shared();
    context.clock = &clock;
  }

  fs::path local(std::string_view relative) const { return context.job_folder / fs::path(std::string(relative)); }

  // Records the local file as synced with the given tag.
  void record(std::string_view relative, std::string etag) {
    const auto fp = file_fingerprint(local(relative));
    ASSERT_TRUE(fp);
    context.files.insert_or_assign(Entry(relative, etag, *fp, false, "earlier"));
  }

  // Every entry below the job folder (links not followed), relative and sorted.
  std::vector<std::string> job_entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(context.job_folder))
      out.push_back(fs::relative(e.path(), context.job_folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }

  bool temp_folder_empty() const { return fs::is_empty(context.temp_folder); }

  SyncStatus status() const { return clone_sync_status(*context.shared); }

  SyncResult<void> fetch_and_apply(std::string_view relative, bool force, std::string_view remote_relative = {}) {
    auto temp = download_object_to_temp(context, remote_relative.empty() ? relative : remote_relative);
    if (!temp) return std::unexpected(temp.error());
    return apply_download(context, relative, temp->path, temp->etag, force);
  }

  test::ScopedTimeZone zone{"<+03>-3"};
  test::TempDir dir;
  runtime::FakeClock clock{runtime::SysTime(std::chrono::seconds(kNow))};
  std::shared_ptr<MemoryObjectStore> store = std::make_shared<MemoryObjectStore>();
  SyncContext context;
};

TEST_F(Transfer, NewFileIsPlacedAndRecorded) {
  const std::string rel = "Çizim/Kat 1.dwg";
  const std::string etag = store->put(context.key_prefix + rel, "remote bytes");

  auto temp = download_object_to_temp(context, rel);
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->path, context.temp_folder / "1.part");
  EXPECT_EQ(temp->etag, etag);
  EXPECT_FALSE(status().current_file);
  EXPECT_EQ(status().current_bytes, 12u);
  EXPECT_EQ(status().transferred_bytes, 12u);

  ASSERT_TRUE(apply_download(context, rel, temp->path, temp->etag, false));
  EXPECT_EQ(test::read_text(local(rel)), "remote bytes");
  EXPECT_EQ(job_entries(), (std::vector<std::string>{"Çizim", "Çizim/Kat 1.dwg"}));
  EXPECT_TRUE(temp_folder_empty());
  EXPECT_TRUE(status().conflicts.empty());

  const Entry& e = context.files.at("çizim/kat 1.dwg");
  EXPECT_EQ(e.path(), rel);
  EXPECT_EQ(e.etag(), etag);
  EXPECT_EQ(e.fingerprint(), file_fingerprint(local(rel)));
  EXPECT_FALSE(e.remote_deleted());
  EXPECT_EQ(e.synced_at(), "2026-03-04T17:05:09+03:00");
  ASSERT_TRUE(save_sync_state(context));
  auto saved = read_state_file(context.state_path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->files, context.files);
}

TEST_F(Transfer, LocalVersionKeptUnlessItIsTheRecordedOne) {
  const struct {
    const char* name;
    bool recorded;
    bool changed_since;
    bool force;
    bool kept;
  } cases[] = {
      {"recorded version, replace", true, false, false, false},
      {"changed since its record", true, true, false, true},
      {"no record", false, false, false, true},
      {"recorded version, forced conflict", true, false, true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rel = "case" + std::to_string(++n) + ".txt";
    test::write_text(local(rel), "local version");
    if (c.recorded) record(rel, "\"v0\"");
    if (c.changed_since) test::write_text(local(rel), "local edit, unsynced");
    const std::string local_content = test::read_text(local(rel));
    store->put(context.key_prefix + rel, "remote version");

    const std::size_t rows_before = status().conflicts.size();
    ASSERT_TRUE(fetch_and_apply(rel, c.force));
    EXPECT_EQ(test::read_text(local(rel)), "remote version");
    const std::string copy = conflict_copy_name(rel, "ayse", kStamp, context.temp_counter);
    if (c.kept) {
      EXPECT_EQ(test::read_text(local(copy)), local_content);
      ASSERT_EQ(status().conflicts.size(), rows_before + 1);
      EXPECT_EQ(status().conflicts.back(), (ConflictRow{rel, copy, kStamp}));
    } else {
      EXPECT_FALSE(fs::exists(local(copy)));
      EXPECT_EQ(status().conflicts.size(), rows_before);
    }
    EXPECT_EQ(context.files.at(rel).etag(), store->etag(context.key_prefix + rel));
  }
  EXPECT_TRUE(temp_folder_empty());
}

TEST_F(Transfer, EditMadeDuringTheDownloadIsKept) {
  const std::string rel = "Teklif.xlsx";
  test::write_text(local(rel), "synced version");
  record(rel, "\"v0\"");
  store->put(context.key_prefix + rel, std::string(10'000, 'r'));
  store->on_download([&](const std::string&) { test::write_text(local(rel), "the user's edit"); });

  ASSERT_TRUE(fetch_and_apply(rel, false));
  EXPECT_EQ(test::read_text(local(rel)), std::string(10'000, 'r'));
  const std::string copy = conflict_copy_name(rel, "ayse", kStamp, 1);
  EXPECT_EQ(test::read_text(local(copy)), "the user's edit");
  EXPECT_EQ(status().conflicts.size(), 1u);
}

TEST_F(Transfer, TargetHeldOpenForWritingIsLeftAlone) {
  const std::string rel = "open.dwg";
  test::write_text(local(rel), "being edited");
  store->put(context.key_prefix + rel, "remote");
  const int writer = ::open(local(rel).c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  auto result = fetch_and_apply(rel, true);
  ::close(writer);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), SyncErrorKind::LocalIo);
  EXPECT_EQ(test::read_text(local(rel)), "being edited");
  EXPECT_EQ(job_entries(), std::vector<std::string>{rel});
  EXPECT_TRUE(temp_folder_empty());
  EXPECT_TRUE(context.files.empty());

  ASSERT_TRUE(record_sync_error(context, rel, result));
  EXPECT_EQ(context.pass_errors, (std::vector<ErrorRow>{{rel, "Dosya yerelde okunamadı veya yazılamadı."}}));
}

TEST_F(Transfer, SymbolicLinksInTheJobFolderAreNeverFollowed) {
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside);
  test::write_text(outside / "secret.txt", "not ours");
  fs::create_symlink(outside / "secret.txt", local("link.txt"));
  fs::create_symlink(outside, local("linked"));
  store->put(context.key_prefix + "link.txt", "remote");
  store->put(context.key_prefix + "linked/new.txt", "remote");
  store->put(context.key_prefix + "linked/deeper/new.txt", "remote");
  // A file where the object's key has a folder cannot hold it either.
  test::write_text(local("file"), "a file");
  store->put(context.key_prefix + "file/new.txt", "remote");

  for (const char* rel : {"link.txt", "linked/new.txt", "linked/deeper/new.txt", "file/new.txt"}) {
    auto result = fetch_and_apply(rel, true);
    ASSERT_FALSE(result) << rel;
    EXPECT_EQ(result.error().kind(), SyncErrorKind::LocalIo) << rel;
    EXPECT_TRUE(temp_folder_empty()) << rel;
  }
  EXPECT_EQ(test::read_text(outside / "secret.txt"), "not ours");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_symlink(local("link.txt")));
  EXPECT_EQ(test::read_text(local("file")), "a file");
  EXPECT_TRUE(context.files.empty());
}

TEST_F(Transfer, RelativePathsThatCouldEscapeOrNeverFitAreRefused) {
  std::string too_long_name;  // 150 characters, 296 bytes: more than any Linux name takes
  for (int i = 0; i < 146; ++i) too_long_name += "ş";
  for (const std::string& rel :
       {std::string("../escape.txt"), std::string("a/../../escape.txt"), std::string("/etc/escape.txt"),
        std::string("a//b.txt"), "a/" + too_long_name + ".txt"}) {
    const auto temp = next_temp_path(context);
    test::write_text(temp, "downloaded");
    auto result = apply_download(context, rel, temp, "\"e\"", false);
    ASSERT_FALSE(result) << rel;
    EXPECT_EQ(result.error().kind(), SyncErrorKind::InvalidPath) << rel;
  }
  EXPECT_FALSE(fs::exists(context.job_folder.parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
  EXPECT_TRUE(job_entries().empty());
  EXPECT_TRUE(temp_folder_empty());
}

TEST_F(Transfer, DownloadGoesToTheExistingNameOfAnotherCase) {
  test::write_text(local("Çizim/Rapor.PDF"), "local");
  record("Çizim/Rapor.PDF", "\"v0\"");
  store->put(context.key_prefix + "çizim/rapor.pdf", "remote");

  ASSERT_TRUE(fetch_and_apply("çizim/rapor.pdf", false));
  EXPECT_EQ(job_entries(), (std::vector<std::string>{"Çizim", "Çizim/Rapor.PDF"}));
  EXPECT_EQ(test::read_text(local("Çizim/Rapor.PDF")), "remote");
  ASSERT_EQ(context.files.size(), 1u);
  // The record names the object as the store spells it, for requests on its key.
  EXPECT_EQ(context.files.at("çizim/rapor.pdf").path(), "çizim/rapor.pdf");

  // A new file in an existing folder of another case goes into that folder; 'İ' is not 'I'
  // in another case, so "ÇİZİM" is a folder of its own.
  store->put(context.key_prefix + "ÇIZIM/Yeni.txt", "new");
  ASSERT_TRUE(fetch_and_apply("ÇIZIM/Yeni.txt", false));
  EXPECT_EQ(test::read_text(local("Çizim/Yeni.txt")), "new");
  EXPECT_EQ(context.files.at("çizim/yeni.txt").path(), "ÇIZIM/Yeni.txt");
  store->put(context.key_prefix + "ÇİZİM/Yeni.txt", "other");
  ASSERT_TRUE(fetch_and_apply("ÇİZİM/Yeni.txt", false));
  EXPECT_EQ(test::read_text(local("ÇİZİM/Yeni.txt")), "other");
}

TEST_F(Transfer, TakenConflictNameLeavesEverythingInPlace) {
  const std::string rel = "a.txt";
  test::write_text(local(rel), "local");
  store->put(context.key_prefix + rel, "remote");
  const std::string copy = conflict_copy_name(rel, "ayse", kStamp, 1);
  test::write_text(local(copy), "someone else's file");

  auto temp = download_object_to_temp(context, rel);
  ASSERT_TRUE(temp);
  auto result = apply_download(context, rel, temp->path, temp->etag, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), SyncErrorKind::LocalIo);
  EXPECT_EQ(test::read_text(local(rel)), "local");
  EXPECT_EQ(test::read_text(local(copy)), "someone else's file");
  EXPECT_TRUE(temp_folder_empty());
  EXPECT_TRUE(status().conflicts.empty());
}

TEST_F(Transfer, AFailedPlacementLeavesTheUsersFileUnderItsOwnNameOnly) {
  // A temporary folder on another volume makes the placing link fail after the local version
  // was moved aside; it must come back under its own name and under no other.
  test::TempDir other_volume{"/dev/shm"};
  struct stat job_volume {
  }, temp_volume{};
  ASSERT_EQ(::stat(context.job_folder.c_str(), &job_volume), 0);
  ASSERT_EQ(::stat(other_volume.path().c_str(), &temp_volume), 0);
  if (job_volume.st_dev == temp_volume.st_dev) GTEST_SKIP() << "/dev/shm is on the job folder's volume";
  context.temp_folder = other_volume.path();

  const std::string rel = "Plan.dwg";
  test::write_text(local(rel), "the user's version");
  struct stat before {};
  ASSERT_EQ(::stat(local(rel).c_str(), &before), 0);
  store->put(context.key_prefix + rel, "remote version");

  auto result = fetch_and_apply(rel, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), SyncErrorKind::LocalIo);
  EXPECT_EQ(job_entries(), std::vector<std::string>{rel});
  EXPECT_EQ(test::read_text(local(rel)), "the user's version");
  struct stat after {};
  ASSERT_EQ(::stat(local(rel).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 1u);
  EXPECT_TRUE(status().conflicts.empty());
  EXPECT_TRUE(fs::is_empty(other_volume.path()));
}

TEST_F(Transfer, ARemoteVersionEqualToTheLocalFileLeavesItAlone) {
  // The reply to an upload was lost: the store holds the content the folder has. No conflict
  // copy of identical content is made (it would be stored a second time).
  const std::string rel = "Rapor.pdf";
  test::write_text(local(rel), "same bytes");
  struct stat before {};
  ASSERT_EQ(::stat(local(rel).c_str(), &before), 0);
  const std::string etag = store->put(context.key_prefix + rel, "same bytes");

  ASSERT_TRUE(fetch_and_apply(rel, true));
  EXPECT_EQ(job_entries(), std::vector<std::string>{rel});
  struct stat after {};
  ASSERT_EQ(::stat(local(rel).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_TRUE(status().conflicts.empty());
  EXPECT_TRUE(temp_folder_empty());
  EXPECT_EQ(context.files.at("rapor.pdf").etag(), etag);
  EXPECT_EQ(context.files.at("rapor.pdf").fingerprint(), file_fingerprint(local(rel)));
}

TEST_F(Transfer, ObjectGoneDropsTheRecordAndKeepsTheFile) {
  const std::string rel = "gone.txt";
  test::write_text(local(rel), "local");
  record(rel, "\"v0\"");
  ASSERT_TRUE(record_synced_file(context, "other.txt", "\"x\"", Fingerprint{}));

  ASSERT_TRUE(download_and_apply(context, rel));
  EXPECT_EQ(test::read_text(local(rel)), "local");
  EXPECT_FALSE(context.files.contains(rel));
  ASSERT_TRUE(save_sync_state(context));
  auto saved = read_state_file(context.state_path);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->files.size(), 1u);
  EXPECT_TRUE(saved->files.contains("other.txt"));
}

TEST_F(Transfer, DownloadAndApplyAlwaysKeepsThePresentVersion) {
  const std::string rel = "a.txt";
  test::write_text(local(rel), "local");
  record(rel, "\"v0\"");
  store->put(context.key_prefix + rel, "remote");
  ASSERT_TRUE(download_and_apply(context, rel));
  EXPECT_EQ(test::read_text(local(conflict_copy_name(rel, "ayse", kStamp, 1))), "local");
  EXPECT_EQ(test::read_text(local(rel)), "remote");
}

TEST_F(Transfer, BrokenDownloadLeavesNothingAndNumbersGoOn) {
  store->set_chunk_size(4);
  store->put(context.key_prefix + "a.bin", "0123456789");
  store->break_download_after(context.key_prefix + "a.bin", 6);
  auto failed = download_object_to_temp(context, "a.bin");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), SyncErrorKind::Unavailable);
  EXPECT_FALSE(status().current_file);
  EXPECT_EQ(status().transferred_bytes, 6u);
  EXPECT_TRUE(temp_folder_empty());

  auto retried = download_object_to_temp(context, "a.bin");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->path, context.temp_folder / "2.part");
  EXPECT_EQ(status().transferred_bytes, 16u);
}

TEST_F(Transfer, StateWriteFailureIsFatalButTheFileIsInPlace) {
  // The record is handed to the state writer, whose write fails: the failure comes back by the
  // next wait for the writer at the latest, and every change after it fails at once.
  fs::create_directory(state_journal_path(context.state_path));
  store->put(context.key_prefix + "a.txt", "remote");
  auto result = fetch_and_apply("a.txt", false);
  if (!result) {
    EXPECT_EQ(result.error().kind(), SyncErrorKind::StateWriteFailed);
  }
  auto saved = save_sync_state(context);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind(), SyncErrorKind::StateWriteFailed);
  EXPECT_EQ(test::read_text(local("a.txt")), "remote");
  EXPECT_TRUE(context.files.contains("a.txt"));

  auto again = record_changed(context, context.files.at("a.txt"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), SyncErrorKind::StateWriteFailed);
  ASSERT_FALSE(record_sync_error(context, "a.txt", again));
  EXPECT_TRUE(context.pass_errors.empty());
}

TEST_F(Transfer, ErrorRowsOnlyForKindsThatDoNotEndThePass) {
  const struct {
    SyncError error;
    bool passes_on;
  } cases[] = {
      {SyncError(SyncErrorKind::Unavailable), false}, {SyncError(SyncErrorKind::ChangedRemotely), false},
      {SyncError::other("HTTP 418"), false},          {SyncError(SyncErrorKind::SessionExpired), true},
      {SyncError(SyncErrorKind::Forbidden), true},    {SyncError(SyncErrorKind::StateWriteFailed), true},
  };
  for (const auto& c : cases) {
    context.pass_errors.clear();
    const auto result = record_sync_error(context, "x.txt", std::unexpected(c.error));
    EXPECT_EQ(!result, c.passes_on);
    EXPECT_EQ(context.pass_errors.size(), c.passes_on ? 0u : 1u);
    if (!c.passes_on) {
      EXPECT_EQ(context.pass_errors[0].message, sync_error_message(c.error));
    }
  }
  context.pass_errors.clear();
  EXPECT_TRUE(record_sync_error(context, "x.txt", SyncResult<void>{}));
  EXPECT_TRUE(context.pass_errors.empty());
}

TEST_F(Transfer, ProgressReporters) {
  const auto down = download_progress(context.shared);
  down(5);
  down(3);  // a smaller total moves the current count only
  down(10);
  EXPECT_EQ(status().current_bytes, 10u);
  EXPECT_EQ(status().transferred_bytes, 12u);
  const auto up = upload_progress(context.shared);
  up(4096);
  up(10);
  EXPECT_EQ(status().transferred_bytes, 12u + 4106u);
}

// The file of versions sent: what an earlier version of the program wrote (one document), what
// this one adds line by line, and what a crash in the middle of an addition leaves, all read.
TEST(SentVersions, EveryFormOfTheFileReads) {
  const auto item = [](std::string_view path, std::uint64_t size, int first_byte) {
    std::string digest = std::to_string(first_byte);
    for (int i = 1; i < 32; ++i) digest += ",0";
    return fmt::format(R"({{"path":"{}","size":{},"mtime_ms":{},"digest":[{}]}})", path, size, size * 1000, digest);
  };
  const auto line = [&](std::string_view path, std::uint64_t size, int first_byte) {
    return R"({"sent":[)" + item(path, size, first_byte) + "]}";
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<std::string, std::uint64_t>> versions;  // path, size
  };
  std::string nine;
  for (std::uint64_t n = 1; n <= 9; ++n) nine += "\n" + line("a.txt", n, static_cast<int>(n)) + "\n";
  // A line that writes versions ahead of their uploads, in the boot named.
  const auto ahead = [&](std::string_view boot) {
    return R"({"sent":[)" + item("a.txt", 5, 1) + R"(],"ahead":[)" + item("c.txt", 3, 3) + "," + item("d.txt", 4, 4) +
           "]" + (boot.empty() ? std::string() : fmt::format(R"(,"boot":"{}")", boot)) + "}";
  };
  std::string many;
  std::vector<std::pair<std::string, std::uint64_t>> newest;
  for (std::uint64_t n = 1; n <= kSentVersionsKept + 20; ++n) {
    const std::string name = fmt::format("f{}.txt", n);
    many += line(name, n, 1) + "\n";
    if (n > 20) newest.emplace_back(name, n);
  }
  const Case cases[] = {
      {"one document, as an earlier version wrote it",
       R"({"sent":[)" + item("a.txt", 5, 1) + "," + item("Klasör/b.txt", 7, 2) + "]}",
       {{"a.txt", 5}, {"Klasör/b.txt", 7}}},
      {"lines added after it",
       line("a.txt", 5, 1) + "\n" + line("c.txt", 3, 3) + "\n\n" + line("a.txt", 6, 4) + "\n",
       {{"a.txt", 5}, {"c.txt", 3}, {"a.txt", 6}}},
      {"an addition cut short at the end",
       "\n" + line("a.txt", 5, 1) + "\n" + line("c.txt", 3, 3).substr(0, 30),
       {{"a.txt", 5}}},
      {"an addition cut short, then the next",
       "\n" + line("a.txt", 5, 1) + "\n{\"sent\":[{\"pa\n" + line("c.txt", 3, 3),
       {{"a.txt", 5}, {"c.txt", 3}}},
      {"the same version twice", line("a.txt", 5, 1) + "\n" + line("a.txt", 5, 1), {{"a.txt", 5}}},
      {"room of zeros after the lines, and an addition after the room",
       "\n" + line("a.txt", 5, 1) + "\n" + std::string(300, '\0') + "\n" + line("c.txt", 3, 3) + "\n" +
           std::string(40, '\0'),
       {{"a.txt", 5}, {"c.txt", 3}}},
      {"the newest eight of one file",
       nine,
       {{"a.txt", 2},
        {"a.txt", 3},
        {"a.txt", 4},
        {"a.txt", 5},
        {"a.txt", 6},
        {"a.txt", 7},
        {"a.txt", 8},
        {"a.txt", 9}}},
      {"entries that do not read are left out",
       line("../a.txt", 5, 1) + "\n" + line("a.txt", 5, 256) + "\n" + R"({"sent":[{"path":"a.txt"}]})" + "\n[1,2]\n" +
           line("b.txt", 2, 1),
       {{"b.txt", 2}}},
      {"nothing", "", {}},
      {"versions written ahead in this boot, never sent, count for nothing", ahead("this boot"), {{"a.txt", 5}}},
      {"a version written ahead counts once a later line marks it sent",
       ahead("this boot") + "\n" + line("d.txt", 4, 4),
       {{"a.txt", 5}, {"d.txt", 4}}},
      {"versions written ahead in another boot count: the stop may have lost their marks",
       ahead("an earlier boot"),
       {{"a.txt", 5}, {"c.txt", 3}, {"d.txt", 4}}},
      {"versions written ahead without a boot count", ahead(""), {{"a.txt", 5}, {"c.txt", 3}, {"d.txt", 4}}},
      {"the newest of all, when there are too many", many, newest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::uint64_t>> read;
    for (const SentVersion& v : parse_sent_versions(c.text, "this boot")) {
      EXPECT_EQ(v.key, file_key(v.path));
      read.emplace_back(v.path, v.fingerprint.size);
    }
    EXPECT_EQ(read, c.versions);
  }
}

// Which file each version was read from, as the file of versions sent keeps it: what identifies
// the file where the file system keeps it, nothing for a version an earlier build kept (or a
// "file" that does not read, which leaves the version without one), and the file named last when
// a version is named again.
TEST(SentVersions, TheFileEachVersionWasReadFromReads) {
  const auto item = [](std::string_view file) {
    std::string digest = "1";
    for (int i = 1; i < 32; ++i) digest += ",0";
    return fmt::format(R"({{"path":"a.txt","size":5,"mtime_ms":5000,"digest":[{}]{}}})", digest,
                       file.empty() ? std::string() : fmt::format(R"(,"file":{})", file));
  };
  const auto line = [&](std::string_view file) { return R"({"sent":[)" + item(file) + "]}"; };
  const struct {
    const char* what;
    std::string text;
    std::optional<FileIdentity> file;
  } cases[] = {
      {"device, inode, birth time and generation",
       line(R"({"dev":2049,"ino":77,"birth_ns":1772633109123456789,"generation":4000000000})"),
       FileIdentity{2049, 77, 1772633109123456789, 4000000000u}},
      {"no generation", line(R"({"dev":2049,"ino":77,"birth_ns":-5})"), FileIdentity{2049, 77, -5, {}}},
      {"no birth time", line(R"({"dev":2049,"ino":77,"generation":3})"), FileIdentity{2049, 77, {}, 3u}},
      {"as an earlier build kept it", line(""), std::nullopt},
      {"without an inode", line(R"({"dev":2049,"generation":3})"), std::nullopt},
      {"a generation too large", line(R"({"dev":2049,"ino":77,"generation":4294967296})"), std::nullopt},
      {"a birth time that is no number", line(R"({"dev":2049,"ino":77,"birth_ns":"5"})"), std::nullopt},
      {"not an object", line("[2049,77]"), std::nullopt},
      {"named again, from another file",
       line(R"({"dev":1,"ino":2,"generation":3})") + "\n" + line(R"({"dev":1,"ino":9,"generation":4})"),
       FileIdentity{1, 9, {}, 4u}},
      {"named again, with no file known", line(R"({"dev":1,"ino":2,"generation":3})") + "\n" + line(""), std::nullopt},
      {"written ahead, then marked sent from its file",
       R"({"sent":[],"ahead":[)" + item("") + R"(],"boot":"an earlier boot"})" + "\n" +
           line(R"({"dev":1,"ino":2,"birth_ns":3})"),
       FileIdentity{1, 2, 3, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = parse_sent_versions(c.text, "this boot");
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].path, "a.txt");
    EXPECT_EQ(read[0].file, c.file);
  }
}

// A version sent and never recorded (its upload refused, or its reply lost), and an object with
// its bytes: the local file is the engine's own newer version only while it is the very file the
// upload read, written into since, also for an engine started afresh. A file saved anew under the
// name (deleted and saved again, or renamed over it) meets the object as a rival, as does any file
// where the version's file is not known: the object takes the name and the file is kept beside
// it.
TEST_F(Transfer, AVersionSentIsOwnOnlyWhileItsFileIsUnderTheName) {
  const std::string sent_bytes = "the customer's drawing, revision C";
  const std::string mine = "revision D, the user's own";
  const auto in_place = [&](const fs::path& p) { test::write_text(p, mine); };
  const auto anew = [&](const fs::path& p) {
    fs::remove(p);
    test::write_text(p, mine);
  };
  const auto renamed_over = [&](const fs::path& p) {
    test::write_text(p.parent_path() / ".yeni~", mine);
    fs::rename(p.parent_path() / ".yeni~", p);
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool file_known;  // the version was kept with its file, or by an earlier build
    bool afresh;      // placed by an engine started afresh
    bool own;
  } cases[] = {
      {"written into in place", in_place, true, false, true},
      {"written into in place, placed by an engine started afresh", in_place, true, true, true},
      {"deleted and saved again", anew, true, false, false},
      {"deleted and saved again, placed by an engine started afresh", anew, true, true, false},
      {"saved beside it and renamed over it", renamed_over, true, false, false},
      {"written into in place, its file not known", in_place, false, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string rel = fmt::format("Çizim {}.dwg", ++n);
    test::write_text(local(rel), sent_bytes);
    const auto fp = file_fingerprint(local(rel));
    ASSERT_TRUE(fp);
    std::optional<FileIdentity> read_from;
    if (c.file_known) {
      const int fd = ::open(local(rel).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      read_from = file_identity(fd);
      ::close(fd);
      ASSERT_TRUE(read_from);
    }
    ASSERT_TRUE(remember_sent_version(context, rel, *fp, read_from));
    const std::string etag = store->put(context.key_prefix + rel, sent_bytes);
    c.change(local(rel));
    if (c.afresh) {
      context.sent_unconfirmed.clear();
      context.sent_unconfirmed_read = false;
      context.sent_file = fileio::DurableLog();
    }
    const std::size_t conflicts = status().conflicts.size();

    ASSERT_TRUE(fetch_and_apply(rel, false));
    const std::string copy = conflict_copy_name(rel, "ayse", kStamp, context.temp_counter);
    const Entry& recorded = context.files.at(file_key(rel));
    EXPECT_EQ(recorded.etag(), etag);
    if (c.own) {
      EXPECT_EQ(test::read_text(local(rel)), mine);
      EXPECT_FALSE(fs::exists(local(copy)));
      EXPECT_EQ(recorded.fingerprint(), *fp) << "recorded as the version sent, the file newer than it";
      EXPECT_EQ(status().conflicts.size(), conflicts);
    } else {
      EXPECT_EQ(test::read_text(local(rel)), sent_bytes);
      ASSERT_TRUE(fs::exists(local(copy)));
      EXPECT_EQ(test::read_text(local(copy)), mine);
      EXPECT_EQ(recorded.fingerprint(), file_fingerprint(local(rel)));
      EXPECT_EQ(status().conflicts.size(), conflicts + 1);
    }
    EXPECT_TRUE(temp_folder_empty());
  }
}

// A file that another program holds open for writing cannot be told from another file: a download
// of a version sent from it waits, the file left as it is, until it is closed; then the file, the
// one the upload read, is the engine's own newer version.
TEST_F(Transfer, AVersionSentWaitsForItsFileToBeClosed) {
  const std::string rel = "a.txt";
  test::write_text(local(rel), "sent");
  const auto fp = file_fingerprint(local(rel));
  ASSERT_TRUE(fp);
  const int fd = ::open(local(rel).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(remember_sent_version(context, rel, *fp, file_identity(fd)));
  store->put(context.key_prefix + rel, "sent");
  ASSERT_EQ(::pwrite(fd, "edited", 6, 0), 6);

  const auto waited = fetch_and_apply(rel, false);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind(), SyncErrorKind::LocalIo);
  EXPECT_FALSE(context.files.contains(rel));
  EXPECT_EQ(test::read_text(local(rel)), "edited");
  EXPECT_TRUE(temp_folder_empty());

  ::close(fd);
  ASSERT_TRUE(fetch_and_apply(rel, false));
  EXPECT_EQ(test::read_text(local(rel)), "edited");
  EXPECT_EQ(context.files.at(rel).fingerprint(), *fp);
  EXPECT_EQ(job_entries(), std::vector<std::string>{rel});
  EXPECT_TRUE(status().conflicts.empty());
}

// A version kept while its upload runs is added to the file and forced to disk at once; the file
// goes only once the records that hold its versions are on disk, and one the program finds at
// start keeps what it knew.
TEST_F(Transfer, VersionsSentAreOnDiskUntilTheirRecordsAre) {
  const fs::path sent = sent_versions_path(context.state_path);
  test::write_text(local("a.txt"), "alpha");
  const auto fp = file_fingerprint(local("a.txt"));
  ASSERT_TRUE(fp);
  // What an earlier version of the program left: one document.
  test::write_text(
      sent, R"({"sent":[{"path":"b.txt","size":2,"mtime_ms":3,"digest":[)" + std::string("4") + [] {
        std::string rest;
        for (int i = 1; i < 32; ++i) rest += ",0";
        return rest;
      }() + "]}]}");
  test::clear_flushed();
  ASSERT_TRUE(remember_sent_version(context, "a.txt", *fp, kRead));
  const auto flushed = test::flushed();
  EXPECT_NE(std::find(flushed.begin(), flushed.end(), sent), flushed.end());
  auto on_disk = parse_sent_versions(*fileio::read_file(sent), fileio::boot_id());
  ASSERT_EQ(on_disk.size(), 2u);
  EXPECT_EQ(on_disk[0].path, "b.txt");
  EXPECT_EQ(on_disk[1].path, "a.txt");
  EXPECT_EQ(on_disk[1].fingerprint, *fp);
  // The same version again (an upload tried once more) adds nothing.
  const auto size = fs::file_size(sent);
  ASSERT_TRUE(remember_sent_version(context, "a.txt", *fp, kRead));
  EXPECT_EQ(fs::file_size(sent), size);
  // Read from another file (saved anew with the same bytes and time), it is written again: it is
  // that file's now.
  const FileIdentity other{11, 99, 13, 15};
  ASSERT_TRUE(remember_sent_version(context, "a.txt", *fp, other));
  {
    SyncContext restarted;
    restarted.state_path = context.state_path;
    EXPECT_EQ(sent_version(restarted, "a.txt", *fp, other), *fp);
    EXPECT_FALSE(sent_version(restarted, "a.txt", *fp, kRead));
    EXPECT_EQ(restarted.sent_unconfirmed.size(), 2u);
  }

  // Recorded: still on disk until the records are.
  ASSERT_TRUE(record_synced_file(context, "a.txt", "\"e1\"", *fp));
  EXPECT_EQ(parse_sent_versions(*fileio::read_file(sent), fileio::boot_id()).size(), 2u);
  ASSERT_TRUE(save_sync_state(context));
  on_disk = parse_sent_versions(*fileio::read_file(sent), fileio::boot_id());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].path, "b.txt");

  // A new engine knows the version left, and forgets it once its file is recorded.
  SyncContext next;
  next.state_path = context.state_path;
  next.files = context.files;
  Fingerprint b{2, 3, {}};
  b.digest[0] = 4;
  // Kept by an earlier build, which did not write which file the upload read: read and kept, yet
  // no download is taken for it.
  EXPECT_FALSE(sent_version(next, "b.txt", b, kRead));
  ASSERT_EQ(next.sent_unconfirmed.size(), 1u);
  EXPECT_EQ(next.sent_unconfirmed[0].fingerprint, b);
  next.files.insert_or_assign(Entry("b.txt", "\"e2\"", b, false, "earlier"));
  ASSERT_TRUE(settle_sent_versions(next));
  EXPECT_FALSE(fs::exists(sent));
}

// A version whose write failed is not taken as on disk, nor are the versions written ahead with
// it: the upload's next try writes its version.
TEST_F(Transfer, AVersionThatCouldNotBeWrittenIsWrittenOnTheNextTry) {
  const fs::path sent = sent_versions_path(context.state_path);
  // Where the file would be: nothing can be written there.
  fs::create_directory(sent);
  Fingerprint a{5, 6, {}};
  a.digest[0] = 7;
  const SentVersion next{"b.txt", "b.txt", Fingerprint{8, 9, {}}};
  const auto failed = remember_sent_version(context, "a.txt", a, kRead, [&] { return std::vector<SentVersion>{next}; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), SyncErrorKind::StateWriteFailed);
  EXPECT_TRUE(context.sent_unconfirmed.empty());
  EXPECT_TRUE(context.sent_ahead.empty());

  fs::remove(sent);
  ASSERT_TRUE(remember_sent_version(context, "a.txt", a, kRead));
  const auto on_disk = parse_sent_versions(*fileio::read_file(sent), fileio::boot_id());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].fingerprint, a);
}

// Versions written ahead of their uploads are on disk with the version being sent, in one flush,
// but count only once their requests go out: until then no download is taken for one of them,
// and an engine started afresh in the same boot does not count them either. Sent in its turn, a
// version is marked so without a flush of its own; those never sent leave the file when it is next
// written.
TEST_F(Transfer, VersionsWrittenAheadCountOnlyOnceSent) {
  const fs::path sent = sent_versions_path(context.state_path);
  const auto version = [](std::string_view name, int i) {
    Fingerprint fp{static_cast<std::uint64_t>(i), i * 10LL, {}};
    fp.digest[0] = static_cast<unsigned char>(i);
    return SentVersion{file_key(name), std::string(name), fp};
  };
  const SentVersion a = version("a.txt", 1), b = version("Klasör/b.txt", 2), c = version("c.txt", 3);
  const auto counted_afresh = [&] {
    SyncContext next;
    next.state_path = context.state_path;
    std::vector<std::string> found;
    for (const SentVersion& v : {a, b, c})
      if (sent_version(next, v.key, v.fingerprint, kRead)) found.push_back(v.path);
    return found;
  };

  test::clear_flushed();
  ASSERT_TRUE(remember_sent_version(context, a.path, a.fingerprint, kRead, [&] {
    return std::vector<SentVersion>{b, c};
  }));
  auto flushed = test::flushed();
  EXPECT_EQ(std::count(flushed.begin(), flushed.end(), sent), 1);
  EXPECT_EQ(context.sent_ahead.size(), 2u);
  EXPECT_TRUE(sent_version(context, a.key, a.fingerprint, kRead));
  EXPECT_FALSE(sent_version(context, b.key, b.fingerprint, kRead));
  EXPECT_EQ(counted_afresh(), std::vector<std::string>{"a.txt"});

  test::clear_flushed();
  ASSERT_TRUE(remember_sent_version(context, b.path, b.fingerprint, kRead));
  flushed = test::flushed();
  EXPECT_EQ(std::count(flushed.begin(), flushed.end(), sent), 0) << "a flush per upload";
  EXPECT_TRUE(sent_version(context, b.key, b.fingerprint, kRead));
  EXPECT_EQ(counted_afresh(), (std::vector<std::string>{"a.txt", "Klasör/b.txt"}));
  // Read after a stop of the system, a version written ahead may have been sent: it counts.
  EXPECT_EQ(parse_sent_versions(*fileio::read_file(sent), "another boot").size(), 3u);

  forget_versions_not_sent(context);
  ASSERT_TRUE(save_sync_state(context));
  EXPECT_EQ(parse_sent_versions(*fileio::read_file(sent), "another boot").size(), 2u);
  EXPECT_EQ(counted_afresh(), (std::vector<std::string>{"a.txt", "Klasör/b.txt"}));
}

// Versions sent one after another go into room laid down after the file's lines, so the file's
// length changes only now and then; each is on disk when it is answered, and an engine started
// afresh reads every one of them, as it does after the file was written anew.
TEST_F(Transfer, VersionsSentOneAfterAnotherReadBackAfterARestart) {
  const fs::path sent = sent_versions_path(context.state_path);
  context.sent_rewrite_after = 1000;
  const auto version = [](int i) {
    Fingerprint fp{static_cast<std::uint64_t>(i), i * 10LL, {}};
    fp.digest[0] = static_cast<unsigned char>(i);
    return fp;
  };
  const auto read_afresh = [&] {
    SyncContext next;
    next.state_path = context.state_path;
    std::size_t found = 0;
    for (int i = 0; i < 60; ++i)
      if (sent_version(next, file_key(fmt::format("Klasör/dosya {}.txt", i)), version(i), kRead) == version(i)) ++found;
    return found;
  };
  int grown = 0;
  for (int i = 0; i < 60; ++i) {
    const auto before = fs::exists(sent) ? fs::file_size(sent) : 0;
    test::clear_flushed();
    ASSERT_TRUE(remember_sent_version(context, fmt::format("Klasör/dosya {}.txt", i), version(i), kRead));
    const auto flushed = test::flushed();
    EXPECT_NE(std::find(flushed.begin(), flushed.end(), sent), flushed.end()) << i;
    if (fs::file_size(sent) != before) ++grown;
  }
  EXPECT_LE(grown, 6) << "about 12 KB of versions";
  EXPECT_EQ(read_afresh(), 60u);
  // Written anew (its records on disk), then added to again: the same.
  context.sent_unconfirmed_changed = true;
  ASSERT_TRUE(save_sync_state(context));
  ASSERT_TRUE(remember_sent_version(context, "Klasör/dosya 0.txt", version(100), kRead));
  EXPECT_EQ(read_afresh(), 60u);
  EXPECT_EQ(parse_sent_versions(*fileio::read_file(sent), fileio::boot_id()).size(), 61u);
}

}  // namespace
}  // namespace kelpo::sync
