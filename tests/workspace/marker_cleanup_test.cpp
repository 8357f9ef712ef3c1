/*
 * Deletes a company's marker files from the object store and then from the local cache. The store
 * comes first, and the prefixes it reports as failed decide which local markers must stay, so that
 * both sides keep agreeing about an order. A listing that fails stops the whole run, local part
 * and log line included. A memory store with planned failures plays the refusing or unreachable
 * side.
 */
#include "workspace/marker_cleanup.hpp"

#include <gtest/gtest.h>

#include "support/memory_object_store.hpp"
#include "support/temp_dir.hpp"
#include "workspace/folder_index.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;
using Op = test::MemoryObjectStore::Op;

// Decides by the marker's content alone, so a marker has to be downloaded before it can be judged.
bool ours(std::string_view bytes) { return bytes == "ours"; }

// A key qualifies with exactly five parts: Müşteriler, customer, year, order and the marker's name
// in its exact letter case. Of the seven keys four qualify, and only one of these can be deleted.
TEST(StoreMarkers, OnlyThisCompanysMarkersDirectlyInOrderFoldersAreDeleted) {
  test::TempDir dir;
  test::MemoryObjectStore store;
  const std::string ok = "Müşteriler/Anadolu/2026/S-1/.kelpo-job.json";
  const std::string other_company = "Müşteriler/Anadolu/2026/S-2/.kelpo-job.json";
  const std::string refused = "Müşteriler/Anadolu/2025/S-3/.kelpo-job.json";
  const std::string unreadable = "Müşteriler/Anadolu/2025/S-4/.kelpo-job.json";
  const std::string too_deep = "Müşteriler/Anadolu/2026/S-1/alt/.kelpo-job.json";
  const std::string year_level = "Müşteriler/Anadolu/2026/.kelpo-job.json";
  const std::string other_name = "Müşteriler/Anadolu/2026/S-1/.Kelpo-job.json";
  // Even the misplaced and misnamed keys contain "ours", so only their position or name can save
  // them.
  for (const auto& key : {ok, refused, too_deep, year_level, other_name, unreadable}) store.put(key, "ours");
  store.put(other_company, "theirs");
  store.fail(Op::remove, refused, sync::SyncError(sync::SyncErrorKind::ChangedRemotely));
  store.fail(Op::download, unreadable, sync::SyncError(sync::SyncErrorKind::Unavailable));

  const auto cleaned = clean_store_markers(store, dir.path(), ours);
  EXPECT_TRUE(cleaned.listed);
  EXPECT_EQ(cleaned.deleted, 1);
  // Only the refused deletion counts as failed. The marker that could not be downloaded is in
  // neither count, because nobody knows whose it is.
  EXPECT_EQ(cleaned.failed, 1);
  // The prefix is the order's folder with its closing slash, the form the local clean-up needs to
  // skip the same order.
  EXPECT_EQ(cleaned.failed_prefixes, (std::set<std::string, std::less<>>{"Müşteriler/Anadolu/2025/S-3/"}));
  EXPECT_EQ(store.calls(Op::download), 4u);  // only the five-part keys with the marker's name
  auto keys = store.keys();
  // Both lists are sorted so that the comparison does not depend on the order of the keys.
  std::sort(keys.begin(), keys.end());
  auto expected = std::vector<std::string>{other_company, refused, unreadable, too_deep, year_level, other_name};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
  EXPECT_FALSE(fs::exists(dir.path() / "cleanup.tmp"));
}

// listed tells this case apart from a store that simply has no markers, where both counts would be
// zero as well.
TEST(StoreMarkers, AFailedListingDoesNothing) {
  test::TempDir dir;
  test::MemoryObjectStore store;
  store.put("Müşteriler/Anadolu/2026/S-1/.kelpo-job.json", "ours");
  store.fail(Op::list, "", sync::SyncError(sync::SyncErrorKind::Unavailable));
  const auto cleaned = clean_store_markers(store, dir.path(), ours);
  EXPECT_FALSE(cleaned.listed);
  EXPECT_EQ(cleaned.deleted + cleaned.failed, 0);
  EXPECT_EQ(store.calls(Op::download), 0u);
  EXPECT_EQ(store.keys().size(), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "cleanup.tmp"));
}

// Two orders begin alike, each with an index entry, a local marker and one in the store. S-1 loses
// both markers; S-2 keeps both.
TEST(TolvuMarkers, LocalMarkersGoWhereTheStoresWentAndTheRunIsLogged) {
  test::TempDir dir;
  const auto data = platform::DataFolder::at(dir.path() / "data");
  const std::string tenant = "7d0e6b1c-2f3a-4b5c-8d9e-0a1b2c3d4e5f";
  const auto cache = dir.path() / "data" / "cache" / tenant;
  const auto index = job_folder_index(data).value();
  const std::string marker = "{\"tenantId\":\"" + tenant +
                             "\",\"orderId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"orderNumber\":\"S-1\","
                             "\"createdAt\":\"2026-03-01T10:00:00Z\"}";
  test::MemoryObjectStore store;
  for (const char* order : {"S-1", "S-2"}) {
    const JobFolderEntry entry{"Anadolu", "2026", order};
    // The job ids here, such as "j-S-1", differ from the orderId in the marker, and S-1 is still
    // cleaned: the company decides, not the job.
    ASSERT_TRUE(record_job_folder(index, job_index_key("tolvu", tenant, std::string("j-") + order), entry).has_value());
    test::write_text(cache / "Müşteriler" / "Anadolu" / "2026" / order / ".kelpo-job.json", marker);
    store.put(job_prefix(entry) + ".kelpo-job.json", marker);
  }
  // The store keeps S-2's marker (it changed meanwhile): S-2's local marker stays too.
  store.fail(Op::remove, "Müşteriler/Anadolu/2026/S-2/.kelpo-job.json",
             sync::SyncError(sync::SyncErrorKind::ChangedRemotely));

  clean_tolvu_markers(store, data, cache, index, tenant);
  EXPECT_FALSE(fs::exists(cache / "Müşteriler" / "Anadolu" / "2026" / "S-1" / ".kelpo-job.json"));
  EXPECT_TRUE(fs::exists(cache / "Müşteriler" / "Anadolu" / "2026" / "S-2" / ".kelpo-job.json"));
  EXPECT_EQ(store.keys(), std::vector<std::string>{"Müşteriler/Anadolu/2026/S-2/.kelpo-job.json"});
  const std::string log = test::read_text(*data.diagnostics_log());
  // Of the two local markers one is deleted and none failed: S-2 was skipped on purpose, which is
  // not counted as a failure.
  EXPECT_NE(log.find(" marker clean-up (tolvu): deleted=1 failed=1; cache: deleted=1 failed=0\n"), std::string::npos)
      << log;

  // Without a listing nothing local is touched and nothing is logged.
  store.fail(Op::list, "", sync::SyncError(sync::SyncErrorKind::Unavailable));
  clean_tolvu_markers(store, data, cache, index, tenant);
  EXPECT_TRUE(fs::exists(cache / "Müşteriler" / "Anadolu" / "2026" / "S-2" / ".kelpo-job.json"));
  EXPECT_EQ(test::read_text(*data.diagnostics_log()), log);
}

}  // namespace
}  // namespace kelpo::workspace
