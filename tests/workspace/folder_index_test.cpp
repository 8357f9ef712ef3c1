/*
 * Checks the index that remembers which folder each job uses, and the clean-up that relies on it.
 * A key joins place, company and job with "|", and its value holds customer, year and order. The
 * tests follow an entry through its life: read from the file, normalised or refused, looked up,
 * recorded next to others, and joined into a path from names that passed the checks. Much of the
 * care goes to files that are damaged or unreadable, since one index serves many jobs. The last
 * part deletes job markers from the folders the index names and expects the index itself to stay
 * as it was.
 */
#include "workspace/folder_index.hpp"

#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

#include "ids.hpp"
#include "support/temp_dir.hpp"
#include "workspace/folder_names.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// The index of the data folder that `file`, a "job-folders.json", lies in.
FolderIndex index_at(const fs::path& file) { return FolderIndex(platform::DataFolder::at(file.parent_path())); }

// The array form lists customer, year and order in that order. Repetition is treated differently
// by level: a key written twice takes the later entry, but a member written twice inside an entry
// refuses the whole file.
TEST(FolderIndex, ReadsObjectAndArrayEntriesAndRefusesTheWholeFileOnAnyFault) {
  test::TempDir dir;
  const auto index = dir.path() / "job-folders.json";
  const struct {
    const char* name;
    std::string text;
    JobFolderMap expected;
  } cases[] = {
      {"both forms, other members skipped",
       R"({"b|t|j":{"order":"O","customer":"C","year":"2024","note":1},"a|t|j":["C2","2023","O2"]})",
       {{"a|t|j", {"C2", "2023", "O2"}}, {"b|t|j", {"C", "2024", "O"}}}},
      {"a key written twice: the later entry",
       R"({"a":{"customer":"C","year":"2023","order":"O"},"b":{"customer":"B","year":"2024","order":"P"},)"
       R"("a":{"customer":"D","year":"2024","order":"Q"}})",
       {{"a", {"D", "2024", "Q"}}, {"b", {"B", "2024", "P"}}}},
      {"empty", "{}", {}},
      {"missing member", R"({"a":{"customer":"C","year":"2024"}})", {}},
      {"repeated member", R"({"a":{"customer":"C","customer":"D","year":"2024","order":"O"}})", {}},
      {"number", R"({"a":{"customer":"C","year":2024,"order":"O"}})", {}},
      {"array of two", R"({"a":["C","2024"]})", {}},
      {"not an object", R"([])", {}},
      {"text after the value",
       R"({})"
       "x",
       {}},
  };
  for (const auto& c : cases) {
    write_text(index, c.text);
    // A refused file compares equal to an empty map, the same as "{}".
    EXPECT_EQ(read_job_folders(index), c.expected) << c.name;
  }
  // A missing index is not an error; it reads as no entries.
  EXPECT_EQ(read_job_folders(dir.path() / "none.json"), JobFolderMap{});
}

// An entry is either returned in its normal form or refused. The year is parsed as a number, so
// "+2024" and "02024" both become "2024", but a leading space is refused, unlike the spaces around
// a customer, which are trimmed. 1999 and 3000 lie outside the accepted years, and 99999999999
// does not fit in 32 bits. Names made of dots alone are refused.
TEST(FolderIndex, UsableEntries) {
  const struct {
    JobFolderEntry in;
    std::optional<JobFolderEntry> out;
  } cases[] = {
      {{"Acme", "2024", "SO-1"}, JobFolderEntry{"Acme", "2024", "SO-1"}},
      {{"Acme", "+2024", "SO-1"}, JobFolderEntry{"Acme", "2024", "SO-1"}},
      {{"Acme", "02024", "SO-1"}, JobFolderEntry{"Acme", "2024", "SO-1"}},
      {{" Acme ", "2024", "SO-1"}, JobFolderEntry{"Acme", "2024", "SO-1"}},  // rewritten as sanitised
      {{"Acme", "1999", "SO-1"}, std::nullopt},
      {{"Acme", "3000", "SO-1"}, std::nullopt},
      {{"Acme", "abc", "SO-1"}, std::nullopt},
      {{"Acme", " 2024", "SO-1"}, std::nullopt},
      {{"Acme", "99999999999", "SO-1"}, std::nullopt},
      {{"...", "2024", "SO-1"}, std::nullopt},
      {{"Acme", "2024", ".."}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_entry(c.in), c.out) << c.in.customer << "|" << c.in.year;
}

// The place given by the caller is brought to the form used in keys, but the keys in the file are
// taken as written.
TEST(FolderIndex, LookupIsByTheLowerCaseKeyOnly) {
  test::TempDir dir;
  const auto index = dir.path() / "job-folders.json";
  // The raw strings hold JSON escapes, so the first key reads \\srv\isler followed by the company
  // and the job.
  write_text(index, std::string(R"({"\\\\srv\\isler|)") + kTenant + "|" + kJob +
                        R"(":{"customer":"Acme","year":"+2024","order":"SO-1"},"TOLVU|)" + kTenant + "|" + kJob +
                        R"(":{"customer":"X","year":"2024","order":"Y"}})");
  // The capitals are lowered and the trailing backslashes dropped, which gives \\srv\isler. The
  // stored year "+2024" comes back as "2024", so a lookup returns the entry in its normal form.
  EXPECT_EQ(lookup_job_folder(index_at(index), "\\\\SRV\\Isler\\\\", kTenant, kJob),
            (JobFolderEntry{"Acme", "2024", "SO-1"}));
  // A key written in capitals in the file never matches.
  EXPECT_EQ(lookup_job_folder(index_at(index), "tolvu", kTenant, kJob), std::nullopt);
  // The place and the job match here, but the company does not, and all three parts have to.
  EXPECT_EQ(lookup_job_folder(index_at(index), "\\\\srv\\isler", "other", kJob), std::nullopt);
}

// Records b, a and b again. The file ends up with two entries, b with its second value.
TEST(FolderIndex, RecordingReplacesOneEntryAndKeepsTheOthers) {
  test::TempDir dir;
  const auto index = dir.path() / "data" / "job-folders.json";
  // The folder "data" does not exist yet, so the first record has to create it along with the
  // index.
  ASSERT_TRUE(record_job_folder(index_at(index), "tolvu|t|b", {"C", "2024", "O"}).has_value());
  ASSERT_TRUE(record_job_folder(index_at(index), "tolvu|t|a", {"Ağaç", "2023", "SO-1"}).has_value());
  ASSERT_TRUE(record_job_folder(index_at(index), "tolvu|t|b", {"C2", "2025", "O2"}).has_value());
  // Entries are written in key order, a before b, whatever order they were recorded in. Letters
  // outside ASCII are written as they are, and there is no line break at the end.
  EXPECT_EQ(read_text(index),
            "{\n"
            "  \"tolvu|t|a\": {\n    \"customer\": \"Ağaç\",\n    \"year\": \"2023\",\n    \"order\": \"SO-1\"\n  },\n"
            "  \"tolvu|t|b\": {\n    \"customer\": \"C2\",\n    \"year\": \"2025\",\n    \"order\": \"O2\"\n  }\n"
            "}");
  // No temporary file is left beside the index once recording has succeeded.
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "job-folders.json.tmp"));
}

// An index that does not parse may still hold every other job's folder: it is moved aside whole,
// with a line in the log, and recording goes on in a new index. One that cannot be read at all
// is never replaced.
TEST(FolderIndex, ADamagedIndexIsMovedAsideAndAnUnreadableOneRefusesTheChange) {
  // Each of the three damaged texts contains an entry for "tolvu|t|a" or its values, yet none of
  // it is taken into the new index.
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: a file whose every read fails
  } cases[] = {
      {"not JSON", "{\"tolvu|t|a\":{\"customer\":\"C\",\"year\":\"2024\",\"order\":\"O\"}"},
      {"a list, not an object", R"([["C","2024","O"]])"},
      {"one entry of the wrong shape", R"({"tolvu|t|a":["C","2024","O"],"tolvu|t|x":{"customer":"C"}})"},
      {"cannot be read", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const auto index = dir.path() / "job-folders.json";
    const auto aside = dir.path() / "job-folders.json.damaged";
    if (c.text) {
      write_text(index, *c.text);
    } else {
      // Stands in for a read error that does not depend on permissions, which would not stop root.
      fs::create_symlink("/proc/self/mem", index);
    }
    const auto r = record_job_folder(index_at(index), "tolvu|t|b", {"C", "2024", "O"});
    if (!c.text) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text, "İş klasörü eşlemesi kaydedilemedi.");
      // Replacing the index would have put an ordinary file where the link is.
      EXPECT_TRUE(fs::is_symlink(index));
      EXPECT_FALSE(fs::exists(aside));
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(read_text(aside), *c.text);
    // The new index holds the recorded entry and nothing else. In the third row the entry for a is
    // well formed, but one bad neighbour is enough to move the whole file aside.
    EXPECT_EQ(read_job_folders(index), (JobFolderMap{{"tolvu|t|b", {"C", "2024", "O"}}}));
    EXPECT_NE(read_text(dir.path() / "diagnostics.log")
                  .find("job-folders.json could not be parsed; moved aside to job-folders.json.damaged"),
              std::string::npos);

    // Damaged again later: the first damaged copy stays as it is.
    write_text(index, "{");
    ASSERT_TRUE(record_job_folder(index_at(index), "tolvu|t|c", {"C", "2024", "O"}).has_value());
    EXPECT_EQ(read_text(aside), *c.text);
    EXPECT_EQ(read_text(dir.path() / "job-folders.json.damaged-2"), "{");
    // The entry for b is gone because the test itself wrote "{" over the index that held it, and a
    // damaged index contributes nothing to the next one.
    EXPECT_EQ(read_job_folders(index), (JobFolderMap{{"tolvu|t|c", {"C", "2024", "O"}}}));
  }
}

// An index that is there but cannot be read must not be rewritten from an empty map: every
// other job's entry would be lost.
TEST(FolderIndex, AnIndexThatCannotBeReadIsKeptWhole) {
  // Tries two ways in which an index can be there and not be readable: reads that fail, and a
  // missing permission.
  test::TempDir dir;
  const auto index = dir.path() / "job-folders.json";
  const std::string kept = R"({"tolvu|t|a":{"customer":"C","year":"2024","order":"O"}})";

  // Opening works but every read fails with an I/O error.
  fs::create_symlink("/proc/self/mem", index);
  // The failed read has to end the recording with an error. Taken for an empty index, it would
  // lead to a file with just this entry.
  auto r = record_job_folder(index_at(index), "tolvu|t|b", {"C", "2024", "O"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "İş klasörü eşlemesi kaydedilemedi.");
  EXPECT_TRUE(fs::is_symlink(index));
  EXPECT_FALSE(fs::exists(dir.path() / "job-folders.json.tmp"));
  // The link has to go before the next part, which needs an ordinary file of its own under this
  // name.
  fs::remove(index);

  if (::geteuid() != 0) {  // the owner's read permission binds everyone but root
    write_text(index, kept);
    // Takes the read permission from the file alone. The folder stays writable, so a replacement
    // by rename would be possible, and it is up to the recording not to do it.
    fs::permissions(index, fs::perms::none);
    r = record_job_folder(index_at(index), "tolvu|t|b", {"C", "2024", "O"});
    // Given back before the checks, because read_text below has to open the file.
    fs::permissions(index, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, "İş klasörü eşlemesi kaydedilemedi.");
    EXPECT_EQ(read_text(index), kept);
  }
}

// Only the path is worked out, so the data folder need not exist. Without a data folder there is
// an error, not a path relative to wherever the program was started.
TEST(FolderIndex, IndexPathNeedsADataFolder) {
  EXPECT_EQ(job_folder_index(platform::DataFolder::at("/d/KelpoDesktop")).value().file(),
            fs::path("/d/KelpoDesktop/job-folders.json"));
  EXPECT_EQ(job_folder_index(platform::DataFolder::none()).error().text, "Yerel veri konumu bulunamadı.");
}

TEST(FolderIndex, FolderPathsAreJoinedFromCheckedNamesOnly) {
  const fs::path root = "/r";
  EXPECT_EQ(job_folder_path(root, {"Acme", "2024", "SO-1"}), fs::path("/r/Müşteriler/Acme/2024/SO-1"));
  // Each of these would lead somewhere else if it were simply joined. An absolute name is the
  // plainest case: joining "/etc" to a path gives "/etc" and drops everything before it. An empty
  // order would name the year's folder, and "20/24" would add a level.
  for (const JobFolderEntry& bad :
       {JobFolderEntry{"..", "2024", "O"}, JobFolderEntry{"a/../../x", "2024", "O"}, JobFolderEntry{"C", "20/24", "O"},
        JobFolderEntry{"C", "..", "O"}, JobFolderEntry{"C", "2024", ""}, JobFolderEntry{"C", "2024", "/etc"}})
    EXPECT_EQ(job_folder_path(root, bad), std::nullopt) << bad.customer << "|" << bad.year << "|" << bad.order;
}

// The calls build on one another, since the object remembers what it was asked. Place and company
// count as a pair, compared without regard to case: T1 is new again under another place, and the
// same place is new again with t2.
TEST(CleanupKeys, EachPlaceAndCompanyOncePerRun) {
  CleanupKeys keys;
  EXPECT_TRUE(keys.first_time("tolvu", "T1"));
  EXPECT_FALSE(keys.first_time("TOLVU", "t1"));
  EXPECT_TRUE(keys.first_time("tolvu", "t2"));
  EXPECT_TRUE(keys.first_time("\\\\srv\\a", "t1"));
  EXPECT_FALSE(keys.first_time("\\\\SRV\\A", "T1"));
  EXPECT_TRUE(keys.first_time("\\\\srv\\b", "t1"));
}

// Builds a marker of four members. The extra text goes in before the closing brace and so has to
// begin with its own comma. Every marker carries the same order id and number, whichever folder it
// is put in.
std::string job_marker(std::string_view tenant, std::string extra = "") {
  return "{\"tenantId\":\"" + std::string(tenant) + "\",\"orderId\":\"" + kJob +
         "\",\"orderNumber\":\"SO-1\",\"createdAt\":\"2026-03-01T10:00:00Z\"" + extra + "}";
}

// The markers' order id is the same throughout while the index names the jobs after their folders,
// and two are deleted all the same, so the order fields are not compared with the index. The
// company is, without regard to case.
TEST(CleanMarkers, DeletesOnlyValidMarkersOfThisPlaceAndCompany) {
  test::TempDir dir;
  const auto root = dir.path() / "root";
  const auto index = dir.path() / "job-folders.json";
  // Without an index there are no folders to visit, so nothing is counted, even though the root
  // does not exist either.
  EXPECT_EQ(clean_markers(root, index_at(index), "\\\\srv\\a", kTenant, {}), (CleanupCounts{0, 0}));  // no index

  // The row "too long" is a valid marker with spaces in front, 2049 bytes in all. Spaces there are
  // allowed in JSON, so its length alone is what rules it out.
  const struct {
    const char* order;
    std::optional<std::string> marker;  // none: nothing written
    bool deleted;
  } folders[] = {
      {"valid", job_marker(kTenant), true},
      {"company in capitals", job_marker("7D0E6B1C-2F3A-4B5C-8D9E-0A1B2C3D4E5F"), true},
      {"kept by the test", job_marker(kTenant), false},
      {"fifth member", job_marker(kTenant, ",\"x\":1"), false},
      {"another company", job_marker("other"), false},
      {"too long", std::string(2049 - job_marker(kTenant).size(), ' ') + job_marker(kTenant), false},
      {"no marker", std::nullopt, false},
  };
  std::string doc = "{";
  for (const auto& f : folders) {
    const auto folder = root / "Müşteriler" / "Acme" / "2024" / f.order;
    fs::create_directories(folder);
    if (f.marker) write_text(folder / ".kelpo-job.json", *f.marker);
    // Two layers of escaping: the C++ literal yields \\\\srv\\a in the JSON text, which is read as
    // the place \\srv\a. The comma is left out while the text is still just the opening brace.
    doc += std::string(doc.size() > 1 ? "," : "") + "\"\\\\\\\\srv\\\\a|" + kTenant + "|" + f.order +
           "\":{\"customer\":\"Acme\",\"year\":\"2024\",\"order\":\"" + f.order + "\"}";
  }
  // A marker that is a link, one that is a folder, and entries of another place and company.
  const auto linked = root / "Müşteriler" / "Acme" / "2024" / "link";
  fs::create_directories(linked);
  // The content is a valid marker of this company, so being a link is the one reason left to keep
  // it.
  write_text(dir.path() / "outside.json", job_marker(kTenant));
  fs::create_symlink(dir.path() / "outside.json", linked / ".kelpo-job.json");
  fs::create_directories(root / "Müşteriler" / "Acme" / "2024" / "dir" / ".kelpo-job.json");
  for (const char* order : {"link", "dir"})
    doc += std::string(",\"\\\\\\\\srv\\\\a|") + kTenant + "|" + order +
           "\":{\"customer\":\"Acme\",\"year\":\"2024\",\"order\":\"" + order + "\"}";
  doc += ",\"\\\\\\\\srv\\\\b|" + std::string(kTenant) +
         "|x\":{\"customer\":\"Acme\",\"year\":\"2024\",\"order\":\"valid\"}";
  write_text(index, doc + "}");
  const std::string before = read_text(index);

  // The place comes in capitals with a trailing backslash and still has to match \\srv\a. The
  // predicate names folders to leave alone: true keeps the marker, valid or not.
  const auto counts = clean_markers(root, index_at(index), "\\\\SRV\\A\\", kTenant,
                                    [](const JobFolderEntry& e) { return e.order == "kept by the test"; });
  // The two are "valid" and "company in capitals".
  EXPECT_EQ(counts, (CleanupCounts{2, 0}));
  // A marker should remain where one was written and its row does not say deleted. For "no marker"
  // both sides are false, so the clean-up must not create one.
  for (const auto& f : folders)
    EXPECT_EQ(fs::exists(root / "Müşteriler" / "Acme" / "2024" / f.order / ".kelpo-job.json"),
              f.marker.has_value() && !f.deleted)
        << f.order;
  // Checks the link itself without following it; the next check covers the file it points to.
  EXPECT_TRUE(fs::is_symlink(linked / ".kelpo-job.json"));
  EXPECT_TRUE(fs::exists(dir.path() / "outside.json"));
  EXPECT_EQ(read_text(index), before);  // the index itself is not changed
}

// The entry is turned into a key prefix with "Müşteriler/" in front and a slash at the end, and
// that exact text has to be in the set.
TEST(FolderIndex, PrefixListed) {
  const std::set<std::string, std::less<>> prefixes{"Müşteriler/Acme/2024/SO-1/"};
  EXPECT_TRUE(prefix_listed(prefixes, {"Acme", "2024", "SO-1"}));
  EXPECT_FALSE(prefix_listed(prefixes, {"Acme", "2024", "SO-2"}));
}

}  // namespace
}  // namespace kelpo::workspace
