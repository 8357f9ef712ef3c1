/*
 * Checks how list_remote_objects gathers a paged listing into one result, and how the in-memory
 * store behaves when a request carries a condition or a transfer breaks. The listing tests run it
 * against stores set up to page, repeat a cursor, never end or fail, and compare the result with
 * the requests the store saw. ManyObjects makes its objects up as it is asked, so the object limit
 * can be reached without storing anything. The last two tests call the in-memory store directly,
 * since other tests rest on its answers.
 */
#include "sync/object_store.hpp"

#include <gtest/gtest.h>

#include "support/memory_object_store.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::sync {
namespace {
using test::MemoryObjectStore;

TEST(Listing, CollectsEveryPageInOrder) {
  MemoryObjectStore store;
  store.set_page_size(2);
  for (const char* key : {"P/a", "P/b", "P/c", "P/d", "P/e", "Q/x"}) store.put(key, key);
  auto all = list_remote_objects(store, "P/", {});
  ASSERT_TRUE(all);
  std::vector<std::string> keys;
  for (const auto& item : *all) keys.push_back(item.path);
  EXPECT_EQ(keys, (std::vector<std::string>{"P/a", "P/b", "P/c", "P/d", "P/e"}));
  EXPECT_EQ(all->front().etag, store.etag("P/a"));
  // Five keys at two a page take three requests: the first without a cursor, then one after "P/b"
  // and one after "P/d". "Q/x" lies outside the prefix and costs no further page.
  const auto cursors = store.cursors_sent();
  ASSERT_EQ(cursors.size(), 3u);
  EXPECT_FALSE(cursors[0]);
  EXPECT_EQ(cursors[1], "P/b");
  EXPECT_EQ(cursors[2], "P/d");
}

// A cursor that comes back unchanged would loop forever. The second page repeats the first one's
// cursor, so the listing stops there and succeeds with the two items it has, although the store
// holds four.
TEST(Listing, RepeatedCursorEndsTheListing) {
  MemoryObjectStore store;
  store.set_page_size(1);
  store.set_repeating_cursor(true);
  for (const char* key : {"a", "b", "c", "d"}) store.put(key, key);
  auto all = list_remote_objects(store, "", {});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(store.calls(MemoryObjectStore::Op::list), 2u);
}

TEST(Listing, GivesUpAfterTenThousandPages) {
  MemoryObjectStore store;
  store.set_endless_listing(true);
  auto all = list_remote_objects(store, "P/", {});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().kind(), SyncErrorKind::Unavailable);
  EXPECT_EQ(store.calls(MemoryObjectStore::Op::list), 10'000u);
}

// A store that lists `total` made-up objects, 500 a page (every page full, the last included).
class ManyObjects : public ObjectStore {
 public:
  explicit ManyObjects(std::size_t total) : m_total(total) {}
  SyncResult<ObjectPage> list_page(std::string_view, std::uint32_t limit, const std::optional<std::string>&,
                                   std::stop_token) override {
    ObjectPage page;
    for (std::uint32_t i = 0; i < limit && m_sent < m_total; ++i, ++m_sent)
      page.items.push_back(RemoteObject{"P/" + std::to_string(m_sent), "e"});
    // Worked out after the loop, so a full last page already says that nothing follows and no
    // empty page is requested.
    page.has_more = m_sent < m_total;
    // The running count differs on every page, so the rule on repeated cursors cannot end this
    // listing early.
    if (page.has_more) page.next = std::to_string(m_sent);
    ++pages;
    return page;
  }
  SyncResult<std::string> download_remote_object(std::string_view, const std::filesystem::path&, const ByteProgress&,
                                                 std::stop_token) override {
    return std::unexpected(SyncError(SyncErrorKind::NotFound));
  }
  SyncResult<std::string> upload_remote_object(std::string_view, const std::filesystem::path&,
                                               const std::optional<std::string>&, const ByteProgress&,
                                               std::stop_token) override {
    return std::unexpected(SyncError(SyncErrorKind::Rejected));
  }
  SyncResult<void> delete_remote_object(std::string_view, std::string_view, std::stop_token) override {
    return std::unexpected(SyncError(SyncErrorKind::Rejected));
  }
  std::size_t pages = 0;

 private:
  std::size_t m_total;
  // Carried from page to page in place of the cursor, which list_page ignores. An instance
  // therefore serves one listing only.
  std::size_t m_sent = 0;
};

// A listing ends at the objects it holds long before the page limit would, with a text that says
// why rather than that the service did not answer.
TEST(Listing, GivesUpPastTheMostObjectsAJobMayHold) {
  ManyObjects most(kMaxListedObjects);
  auto all = list_remote_objects(most, "P/", {});
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), kMaxListedObjects);

  ManyObjects more(kMaxListedObjects + 1);
  auto failed = list_remote_objects(more, "P/", {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), SyncErrorKind::Unavailable);
  // The kind is the same as for a listing that runs out of pages, so only the text tells the two
  // apart.
  EXPECT_EQ(sync_error_message(failed.error()),
            "Tolvu'daki iş klasöründe eşitlenebilecekten çok dosya var; eşitleme yapılamıyor.");
  // The full pages reach the limit exactly, which is still allowed; the one extra request brings
  // the object that exceeds it.
  EXPECT_EQ(more.pages, kMaxListedObjects / kListPageLimit + 1);
  EXPECT_LT(more.pages, kMaxListRequests);
}

// The caller gets the page's own error and never the items gathered before it, because a partial
// list would make the remaining objects look deleted.
TEST(Listing, AFailedPageFailsTheWholeListing) {
  MemoryObjectStore store;
  store.set_page_size(1);
  for (const char* key : {"a", "b", "c"}) store.put(key, key);
  store.fail(MemoryObjectStore::Op::list, "", SyncError(SyncErrorKind::Forbidden), 1);
  auto all = list_remote_objects(store, "", {});
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().kind(), SyncErrorKind::Forbidden);

  // A stop requested beforehand must also give an error, as an empty success would read as an
  // empty folder.
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(list_remote_objects(store, "", stop.get_token()));
}

// The in-memory store keeps the conditions the engine relies on.
TEST(MemoryStore, ConditionalRequests) {
  test::TempDir dir;
  MemoryObjectStore store;
  const auto file = dir.path() / "up.bin";
  test::write_text(file, "content");

  // Without an etag an upload may only create, so repeating it is refused. With one, it replaces
  // the object only while that etag is current.
  auto created = store.upload_remote_object("k", file, std::nullopt, {}, {});
  ASSERT_TRUE(created);
  auto again = store.upload_remote_object("k", file, std::nullopt, {}, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), SyncErrorKind::ChangedRemotely);
  auto stale = store.upload_remote_object("k", file, std::string("\"old\""), {}, {});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind(), SyncErrorKind::ChangedRemotely);
  auto replaced = store.upload_remote_object("k", file, *created, {}, {});
  ASSERT_TRUE(replaced);
  // The same file was uploaded twice, so the new etag marks the write and not the content.
  EXPECT_NE(*replaced, *created);

  // The replaced etag no longer permits deletion. Once the object is gone, even the right etag
  // gives NotFound instead of ChangedRemotely.
  EXPECT_EQ(store.delete_remote_object("k", *created, {}).error().kind(), SyncErrorKind::ChangedRemotely);
  EXPECT_TRUE(store.delete_remote_object("k", *replaced, {}));
  EXPECT_EQ(store.delete_remote_object("k", *replaced, {}).error().kind(), SyncErrorKind::NotFound);
}

TEST(MemoryStore, BrokenDownloadLeavesNoFile) {
  test::TempDir dir;
  MemoryObjectStore store;
  store.set_chunk_size(3);
  store.put("k", "0123456789");
  store.break_download_after("k", 7);
  std::vector<std::uint64_t> totals;
  const auto target = dir.path() / "1.part";
  auto result = store.download_remote_object("k", target, [&](std::uint64_t n) { totals.push_back(n); }, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), SyncErrorKind::Unavailable);
  // Progress reports running totals, not chunk sizes: two chunks of 3 bytes, then the third cut to
  // 1 by the break at 7.
  EXPECT_EQ(totals, (std::vector<std::uint64_t>{3, 6, 7}));
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace kelpo::sync
