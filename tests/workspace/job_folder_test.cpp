/*
 * Covers the way from an order to its working folder: the paths of a job's own files, the choice
 * of the customer, year and order folder, the making of that folder, and the check of a network
 * root. Resolving yields a location, creating turns a location into a folder on disk and records
 * it in the index, and a later resolve takes the recorded entry before it asks Tolvu. Temporary
 * folders hold the local side. The store is in memory; its planned failures and call counts show
 * which evidence was used.
 */
#include "workspace/job_folder.hpp"

#include <gtest/gtest.h>

#include "ids.hpp"
#include "places/share_root.hpp"
#include "support/memory_credentials.hpp"
#include "support/memory_object_store.hpp"
#include "support/temp_dir.hpp"
#include "workspace/job_files.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// The order year is 2024 and the current year 2026, so a result under 2020, 2021 or 2023 must come
// from evidence and not from a default. SO-11 is a former number of the same order, which makes
// folders of that name candidates too.
JobFolderQuery query() {
  JobFolderQuery q;
  q.order_year = 2024;
  q.tenant_id = kTenant;
  q.job_id = kJob;
  q.order_number = "SO-12";
  q.customer_code = "Acme";
  q.previous_order_numbers = {"SO-11"};
  q.current_year = 2026;
  return q;
}

// Wraps an entry with the same remaining values each time, so the creation tests differ only in
// the entry, the root and the permission to make the customers folder.
FolderLocation location(JobFolderEntry e) { return FolderLocation{std::move(e), {}, std::nullopt, false, true}; }

// The names are kept on disk from one run to the next: a renamed state file is a job that lost
// its records.
TEST(JobFiles, NamedByTheJobBesideTheCompanysFolders) {
  const std::string job(kJob);
  const JobFiles files("/c/t", kJob);
  const struct {
    fs::path path;
    fs::path expected;
  } cases[] = {
      {files.state(), "/c/t/" + job + ".v2.state.json"},
      {files.state_journal(), "/c/t/" + job + ".v2.state.journal"},
      {files.state_temp(), "/c/t/" + job + ".v2.state.tmp"},
      {files.sent_versions(), "/c/t/" + job + ".v2.state.sent"},
      {files.temp_folder(), "/c/t/" + job + ".tmp"},
      {files.marker_temp(), "/c/t/" + job + ".marker.tmp"},
      {files.folder({"Acme", "2024", "SO-12"}).value(), "/c/t/Müşteriler/Acme/2024/SO-12"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected);
  // A part that would climb out of the company's folder gives no path at all, not a cleaned one.
  EXPECT_EQ(files.folder({"..", "2024", "SO-12"}), std::nullopt);

  // job_files puts "cache" and the tenant id between the data folder and the file names; JobFiles
  // itself is given the company's folder directly.
  EXPECT_EQ(job_files(platform::DataFolder::at("/d"), kTenant, kJob).value().state(),
            fs::path("/d/cache") / kTenant / (job + ".v2.state.json"));
  EXPECT_EQ(job_files(platform::DataFolder::none(), kTenant, kJob).error().text, "Yerel önbellek konumu bulunamadı.");
}

// The root is only a path here and is not created, so a test can see whether creation made it. The
// index file lies outside the root, in the temporary folder itself.
struct CreateFixture : ::testing::Test {
  test::TempDir dir;
  fs::path root = dir.path() / "cache" / kTenant;
  FolderIndex index{platform::DataFolder::at(dir.path())};
  fs::path job = root / "Müşteriler" / "Acme" / "2024" / "SO-12";
};

// The first call starts from nothing, so it also has to make the root and the customers folder;
// the last argument, true, allows that.
TEST_F(CreateFixture, MakesTheFolderWithItsSubfoldersAndRecordsIt) {
  auto made = create_job_folder(root, index, "tolvu", query(), location({"Acme", "2024", "SO-12"}), true);
  ASSERT_TRUE(made.has_value()) << made.error().text;
  EXPECT_EQ(*made, job);
  for (auto name : kWorkingSubfolders) EXPECT_TRUE(fs::is_directory(job / name)) << name;
  // Recorded under "tolvu" and looked up as "TOLVU": letter case in the storage name makes no
  // difference to the key.
  EXPECT_EQ(lookup_job_folder(index, "TOLVU", kTenant, kJob), (JobFolderEntry{"Acme", "2024", "SO-12"}));

  // Again: the folder is reused, only missing subfolders come back, whatever else is there stays.
  fs::remove(job / "06 - Teslim");
  write_text(job / "01 - Gelen Dosyalar" / "a.pdf", "a");
  fs::remove_all(job / "99 - Eski Versiyonlar");
  write_text(job / "99 - Eski Versiyonlar", "a file of the user");
  ASSERT_TRUE(create_job_folder(root, index, "tolvu", query(), location({"Acme", "2024", "SO-12"}), true));
  EXPECT_TRUE(fs::is_directory(job / "06 - Teslim"));
  EXPECT_EQ(read_text(job / "01 - Gelen Dosyalar" / "a.pdf"), "a");
  // The user's file holds the name of a working subfolder. Creation still succeeds, and the file
  // is not replaced by a folder.
  EXPECT_EQ(read_text(job / "99 - Eski Versiyonlar"), "a file of the user");
}

// Each refusal must leave nothing behind: no folder beyond a link, no root on a share and no index
// entry for a folder that was not made.
TEST_F(CreateFixture, Refusals) {
  // On a share the customers folder is never made.
  auto r = create_job_folder(root, index, "\\\\srv\\a", query(), location({"Acme", "2024", "SO-12"}), false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, (root / "Müşteriler").string() + " klasörü bulunamadı. Ağ kök yolunu kontrol edin.");
  // With false as the last argument the missing customers folder ends the call before anything is
  // created, even the root.
  EXPECT_FALSE(fs::exists(root));

  // The job folder's place holds a file.
  write_text(job, "x");
  r = create_job_folder(root, index, "tolvu", query(), location({"Acme", "2024", "SO-12"}), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, job.string() + " bir klasör değil.");
  // Neither refusal so far has written the index, or its file would exist.
  EXPECT_FALSE(fs::exists(index.file()));

  // A link on the way leads nowhere outside the root.
  fs::create_directories(dir.path() / "outside");
  // "Müşteriler" exists by now because write_text made the folders above the job file.
  fs::create_directory_symlink(dir.path() / "outside", root / "Müşteriler" / "Link");
  r = create_job_folder(root, index, "tolvu", query(), location({"Link", "2024", "SO-12"}), true);
  ASSERT_FALSE(r.has_value());
  // The cause in the system's words, in Turkish like the rest of the sentence.
  EXPECT_EQ(r.error().text, "İş klasörü oluşturulamadı: Yolun bir parçası klasör değil.");
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
  // "Acme" is a real folder, so this time only the year is a link. Checking the customer level
  // alone would let the job folder be made outside the root.
  fs::create_directory_symlink(dir.path() / "outside", root / "Müşteriler" / "Acme" / "2025");
  r = create_job_folder(root, index, "tolvu", query(), location({"Acme", "2025", "SO-12"}), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));

  // A local customers folder that is a link is not used either.
  test::TempDir other;
  // The root has to be there first, since the link for the customers folder is placed in it.
  fs::create_directories(other.path() / "root");
  fs::create_directory_symlink(dir.path() / "outside", other.path() / "root" / "Müşteriler");
  r = create_job_folder(other.path() / "root", index, "tolvu", query(), location({"Acme", "2024", "SO-12"}), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "Yerel iş klasörü hazırlanamadı.");
  EXPECT_TRUE(fs::is_empty(dir.path() / "outside"));
}

// The index could not be read, so writing it now would lose every entry it holds. The call reports
// an error instead.
TEST_F(CreateFixture, AnUnreadableIndexKeepsItsEntriesAndTheFolderStays) {
  fs::create_symlink("/proc/self/mem", index.file());  // opens, but every read fails
  auto r = create_job_folder(root, index, "tolvu", query(), location({"Acme", "2024", "SO-12"}), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "İş klasörü eşlemesi kaydedilemedi.");
  EXPECT_TRUE(fs::is_symlink(index.file()));
  // The folder is made before the index is written and is not taken back on failure. A repeated
  // call can reuse it, as the first creation test shows.
  EXPECT_TRUE(fs::is_directory(job / "01 - Gelen Dosyalar"));
}

// Builds a marker for the given job in the company of the tests. Its order number is "x", unlike
// any folder name here, so the ids have to decide whose marker it is.
std::string marker_of(const char* job) {
  return std::string("{\"tenantId\":\"") + kTenant + "\",\"orderId\":\"" + job +
         "\",\"orderNumber\":\"x\",\"createdAt\":\"2026-01-01T00:00:00Z\"}";
}

// Starts with an empty store, no index entries and no folders under the root; each test adds just
// the evidence it is about.
struct TolvuFixture : ::testing::Test {
  test::TempDir dir;
  fs::path root = dir.path() / "cache" / kTenant;
  FolderIndex index{platform::DataFolder::at(dir.path())};
  test::MemoryObjectStore store;
};

// The query asks for 2024, but Tolvu holds the order under 2023. A single year found there wins
// over the order's year and comes with a notice. With a second year there is no way to choose, so
// the result is an error.
TEST_F(TolvuFixture, OneYearInTolvuIsHandedOn) {
  store.put("Müşteriler/Acme/2023/SO-12/a.pdf", "a");
  store.put("Müşteriler/Acme/23/SO-12/b.pdf", "b");     // two digits: no year
  store.put("Müşteriler/Acme/02023/SO-12/b.pdf", "b");  // five characters: no year
  auto r = resolve_tolvu_year_folder(store, root, index, query());
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->entry, (JobFolderEntry{"Acme", "2023", "SO-12"}));
  EXPECT_EQ(r->notice, "İş klasörü sipariş yılından farklı bir yıl klasöründe; eski yerinde kullanılıyor.");
  EXPECT_TRUE(r->is_new);

  store.put("Müşteriler/Acme/2022/SO-12/c.pdf", "c");
  EXPECT_EQ(resolve_tolvu_year_folder(store, root, index, query()).error().text,
            "SO-12 için Tolvu'da birden çok yıl klasörü var; hangisinin kullanılacağı belirsiz.");
}

// The recorded year 2021 is neither the order's nor the current one, so it can only come from the
// index.
TEST_F(TolvuFixture, TheIndexOrALocalFolderNeedsNoTolvu) {
  ASSERT_TRUE(record_job_folder(index, job_index_key("tolvu", kTenant, kJob), {"Acme", "2021", "SO-12"}));
  auto r = resolve_tolvu_year_folder(store, root, index, query());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->entry.year, "2021");
  // The entry is used even though no such folder is on disk.
  EXPECT_FALSE(r->exists);
  // Zero listings: the index alone settled the question.
  EXPECT_EQ(store.calls(test::MemoryObjectStore::Op::list), 0u);
}

// The folder under Acme fits the customer and a former number, but its marker names another job,
// which rules it out. The one under Beta belongs to another customer, yet carries this job's
// marker, and that outweighs the different code.
TEST_F(TolvuFixture, RemoteMarkersDecideBetweenCandidates) {
  store.put("Müşteriler/Acme/2023/SO-11/a.pdf", "a");
  store.put("Müşteriler/Acme/2023/SO-11/.kelpo-job.json", marker_of("11111111-2222-3333-4444-555555555555"));
  store.put("Müşteriler/Beta/2020/SO-12/.kelpo-job.json", marker_of(kJob));
  auto r = resolve_tolvu_year_folder(store, root, index, query());
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->entry, (JobFolderEntry{"Beta", "2020", "SO-12"}));  // this job's marker, no confirmation needed
  EXPECT_EQ(r->notice, "İş klasörü eski kod/numarayla bulundu ve eski yerinde kullanılıyor: Beta\\2020\\SO-12.");
  EXPECT_FALSE(r->exists);
  // A marker is fetched through this temporary file, which must not remain.
  EXPECT_FALSE(fs::exists(root / (std::string(kJob) + ".marker.tmp")));

  // A marker that cannot be fetched is no evidence: the folder under another customer then
  // needs the user's word.
  store.fail(test::MemoryObjectStore::Op::download, "Müşteriler/Beta/2020/SO-12/.kelpo-job.json",
             sync::SyncError(sync::SyncErrorKind::Unavailable));
  // The answer is an error made of a prefix and the full local path, so the folder to be confirmed
  // can be read from it.
  EXPECT_EQ(resolve_tolvu_year_folder(store, root, index, query()).error().text,
            "ONAY_GEREKLI:" + (root / "Müşteriler" / "Beta" / "2020" / "SO-12").string());
}

// Resolving goes on without Tolvu's listings and falls back to the order's own year, 2024,
// although the store has a folder under 2023.
TEST_F(TolvuFixture, AFailedListingOnlyTakesEvidenceAway) {
  store.put("Müşteriler/Acme/2023/SO-12/a.pdf", "a");
  // The last argument plans two failures, one for each of the two listings counted below.
  store.fail(test::MemoryObjectStore::Op::list, "", sync::SyncError(sync::SyncErrorKind::Unavailable), 2);
  auto r = resolve_tolvu_year_folder(store, root, index, query());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->entry, (JobFolderEntry{"Acme", "2024", "SO-12"}));
  EXPECT_TRUE(r->is_new);
  EXPECT_EQ(store.calls(test::MemoryObjectStore::Op::list), 2u);
}

TEST_F(TolvuFixture, TheYearComesFromTheCustomersOwnFolderFirst) {
  // The customer's own listing gives the year even when the listing of every customer fails.
  store.put("Müşteriler/Acme/2023/SO-12/a.pdf", "a");
  // "Acme2" begins with "Acme", so the customer's listing has to stop at the slash. If this folder
  // counted, 2022 and 2023 would both be found and the call would fail as ambiguous.
  store.put("Müşteriler/Acme2/2022/SO-12/b.pdf", "b");  // another customer's folder: no year
  store.fail(test::MemoryObjectStore::Op::list, "Müşteriler/", sync::SyncError(sync::SyncErrorKind::Unavailable));
  auto r = resolve_tolvu_year_folder(store, root, index, query());
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->entry, (JobFolderEntry{"Acme", "2023", "SO-12"}));
  EXPECT_TRUE(r->is_new);
  // One listing for the customer, which works, and one for all customers, which fails.
  EXPECT_EQ(store.calls(test::MemoryObjectStore::Op::list), 2u);

  // A local folder under that year is found without the listing of every customer.
  fs::create_directories(root / "Müşteriler" / "Acme" / "2023" / "SO-12");
  r = resolve_tolvu_year_folder(store, root, index, query());
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->entry, (JobFolderEntry{"Acme", "2023", "SO-12"}));
  EXPECT_TRUE(r->exists);
  // The count goes from 2 to 3, so this call listed only the customer's folder.
  EXPECT_EQ(store.calls(test::MemoryObjectStore::Op::list), 3u);
}

// The root is brought into its usual form, and a password is looked up by server and user.
TEST(NetworkSettings, CheckedRootAndStoredPassword) {
  test::MemoryCredentialStore creds;
  const std::string_view root = "\\\\Sunucu\\isler\\";
  EXPECT_EQ(network_settings_check(creds, root, "ali").error().text,
            "Ağ klasörü şifresi kayıtlı değil. Ayarlar'dan girin.");
  // Stored under the server as typed another time: letter case does not matter.
  ASSERT_TRUE(places::store_network_password(creds, "SUNUCU", "ali", Secret("pw")).has_value());
  auto a = network_settings_check(creds, root, "ali");
  ASSERT_TRUE(a.has_value());
  // The trailing backslash is dropped, but the server keeps the letter case in which it was typed.
  EXPECT_EQ(a->root.root, "\\\\Sunucu\\isler");
  EXPECT_EQ(a->root.server, "Sunucu");
  EXPECT_EQ(a->user, "ali");
  EXPECT_EQ(a->password->reveal(), "pw");

  // No user name needs no password.
  EXPECT_FALSE(network_settings_check(creds, "\\\\other\\x", "")->password.has_value());
  EXPECT_EQ(network_settings_check(creds, "srv\\x", "").error().text,
            "Ağ kök yolu \\\\sunucu\\paylaşım biçiminde olmalı (ör. \\\\dosya-sunucu\\isler).");
  creds.fail_all(true);
  // An unreadable keychain is an error even without a user name, where a missing password would
  // have been fine.
  EXPECT_EQ(network_settings_check(creds, "\\\\other\\x", "").error().text, "Masaüstü anahtarlığı okunamadı.");
}

}  // namespace
}  // namespace kelpo::workspace
