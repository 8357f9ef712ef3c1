// Fetching another order's files for viewing: what is fetched, where it may land, and what
// happens when the place fills up meanwhile or the store fails.

#include "workspace/archive_open.hpp"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/computer.hpp"
#include "support/memory_object_store.hpp"
#include "support/temp_dir.hpp"
#include "sync/fingerprint.hpp"
#include "workspace/archive_records.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// A store whose listing also names the extra keys, as a faulty or hostile service might.
class ListingWithExtras final : public sync::ObjectStore {
 public:
  // Holds the inner store by reference and takes over the key list, so the inner store has to
  // outlive this object.
  ListingWithExtras(test::MemoryObjectStore& inner, std::vector<std::string> extra)
      : m_inner(inner), m_extra(std::move(extra)) {}
  sync::SyncResult<sync::ObjectPage> list_page(std::string_view prefix, std::uint32_t limit,
                                               const std::optional<std::string>& after, std::stop_token stop) override {
    auto page = m_inner.list_page(prefix, limit, after, stop);
    // The extras go on the page asked for without a continuation key; added to later pages as
    // well, they would be listed more than once. A failed inner listing is passed on unchanged.
    if (page && !after)
      for (const auto& key : m_extra) page->items.push_back({key, "e-extra"});
    return page;
  }
  // The inner store is not asked here. The content is "from " plus the key, so a file's text shows
  // that it was written by this override and for which key.
  sync::SyncResult<std::string> download_remote_object(std::string_view key, const fs::path& destination,
                                                       const sync::ByteProgress& progress,
                                                       std::stop_token stop) override {
    // Whatever is asked for gets content, so only the program's own checks keep a key out.
    test::write_text(destination, "from " + std::string(key));
    (void)progress;
    (void)stop;
    return std::string("e-extra");
  }
  // Uploads and deletions are refused, so a fetch that tried to change the store would get an
  // error back instead of quietly succeeding.
  sync::SyncResult<std::string> upload_remote_object(std::string_view, const fs::path&,
                                                     const std::optional<std::string>&, const sync::ByteProgress&,
                                                     std::stop_token) override {
    return std::unexpected(sync::SyncError(sync::SyncErrorKind::Rejected));
  }
  sync::SyncResult<void> delete_remote_object(std::string_view, std::string_view, std::stop_token) override {
    return std::unexpected(sync::SyncError(sync::SyncErrorKind::Rejected));
  }

 private:
  test::MemoryObjectStore& m_inner;
  std::vector<std::string> m_extra;
};

// Sets up one order whose files live both in a memory store and below a temporary data folder. The
// paths build on one another in declaration order: dir is ready first, then cache, then job. The
// job path below cache and the key prefix spell the same four names, so a key's remainder after
// the prefix is also the file's path inside job.
class ArchiveFetch : public ::testing::Test, protected test::Computer {
 protected:
  fs::path cache = dir.path() / "data" / "cache" / "t-1";
  JobFolderEntry order{"Gül Ambalaj", "2025", "SP-0009"};
  fs::path job = cache / "Müşteriler" / "Gül Ambalaj" / "2025" / "SP-0009";
  std::string prefix = "Müşteriler/Gül Ambalaj/2025/SP-0009/";
  test::MemoryObjectStore store;
  std::mutex lock;
  // One progress call: files done so far, files in total, and the name reported. The defaulted
  // comparison lets a test compare the whole sequence at once.
  struct Step {
    std::uint64_t done, total;
    std::string file;
    friend bool operator==(const Step&, const Step&) = default;
  };
  std::vector<Step> steps;

  // Appends to steps without clearing it, so a test that fetches twice has to clear the list in
  // between.
  Result<std::uint64_t> fetch(sync::ObjectStore& from) {
    return fetch_archive_files(from, {user_platform, lock}, cache, order,
                               [this](std::uint64_t done, std::uint64_t total, std::string_view file) {
                                 // The name arrives as a view and is copied, because the steps are
                                 // looked at after the call that lent it has ended.
                                 steps.push_back({done, total, std::string(file)});
                               });
  }

  // Every file below the data folder with its content, by path relative to it.
  std::map<std::string, std::string> files_on_disk() {
    // Links are left out explicitly because is_regular_file() follows them. The iterator does not
    // descend into linked folders by default, so what lies behind a link never shows up in the
    // map.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir.path() / "data"))
      if (e.is_regular_file() && !e.is_symlink())
        out[fs::relative(e.path(), dir.path() / "data").generic_string()] = test::read_text(e.path());
    return out;
  }
};

// Four objects are in the store, but var.txt is already on disk, so the total is 3. Of these,
// a.pdf loses its place to a file written during its download, which leaves two files that are
// both fetched and recorded.
TEST_F(ArchiveFetch, MissingFilesArriveReadOnlyAndRecordedAndNothingIsWrittenOverAFile) {
  const std::string etag_b = store.put(prefix + "Alt/B.txt", "b");
  store.put(prefix + "a.pdf", "a");
  const std::string etag_c = store.put(prefix + "Ölçü", "c");
  store.put(prefix + "var.txt", "remote");
  test::write_text(job / "var.txt", "already here");
  // The user saves a file of the same name while its download runs.
  store.on_download([&](const std::string& key) {
    // Runs in the middle of the download, after the fetch has already found a.pdf missing. Only a
    // check at the moment the copy is put in place can still keep this file.
    if (key == prefix + "a.pdf") test::write_text(job / "a.pdf", "the user's");
  });

  auto fetched = fetch(store);
  ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
  // a.pdf counts although its copy was not used: B.txt, a.pdf and Ölçü make 3.
  EXPECT_EQ(*fetched, 3u);
  // Each file is announced before it is counted, so the first step has 0 done. A closing step with
  // an empty name reports 3 of 3.
  EXPECT_EQ(steps, (std::vector<Step>{{0, 3, "B.txt"}, {1, 3, "a.pdf"}, {2, 3, "Ölçü"}, {3, 3, ""}}));
  EXPECT_EQ(test::read_text(job / "a.pdf"), "the user's");
  // The file that got there first stays writable; the read-only mark is for fetched copies.
  EXPECT_EQ(platform::is_readonly(job / "a.pdf"), platform::FileResult<bool>(false));
  EXPECT_EQ(test::read_text(job / "var.txt"), "already here");
  EXPECT_EQ(test::read_text(job / "Alt" / "B.txt"), "b");
  EXPECT_EQ(platform::is_readonly(job / "Alt" / "B.txt"), platform::FileResult<bool>(true));
  EXPECT_EQ(platform::is_readonly(job / "Ölçü"), platform::FileResult<bool>(true));

  const auto b = sync::file_fingerprint(job / "Alt" / "B.txt");
  const auto c = sync::file_fingerprint(job / "Ölçü");
  ASSERT_TRUE(b && c);
  // Neither a.pdf nor var.txt has a record, since the content on disk is not what the store holds.
  // The size and time in a record are those of the file as it lies in the job folder.
  EXPECT_EQ(read_archive_records(*data.archive_readonly()),
            (std::vector<Downloaded>{{prefix + "Alt/B.txt", etag_b, b->size, b->mtime_ms},
                                     {prefix + "Ölçü", etag_c, c->size, c->mtime_ms}}));
  // No copy is left anywhere: the job folder holds exactly the files.
  EXPECT_TRUE(fs::is_empty(cache / "archive.tmp"));

  // Again: nothing left to fetch, no event, one record per key.
  steps.clear();
  // All four names now exist on disk, a.pdf and var.txt with other content than the store's, and
  // existing is enough to be skipped.
  EXPECT_EQ(fetch(store), Result<std::uint64_t>(0u));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(read_archive_records(*data.archive_readonly()).size(), 2u);
}

TEST_F(ArchiveFetch, KeysOutsideTheOrderOrAgainstTheNameRuleWriteNothing) {
  test::write_text(dir.path() / "outside" / "keep.txt", "keep");
  fs::create_directories(job);
  fs::create_directory_symlink(dir.path() / "outside", job / "link");
  store.put(prefix + "ok.txt", "ok");
  // Seven names that must be dropped, next to the one good object of the inner store. They are
  // dropped without failing the fetch.
  ListingWithExtras hostile(store, {
                                       "Müşteriler/Gül Ambalaj/2025/SP-0010/other.txt",  // another order
                                       prefix + "../../../../../../escape.txt",
                                       prefix + "Alt/",           // a folder entry
                                       prefix + "bad:name.txt",   // against the name rule
                                       prefix + "link/keep.txt",  // through a link
                                       prefix + "link/new.txt",   // through a link
                                       prefix,                    // the order's prefix itself
                                   });
  // Taken after the job folder and the link are made, so whatever differs later was written by the
  // fetch.
  const auto before = files_on_disk();

  auto fetched = fetch(hostile);
  ASSERT_TRUE(fetched.has_value()) << fetched.error().text;
  EXPECT_EQ(*fetched, 1u);
  auto expected = before;
  expected["cache/t-1/Müşteriler/Gül Ambalaj/2025/SP-0009/ok.txt"] = "from " + prefix + "ok.txt";
  // The record file is expected to exist; its content is taken as found and not judged here.
  expected["archive-readonly.json"] = test::read_text(*data.archive_readonly());
  // Six steps up from the job folder is the data folder itself, so an escape.txt written there
  // would appear in this comparison too.
  EXPECT_EQ(files_on_disk(), expected);
  EXPECT_EQ(test::read_text(dir.path() / "outside" / "keep.txt"), "keep");
  // keep.txt covers overwriting through the link, new.txt covers creating through it.
  EXPECT_FALSE(fs::exists(dir.path() / "outside" / "new.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
}

TEST_F(ArchiveFetch, StoreFailuresEndTheFetchWithTheirTexts) {
  store.put(prefix + "a.txt", "a");
  store.put(prefix + "b.txt", "b");

  store.fail(test::MemoryObjectStore::Op::list, "", sync::SyncError(sync::SyncErrorKind::Unavailable));
  EXPECT_EQ(fetch(store).error().text, "Tolvu'dan dosya listesi alınamadı.");

  // The listing works again here, so the failure set above applied to a single call. a.txt comes
  // before b.txt and is complete when this one strikes.
  store.fail(test::MemoryObjectStore::Op::download, prefix + "b.txt",
             sync::SyncError(sync::SyncErrorKind::Unavailable));
  EXPECT_EQ(fetch(store).error().text, prefix + "b.txt indirilemedi.");
  // What came before stays, recorded; no copy is left behind.
  EXPECT_EQ(test::read_text(job / "a.txt"), "a");
  // The record of a.txt is there although the fetch failed, so records are not held back until the
  // whole order has arrived.
  EXPECT_EQ(read_archive_records(*data.archive_readonly()).size(), 1u);
  EXPECT_FALSE(fs::exists(job / "b.txt"));
  EXPECT_TRUE(fs::is_empty(cache / "archive.tmp"));
}

}  // namespace
}  // namespace kelpo::workspace
