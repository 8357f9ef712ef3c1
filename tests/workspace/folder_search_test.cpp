/*
 * Tests the search that decides which folder a job uses, given a root on disk, a folder index, a
 * query and sometimes a listing of remote keys. Each table row builds a fresh tree, adjusts a
 * common query, runs the search once and compares either the chosen entry with its flags and
 * notice, or the text of the refusal. The rows cover the index, the current names, earlier names
 * and other customers' folders. Further tests check refused names, that a search leaves the disk
 * unchanged, and how listed keys stand in for folders.
 */
#include "workspace/folder_search.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "ids.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOtherJob = "11111111-2222-3333-4444-555555555555";
// Index entries are recorded under this spelling, while the table test searches with other letter
// case and a closing backslash. The index rows pass only if both spellings lead to the same key.
constexpr const char* kLabel = "\\\\srv\\isler";

// A root with a "Müşteriler" tree and a folder index, as a share or the local cache has them.
struct Tree {
  // Must stay the first member: root and index are initialised from it, and members are
  // initialised in the order of declaration.
  test::TempDir dir;
  // Only a path at this point. The directory appears when folder() or mark() first creates
  // something below it, so some rows run without any root.
  fs::path root = dir.path() / "root";
  FolderIndex index{platform::DataFolder::at(dir.path())};

  fs::path folder(const std::string& c, const std::string& y, const std::string& o) {
    const auto p = root / "Müşteriler" / c / y / o;
    fs::create_directories(p);
    return p;
  }
  // Creates the folder as well as the marker, so a row needs no separate call to folder().
  void mark(const std::string& c, const std::string& y, const std::string& o, const char* job) {
    test::write_text(folder(c, y, o) / ".kelpo-job.json",
                     std::string("{\"tenantId\":\"") + kTenant + "\",\"orderId\":\"" + job +
                         "\",\"orderNumber\":\"x\",\"createdAt\":\"2026-01-01T00:00:00Z\"}");
  }
  // Records the entry without creating a folder, which lets a row have an index entry with nothing
  // on disk. The ASSERT needs a void function and leaves only this helper when it fails.
  void indexed(const std::string& c, const std::string& y, const std::string& o) {
    ASSERT_TRUE(record_job_folder(index, job_index_key(kLabel, kTenant, kJob), {c, y, o}).has_value());
  }
};

// The starting point for the tests that search: a test changes just the fields it is about, so a
// new value here shifts the expectations of many rows.
JobFolderQuery base_query() {
  JobFolderQuery q;
  q.order_year = 2024;
  q.tenant_id = kTenant;
  q.job_id = kJob;
  q.order_number = "SO-12";
  q.customer_code = "Acme";
  q.previous_customer_codes = {"Acme Eski", "...", "Acme"};  // unusable and repeated codes drop out
  // The order matters: a refusal that lists several candidates names SO-11 before SO-10.
  q.previous_order_numbers = {"SO-11", "SO-10"};
  // A fixed year keeps the results independent of the clock. It decides the folder when the order
  // has no year and nothing is found.
  q.current_year = 2026;
  return q;
}

struct Expected {
  JobFolderEntry entry;
  std::optional<std::string> notice;
  bool exists;
  // Not the opposite of exists: a trusted index entry whose folder is absent has both false,
  // because the job already has its place.
  bool is_new;
};

// One row per attempt of the search. Texts may name "{root}", the root folder.
struct Row {
  const char* name;
  std::function<void(Tree&)> setup;
  // Runs after the tree is built and receives the root, because a confirmation must name a path
  // that is known only at run time.
  std::function<void(JobFolderQuery&, const fs::path& root)> tweak;
  std::optional<std::int32_t> hint;
  // Lets an index entry count although its folder is not on disk. Without it the same entry is
  // passed over and the job gets a new 2024 folder.
  bool trust;
  // A string means the search must fail with exactly that text.
  std::variant<Expected, std::string> expected;
};

// The search restarts from the beginning after each replacement, so the root path must not itself
// contain the token. The 6 is the token's length.
std::string with_root(std::string text, const fs::path& root) {
  for (auto pos = text.find("{root}"); pos != std::string::npos; pos = text.find("{root}"))
    text.replace(pos, 6, root.string());
  return text;
}

// Rows append the entry with backslashes between its parts and a closing full stop, whatever
// separator the platform uses.
const std::string kOldNames = "İş klasörü eski kod/numarayla bulundu ve eski yerinde kullanılıyor: ";

TEST(ResolveJobFolder, EveryAttemptInOrder) {
  const auto none = [](Tree&) {};
  const auto same = [](JobFolderQuery&, const fs::path&) {};
  const Row rows[] = {
      {"index hit",
       [](Tree& t) {
         t.indexed("Acme", "2024", "SO-12");
         t.folder("Acme", "2024", "SO-12");
       },
       same, std::nullopt, false, Expected{{"Acme", "2024", "SO-12"}, std::nullopt, true, false}},
      {"index hit, customer code changed",
       [](Tree& t) {
         // Customer, year and number all differ from the query, yet the notice speaks only of the
         // customer code: that change takes precedence.
         t.indexed("Eski", "2023", "SO-9");
         t.folder("Eski", "2023", "SO-9");
       },
       same, std::nullopt, false,
       Expected{{"Eski", "2023", "SO-9"}, "Müşteri kodu değişti; klasör eski yerinde", true, false}},
      {"index hit, number changed",
       [](Tree& t) {
         t.indexed("Acme", "2024", "SO-9");
         t.folder("Acme", "2024", "SO-9");
       },
       same, std::nullopt, false,
       Expected{
           {"Acme", "2024", "SO-9"}, "İş klasörü eski yerinde kullanılıyor (yıl ya da iş no değişti).", true, false}},
      {"index hit, year changed",
       [](Tree& t) {
         t.indexed("Acme", "2023", "SO-12");
         t.folder("Acme", "2023", "SO-12");
       },
       same, std::nullopt, false,
       Expected{
           {"Acme", "2023", "SO-12"}, "İş klasörü eski yerinde kullanılıyor (yıl ya da iş no değişti).", true, false}},
      {"index of another job refused",
       [](Tree& t) {
         // A marker outranks the index. The search stops with a refusal and does not go on to
         // propose the 2024 folder.
         t.indexed("Acme", "2023", "SO-12");
         t.mark("Acme", "2023", "SO-12", kOtherJob);
       },
       same, std::nullopt, false,
       std::string("{root}/Müşteriler/Acme/2023/SO-12 klasörü başka bir siparişe ait görünüyor; dokunulmadı. Müşteri "
                   "kodunu ve iş numarasını Paltrex'ta kontrol edin.")},
      {"index entry without folder, not trusted", [](Tree& t) { t.indexed("Acme", "2023", "SO-12"); }, same,
       std::nullopt, false, Expected{{"Acme", "2024", "SO-12"}, std::nullopt, false, true}},
      {"index entry without folder, trusted", [](Tree& t) { t.indexed("Acme", "2023", "SO-12"); }, same, std::nullopt,
       true,
       Expected{
           {"Acme", "2023", "SO-12"}, "İş klasörü eski yerinde kullanılıyor (yıl ya da iş no değişti).", false, false}},
      {"order year folder", [](Tree& t) { t.folder("Acme", "2024", "SO-12"); }, same, std::nullopt, false,
       Expected{{"Acme", "2024", "SO-12"}, std::nullopt, true, false}},
      {"another year folder, with its notice", [](Tree& t) { t.folder("Acme", "2023", "SO-12"); }, same, std::nullopt,
       false,
       Expected{{"Acme", "2023", "SO-12"},
                "İş klasörü sipariş yılından farklı bir yıl klasöründe; eski yerinde kullanılıyor.",
                true,
                false}},
      {"several year folders refused",
       [](Tree& t) {
         // A folder in the order's own year does not settle the matter when another year has one
         // too. The message sorts the years, although 2024 is created first.
         t.folder("Acme", "2024", "SO-12");
         t.folder("Acme", "2023", "SO-12");
       },
       same, std::nullopt, false,
       std::string("SO-12 için birden çok yıl klasörü var (2023, 2024); hangisinin kullanılacağı belirsiz.")},
      {"the year seen in Tolvu", none, same, 2023, false,
       Expected{{"Acme", "2023", "SO-12"},
                "İş klasörü sipariş yılından farklı bir yıl klasöründe; eski yerinde kullanılıyor.",
                false,
                true}},
      {"no order year: this year", none, [](JobFolderQuery& q, const fs::path&) { q.order_year.reset(); }, std::nullopt,
       false, Expected{{"Acme", "2026", "SO-12"}, std::nullopt, false, true}},
      {"a year folder below 2000", [](Tree& t) { t.folder("Acme", "1999", "SO-12"); },
       [](JobFolderQuery& q, const fs::path&) { q.order_year.reset(); }, std::nullopt, false,
       std::string("İş yılı geçersiz.")},
      {"direct folder of another job refused", [](Tree& t) { t.mark("Acme", "2024", "SO-12", kOtherJob); }, same,
       std::nullopt, false,
       std::string("{root}/Müşteriler/Acme/2024/SO-12 klasörü başka bir siparişe ait görünüyor; dokunulmadı. Müşteri "
                   "kodunu ve iş numarasını Paltrex'ta kontrol edin.")},
      {"old customer code found", [](Tree& t) { t.folder("Acme Eski", "2022", "SO-12"); }, same, std::nullopt, false,
       Expected{{"Acme Eski", "2022", "SO-12"}, kOldNames + "Acme Eski\\2022\\SO-12.", true, false}},
      {"old order number found", [](Tree& t) { t.folder("Acme", "2023", "SO-11"); }, same, std::nullopt, false,
       Expected{{"Acme", "2023", "SO-11"}, kOldNames + "Acme\\2023\\SO-11.", true, false}},
      {"several unmarked candidates refused",
       [](Tree& t) {
         t.folder("Acme", "2023", "SO-10");
         t.folder("Acme", "2023", "SO-11");
       },
       same, std::nullopt, false,
       std::string("Bu iş için birden çok olası klasör bulundu ({root}/Müşteriler/Acme/2023/SO-11; "
                   "{root}/Müşteriler/Acme/2023/SO-10); hangisinin kullanılacağı belirsiz, dokunulmadı.")},
      {"this job's marker decides",
       [](Tree& t) {
         // The same two folders as in the row before, but a marker naming this job now resolves
         // the tie.
         t.folder("Acme", "2023", "SO-10");
         t.mark("Acme", "2023", "SO-11", kJob);
       },
       same, std::nullopt, false, Expected{{"Acme", "2023", "SO-11"}, kOldNames + "Acme\\2023\\SO-11.", true, false}},
      {"another job's candidate dropped", [](Tree& t) { t.mark("Acme", "2023", "SO-11", kOtherJob); }, same,
       std::nullopt, false, Expected{{"Acme", "2024", "SO-12"}, std::nullopt, false, true}},
      {"another customer's folder asks first", [](Tree& t) { t.folder("Beta", "2021", "SO-12"); }, same, std::nullopt,
       false, std::string("ONAY_GEREKLI:{root}/Müşteriler/Beta/2021/SO-12")},
      {"another customer's folder, confirmed", [](Tree& t) { t.folder("Beta", "2021", "SO-12"); },
       [](JobFolderQuery& q, const fs::path& root) {
         // The result still carries the spelling found on disk, "Beta" and "SO-12", not the one
         // typed here.
         std::string written = (root / "MÜŞTERILER" / "beta" / "2021" / "so-12").string() + "/";
         written = " " + written;  // blanks, letter case and a final slash do not matter
         q.confirm_folder = written;
       },
       std::nullopt, false, Expected{{"Beta", "2021", "SO-12"}, kOldNames + "Beta\\2021\\SO-12.", true, false}},
      {"a known customer decides before a marked other one",
       [](Tree& t) {
         // The marker in Beta names this very job, yet the unmarked folder under the current
         // customer wins, because other customers are considered later.
         t.folder("Acme", "2023", "SO-11");
         t.mark("Beta", "2021", "SO-12", kJob);
       },
       same, std::nullopt, false, Expected{{"Acme", "2023", "SO-11"}, kOldNames + "Acme\\2023\\SO-11.", true, false}},
      {"a linked customer folder is not searched",
       [](Tree& t) {
         // If the link were followed, 2021/SO-12 would turn up as another customer's folder and
         // the search would ask for confirmation, as it does for Beta.
         fs::create_directories(t.dir.path() / "elsewhere" / "2021" / "SO-12");
         fs::create_directories(t.root / "Müşteriler");
         fs::create_directory_symlink(t.dir.path() / "elsewhere", t.root / "Müşteriler" / "Link");
       },
       same, std::nullopt, false, Expected{{"Acme", "2024", "SO-12"}, std::nullopt, false, true}},
      {"nothing found", none, same, std::nullopt, false,
       Expected{{"Acme", "2024", "SO-12"}, std::nullopt, false, true}},
  };
  for (const auto& row : rows) {
    // A new tree for each row keeps folders and index entries of one row from reaching the next.
    Tree t;
    row.setup(t);
    auto q = base_query();
    row.tweak(q, t.root);
    const auto r = resolve_job_folder(t.root, t.index, "\\\\SRV\\Isler\\", q, row.hint, row.trust, nullptr);
    if (const auto* text = std::get_if<std::string>(&row.expected)) {
      // ASSERT, because the next line reads the error, which exists only in a failed result.
      ASSERT_FALSE(r.has_value()) << row.name;
      EXPECT_EQ(r.error().text, with_root(*text, t.root)) << row.name;
      continue;
    }
    const auto& e = std::get<Expected>(row.expected);
    ASSERT_TRUE(r.has_value()) << row.name << ": " << r.error().text;
    EXPECT_EQ(r->entry, e.entry) << row.name;
    EXPECT_EQ(r->folder, job_folder_path(t.root, e.entry)) << row.name;
    EXPECT_EQ(r->notice, e.notice) << row.name;
    EXPECT_EQ(r->exists, e.exists) << row.name;
    EXPECT_EQ(r->is_new, e.is_new) << row.name;
  }
}

TEST(ResolveJobFolder, RefusedNamesAndNothingChangedOnDisk) {
  Tree t;
  auto q = base_query();
  q.customer_code = "...";
  // An unusable current code is an error, whereas the same text among the previous codes is merely
  // skipped.
  EXPECT_EQ(resolve_job_folder(t.root, t.index, kLabel, q, std::nullopt, false, nullptr).error().text,
            "\"...\" klasör adı olarak kullanılamıyor.");
  q = base_query();
  q.order_number = " ";
  EXPECT_EQ(resolve_job_folder(t.root, t.index, kLabel, q, std::nullopt, false, nullptr).error().text,
            "\" \" klasör adı olarak kullanılamıyor.");
  EXPECT_TRUE(resolve_job_folder(t.root, t.index, kLabel, base_query(), std::nullopt, true, nullptr).has_value());
  // The successful search above only proposes a folder; creating it and recording it in the index
  // are left to the caller.
  EXPECT_FALSE(fs::exists(t.root));
  EXPECT_FALSE(fs::exists(t.index.file()));
}

TEST(ResolveJobFolder, TolvuEvidence) {
  Tree t;
  fs::create_directories(t.root / "Müşteriler");
  TolvuListing listing;
  // Only the first three keys can name a job folder: ".." is no customer name and "23" is no
  // four-digit year.
  listing.keys = {"Müşteriler/Acme/2023/SO-11/a.pdf", "Müşteriler/Acme/2022/SO-10/.kelpo-job.json",
                  "Müşteriler/Beta/2021/SO-12/b.pdf", "Müşteriler/../2021/SO-12/x", "Müşteriler/Acme/23/SO-10/x"};
  // Marker verdicts are looked up by folder path with a closing slash.
  listing.markers["Müşteriler/Acme/2022/SO-10/"] = MarkerState::other_job;
  auto r = resolve_job_folder(t.root, t.index, "tolvu", base_query(), std::nullopt, true, &listing);
  ASSERT_TRUE(r.has_value()) << r.error().text;
  EXPECT_EQ(r->entry, (JobFolderEntry{"Acme", "2023", "SO-11"}));  // SO-10's marker is another job's
  // The folder is known only from the listing; on disk there is nothing below the top folder.
  EXPECT_FALSE(r->exists);

  // With both Acme candidates now claimed by other jobs, the search moves on to Beta, which needs
  // confirmation.
  listing.markers["Müşteriler/Acme/2023/SO-11/"] = MarkerState::other_job;
  EXPECT_EQ(resolve_job_folder(t.root, t.index, "tolvu", base_query(), std::nullopt, true, &listing).error().text,
            "ONAY_GEREKLI:" + (t.root / "Müşteriler" / "Beta" / "2021" / "SO-12").string());

  // SO-11 now appears under 2020 and 2023. The refusal comes even though the 2023 folder is marked
  // as another job's, so that marker does not remove the ambiguity.
  listing.keys.push_back("Müşteriler/Acme/2020/SO-11/c.pdf");
  EXPECT_EQ(resolve_job_folder(t.root, t.index, "tolvu", base_query(), std::nullopt, true, &listing).error().text,
            "SO-11 için Tolvu'da birden çok yıl klasörü var; hangisinin kullanılacağı belirsiz.");
}

TEST(ResolveJobFolder, ListedYears) {
  EXPECT_EQ(listed_year("Müşteriler/Acme/2023/SO-1", "Acme", "SO-1"), 2023);
  EXPECT_EQ(listed_year("Müşteriler/Acme/2023/SO-1/a/b.pdf", "Acme", "SO-1"), 2023);
  // The year must be exactly four ASCII digits, and the other parts must match exactly, including
  // letter case. A key that ends at the year names no order.
  for (std::string_view key : {"Müşteriler/Acme/23/SO-1/a", "Müşteriler/Acme/20233/SO-1/a", "Müşteriler/Acme/2023",
                               "Müşteriler/Acme/2023/SO-2/a", "Musteriler/Acme/2023/SO-1/a",
                               "Müşteriler/acme/2023/SO-1", "Müşteriler/Acme/２０２３/SO-1/a"})
    EXPECT_EQ(listed_year(key, "Acme", "SO-1"), std::nullopt) << key;
}

}  // namespace
}  // namespace kelpo::workspace
