/*
 * Checks how fetched archive files are recorded and how a job later takes them over. A record ties
 * an object key and its etag to the size and time the file had on disk. The first tests read,
 * write and extend the record file, including files that are damaged or unreadable. The take-over
 * tests then turn records that still match their files into entries of the job's sync state and
 * expect the job's records to be gone afterwards. They fill a list with fetched(), write it with
 * save_records(), run take_over(), and read the outcome from the state file, the record file and
 * the log.
 */
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "base/fileio.hpp"
#include "ids.hpp"
#include "platform/files.hpp"
#include "runtime/fake_clock.hpp"
#include "support/computer.hpp"
#include "support/temp_dir.hpp"
#include "sync/local_time.hpp"
#include "sync/names.hpp"
#include "sync/state_writer.hpp"
#include "workspace/archive_records.hpp"
#include "workspace/archive_takeover.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// Covers parsing first, then the file functions. The faulty rows include a time of
// 9223372036854775808, which is one more than a signed 64-bit number can hold, and a list whose
// first element is good, which still yields nothing.
TEST(ArchiveRecords, ReadsBothFormsAndRefusesTheWholeFileOnAnyFault) {
  // The time is negative on purpose: a time before 1970 is valid, while a negative size is refused
  // below.
  const std::vector<Downloaded> one = {{"Müşteriler/A/2026/S-1/a.pdf", "e1", 3, -5}};
  const struct {
    const char* name;
    std::string text;
    std::vector<Downloaded> expected;
  } cases[] = {
      {"empty list", "[]", {}},
      {"object form, other members skipped",
       R"([{"x":1,"key":"Müşteriler/A/2026/S-1/a.pdf","etag":"e1","size":3,"mtime_ms":-5}])", one},
      {"array form", R"([["Müşteriler/A/2026/S-1/a.pdf","e1",3,-5]])", one},
      {"not JSON", "[{", {}},
      {"not a list", R"({"key":"k"})", {}},
      {"member missing", R"([{"key":"k","etag":"e","size":1}])", {}},
      {"member repeated", R"([{"key":"k","etag":"e","size":1,"mtime_ms":2,"size":1}])", {}},
      {"negative size", R"([{"key":"k","etag":"e","size":-1,"mtime_ms":2}])", {}},
      {"time too large", R"([{"key":"k","etag":"e","size":1,"mtime_ms":9223372036854775808}])", {}},
      {"size as text", R"([{"key":"k","etag":"e","size":"1","mtime_ms":2}])", {}},
      {"array of three", R"([["k","e",1]])", {}},
      {"one good, one bad element", R"([["k","e",1,2],5])", {}},
  };
  // A refused text is compared as an empty list, so these rows do not tell a refusal from "[]".
  for (const auto& c : cases)
    EXPECT_EQ(parse_archive_records(c.text).value_or(std::vector<Downloaded>{}), c.expected) << c.name;

  test::TempDir dir;
  // A missing file reads as no records, which is the normal state before the first fetch.
  EXPECT_TRUE(read_archive_records(dir.path() / "missing.json").empty());
  EXPECT_EQ(archive_records_json({}), "[]");
  // The folder "new" does not exist yet; writing has to create it.
  ASSERT_TRUE(write_archive_records(dir.path() / "new" / "archive-readonly.json", one).has_value());
  EXPECT_EQ(test::read_text(dir.path() / "new" / "archive-readonly.json"),
            R"([{"key":"Müşteriler/A/2026/S-1/a.pdf","etag":"e1","size":3,"mtime_ms":-5}])");
  EXPECT_EQ(read_archive_records(dir.path() / "new" / "archive-readonly.json"), one);
}

// The record for k1 is added twice with different values, with k2 in between. The second one
// replaces the first and goes to the end, so the result is k2, then k1 with etag c.
TEST(ArchiveRecords, AddingKeepsOneRecordPerKeyAndNeverOverwritesAnUnreadableFile) {
  test::TempDir dir;
  const fs::path file = dir.path() / "archive-readonly.json";
  // There is no file yet, so the first record also creates it.
  ASSERT_TRUE(add_archive_record(platform::DataFolder::at(dir.path()), file, {"k1", "a", 1, 1}).has_value());
  ASSERT_TRUE(add_archive_record(platform::DataFolder::at(dir.path()), file, {"k2", "b", 2, 2}).has_value());
  ASSERT_TRUE(add_archive_record(platform::DataFolder::at(dir.path()), file, {"k1", "c", 3, 3}).has_value());
  EXPECT_EQ(read_archive_records(file), (std::vector<Downloaded>{{"k2", "b", 2, 2}, {"k1", "c", 3, 3}}));

  // Something that cannot be read as a file stands in the way: nothing is written over it.
  const fs::path blocked = dir.path() / "blocked.json";
  // A folder that is not empty takes the file's name, so it can be neither read as a file nor
  // replaced by a rename.
  fs::create_directories(blocked / "inside");
  EXPECT_FALSE(add_archive_record(platform::DataFolder::at(dir.path()), blocked, {"k", "e", 1, 1}).has_value());
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
}

// A record file that does not parse may still hold other files' records: it is moved aside
// whole, with a line in the log, and the new record starts a new file. One that cannot be read
// at all is never replaced.
TEST(ArchiveRecords, ADamagedFileIsMovedAsideAndAnUnreadableOneRefusesTheRecord) {
  // Each of the damaged texts still contains k1 in readable form. It is not picked out and carried
  // over; it survives in the copy that is moved aside.
  const struct {
    const char* name;
    std::optional<std::string> text;  // none: a file whose every read fails
  } cases[] = {
      {"not JSON", R"([{"key":"k1","etag":"a","size":1,"mtime_ms":1})"},
      {"an object, not a list", R"({"key":"k1","etag":"a","size":1,"mtime_ms":1})"},
      {"one record of the wrong shape", R"([["k1","a",1,1],{"key":"k2"}])"},
      {"cannot be read", std::nullopt},
  };
  const Downloaded added{"k", "e", 1, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const fs::path file = dir.path() / "archive-readonly.json";
    const fs::path aside = dir.path() / "archive-readonly.json.damaged";
    if (c.text) {
      test::write_text(file, *c.text);
    } else {
      // On Linux this opens, but reading from its start fails because nothing is mapped at address
      // zero. Unlike taking away the read permission, that also works when the tests run as root.
      fs::create_symlink("/proc/self/mem", file);
    }
    const auto r = add_archive_record(platform::DataFolder::at(dir.path()), file, added);
    if (!c.text) {
      EXPECT_FALSE(r.has_value());
      // Had the file been replaced, an ordinary file would be here in place of the link.
      EXPECT_TRUE(fs::is_symlink(file));
      EXPECT_FALSE(fs::exists(aside));
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(test::read_text(aside), *c.text);
    // Just the added record: the new file starts empty rather than from the parts that could be
    // parsed.
    EXPECT_EQ(read_archive_records(file), std::vector<Downloaded>{added});
    EXPECT_NE(test::read_text(dir.path() / "diagnostics.log")
                  .find("archive-readonly.json could not be parsed; moved aside to archive-readonly.json.damaged"),
              std::string::npos);

    // Damaged again later: the first damaged copy stays as it is.
    test::write_text(file, "[");
    ASSERT_TRUE(add_archive_record(platform::DataFolder::at(dir.path()), file, added).has_value());
    EXPECT_EQ(test::read_text(aside), *c.text);
    // The name with ".damaged" is taken by the first copy, so the second gets a number, starting
    // at 2.
    EXPECT_EQ(test::read_text(dir.path() / "archive-readonly.json.damaged-2"), "[");
  }
}

// A company cache with one job folder whose files the archive opening fetched.
class TakeOver : public ::testing::Test, protected test::Computer {
 protected:
  fs::path cache = dir.path() / "data" / "cache" / "t-1";
  fs::path job = cache / "Müşteriler" / "Anadolu Ambalaj" / "2026" / "SP-0141";
  std::string prefix = sync::job_key_prefix("Anadolu Ambalaj", "2026", "SP-0141");
  // The state file is named by the job's id and lies beside the "Müşteriler" tree, not in the job
  // folder. JobFiles, given the same cache and id, has to arrive at this path for the tests to see
  // what the take-over wrote.
  fs::path state = cache / (std::string(kJob) + ".v2.state.json");
  std::mutex lock;
  std::vector<Downloaded> records;

  // The file as the archive opening leaves it: read-only, recorded as it is now.
  void fetched(const std::string& relative, const std::string& content, const std::string& etag) {
    // The content must be written before the fingerprint is taken and before the file becomes
    // read-only. Changing the permission does not alter size or modification time, so the record
    // still matches afterwards.
    test::write_text(job / fs::path(relative), content);
    auto print = sync::file_fingerprint(job / fs::path(relative));
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on and is
    // reported as failed.
    ASSERT_TRUE(print.has_value());
    ASSERT_TRUE(platform::set_readonly(job / fs::path(relative), true).has_value());
    records.push_back({prefix + relative, etag, print->size, print->mtime_ms});
  }
  // Writes the whole list over the record file. Changes to the list have no effect on a take-over
  // until this is called.
  void save_records() { ASSERT_TRUE(write_archive_records(*data.archive_readonly(), records).has_value()); }

  // Returns how many files were taken over. The three names have to match the job path and the
  // prefix above, since they decide which records belong to the job.
  std::size_t take_over() {
    return take_over_archive_files({user_platform, lock}, JobFiles(cache, kJob),
                                   {"Anadolu Ambalaj", "2026", "SP-0141"});
  }
  // A state file that cannot be read gives an empty map here, so a test that must know why it is
  // empty has to look at the file or the log.
  sync::FileMap state_files() {
    auto read = sync::read_state_file(state);
    if (!read) return {};
    return std::move(read->files);
  }
  // No log file counts as an empty log, which lets a test expect that nothing was logged.
  std::string log() {
    std::error_code ec;
    return fs::exists(*data.diagnostics_log(), ec) ? test::read_text(*data.diagnostics_log()) : "";
  }
};

// Five files are recorded for the job. One is changed and one deleted afterwards, so three are
// left: Teklif.PDF, İç Ölçü.dwg and zaten.txt.
TEST_F(TakeOver, UnchangedFilesBecomeSyncedUnderTheirLowerCaseKeys) {
  fetched("Teklif.PDF", "teklif", "e-teklif");
  fetched("Çizimler/İç Ölçü.dwg", "ölçü", "e-olcu");
  fetched("degisti.txt", "old", "e-degisti");
  fetched("silindi.txt", "x", "e-silindi");
  fetched("zaten.txt", "z", "e-new");
  // The size goes from 3 to 19 bytes, so the fingerprint differs even if both writes get the same
  // time.
  test::write_text(job / "degisti.txt", "changed by the user");  // no longer as downloaded
  fs::remove(job / "silindi.txt");
  const Downloaded other{"Müşteriler/Anadolu Ambalaj/2026/SP-0142/a.txt", "e", 1, 1};
  // Differs from the job's own prefix in the case of its first letter alone. It must not count as
  // this job's record, so the prefix is compared exactly.
  const Downloaded other_case{"müşteriler/Anadolu Ambalaj/2026/SP-0141/b.txt", "e", 1, 1};
  records.push_back(other);
  records.push_back(other_case);
  save_records();
  // The job already knows this file with another etag and another time than the record has. The
  // entry must win over the record.
  const sync::Entry known("zaten.txt", "e-old", {1, 1, {}}, false, "2026-01-01T00:00:00+03:00");
  sync::FileMap known_files;
  known_files.insert_or_assign(known);
  ASSERT_TRUE(sync::write_state_file(state, known_files, fileio::Flush::no).has_value());

  // zaten.txt is counted although its entry is not changed.
  EXPECT_EQ(take_over(), 3u);

  const auto files = state_files();
  // Read after the take-over, so this matches only because the test's clock has not moved on in
  // between.
  const std::string now = sync::local_rfc3339(clock.system_now());
  // degisti.txt and silindi.txt get no entry: what is on disk is no longer what the record
  // describes.
  ASSERT_EQ(files.size(), 3u);
  // The map key is in lower case, while the entry's path keeps the spelling the file has on disk.
  const auto& teklif = files.at("teklif.pdf");
  EXPECT_EQ(teklif.path(), "Teklif.PDF");
  EXPECT_EQ(teklif.etag(), "e-teklif");
  EXPECT_EQ(teklif.fingerprint(), sync::file_fingerprint(job / "Teklif.PDF"));
  EXPECT_EQ(teklif.synced_at(), now);
  EXPECT_FALSE(teklif.remote_deleted());
  // The key comes from file_key because the name has capitals outside ASCII, whose lower-case form
  // should not be spelled out a second time here.
  const auto& olcu = files.at(sync::file_key("Çizimler/İç Ölçü.dwg"));
  EXPECT_EQ(olcu.path(), "Çizimler/İç Ölçü.dwg");
  EXPECT_EQ(olcu.etag(), "e-olcu");
  EXPECT_EQ(files.at("zaten.txt"), known);  // an entry already there stays as it was

  // Every record of the job left the file, taken over or not; records of other jobs stay.
  EXPECT_EQ(read_archive_records(*data.archive_readonly()), (std::vector<Downloaded>{other, other_case}));
  // The read-only mark is lifted from changed and already known files too, since they belong to a
  // job that is now worked on. silindi.txt is absent because it was deleted.
  for (const char* name : {"Teklif.PDF", "Çizimler/İç Ölçü.dwg", "degisti.txt", "zaten.txt"})
    EXPECT_EQ(platform::is_readonly(job / fs::path(name)), false) << name;
  EXPECT_NE(log().find(" archive files taken over by the job: 3\n"), std::string::npos) << log();
}

// The state file is given unusable content on purpose. With a record of this job it would be
// replaced; without one it must not be touched, nor a line logged.
TEST_F(TakeOver, NothingIsWrittenWithoutRecordsOfTheJob) {
  records.push_back({"Müşteriler/Anadolu Ambalaj/2026/SP-0142/a.txt", "e", 1, 1});
  save_records();
  const std::string before = test::read_text(*data.archive_readonly());
  test::write_text(state, "not a state");

  EXPECT_EQ(take_over(), 0u);
  EXPECT_EQ(test::read_text(*data.archive_readonly()), before);
  EXPECT_EQ(test::read_text(state), "not a state");
  EXPECT_EQ(log(), "");
}

// Runs through three faults in turn on one state path, so each part has to remove its obstacle
// before the next. What counts is whether the old state could be read: rejected content is
// replaced, while a file that cannot be read or written leaves the records in place for another
// try.
TEST_F(TakeOver, FaultsOfTheStateFile) {
  // Rejected when read: replaced by the taken-over entries, and the log says so.
  fetched("a.txt", "a", "e-a");
  save_records();
  // The entry has a path but none of its other members, so the file parses as JSON and is still
  // rejected.
  test::write_text(state, R"({"files":{"x":{"path":"x"}}})");
  EXPECT_EQ(take_over(), 1u);
  // One entry: a.txt. The rejected "x" is not carried over.
  EXPECT_EQ(state_files().size(), 1u);
  EXPECT_TRUE(read_archive_records(*data.archive_readonly()).empty());
  EXPECT_NE(log().find("sync state file rejected"), std::string::npos);

  // Cannot be written: the records stay for the next activation and the old state is kept.
  records.clear();
  // The take-over above emptied the record file but not this fixture's list, which is why the list
  // was cleared first; otherwise a.txt would be recorded again.
  fetched("b.txt", "b", "e-b");
  save_records();
  ASSERT_TRUE(sync::StateWriter(state).finish());  // the journal folded in, as an engine leaves it
  const std::string state_before = test::read_text(state);
  // A folder in the journal's place keeps it from being written. Creating it depends on the
  // journal having been folded in before, as a journal file of that name would be in the way.
  fs::create_directories(sync::state_journal_path(state) / "blocked");
  EXPECT_EQ(take_over(), 0u);
  EXPECT_EQ(read_archive_records(*data.archive_readonly()), records);
  EXPECT_EQ(test::read_text(state), state_before);
  fs::remove_all(sync::state_journal_path(state));

  // There but unreadable: neither replaced nor are the records dropped.
  fs::remove(state);
  // A folder in place of the state file can be found but not read, unlike the rejected content
  // above, so there is no telling what would be lost by replacing it.
  fs::create_directories(state / "inside");
  EXPECT_EQ(take_over(), 0u);
  EXPECT_EQ(read_archive_records(*data.archive_readonly()), records);
  fs::remove_all(state);

  // The next activation takes them.
  EXPECT_EQ(take_over(), 1u);
  EXPECT_TRUE(state_files().contains("b.txt"));
}

TEST_F(TakeOver, NoPathLeavesTheJobFolder) {
  // A file outside the job folder, reachable through a link inside it or by "..".
  test::write_text(cache / "outside" / "secret.txt", "s");
  // Made read-only so that a take-over reaching it would show: it lifts that mark from the files
  // it handles.
  ASSERT_TRUE(platform::set_readonly(cache / "outside" / "secret.txt", true).has_value());
  // The records carry the file's true size and time, so a mismatch cannot be what keeps them out;
  // the path has to be.
  auto print = sync::file_fingerprint(cache / "outside" / "secret.txt");
  ASSERT_TRUE(print.has_value());
  fs::create_directories(job);
  fs::create_directory_symlink(cache / "outside", job / "link");
  // From SP-0141, four steps up lead through 2026, Anadolu Ambalaj and Müşteriler to the cache
  // folder, so the second path really names the existing file.
  records = {{prefix + "link/secret.txt", "e", print->size, print->mtime_ms},
             {prefix + "../../../../outside/secret.txt", "e", print->size, print->mtime_ms}};
  // Must come after the assignment above, which would otherwise throw this record away.
  fetched("ok.txt", "ok", "e-ok");
  save_records();

  EXPECT_EQ(take_over(), 1u);
  EXPECT_EQ(state_files().size(), 1u);
  EXPECT_EQ(platform::is_readonly(cache / "outside" / "secret.txt"), true);
  // The two refused records are dropped along with the good one, so they are not tried again at
  // every activation.
  EXPECT_TRUE(read_archive_records(*data.archive_readonly()).empty());
}

}  // namespace
}  // namespace kelpo::workspace
