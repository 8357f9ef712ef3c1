#include "sync/state_writer.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/memory_object_store.hpp"
#include "support/sync_job.hpp"
#include "support/temp_dir.hpp"
#include "sync/context.hpp"
#include "sync/pass.hpp"

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

Entry entry(int file, int version, bool remote_deleted = false) {
  Digest digest{};
  digest[0] = static_cast<std::uint8_t>(version);
  return Entry(fmt::format("Klasör {}/Dosya {}.txt", file % 3, file), fmt::format("\"e-{}-{}\"", file, version),
               {static_cast<std::uint64_t>(version), version * 1000LL, digest}, remote_deleted,
               "2026-03-04T17:05:09.125+03:00");
}

std::string key_of(int file) { return std::string(entry(file, 0).key()); }

class StateWriterTest : public ::testing::Test {
 protected:
  FileMap on_disk() {
    auto read = read_state_file(state);
    EXPECT_TRUE(read) << (read ? "" : read.error().describe());
    return read ? std::move(read->files) : FileMap{};
  }

  test::TempDir dir;
  fs::path state = dir.path() / "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.json";
  fs::path journal = state_journal_path(state);
};

TEST_F(StateWriterTest, JournalLinesReplayInOrderAndAgain) {
  EXPECT_EQ(journal.filename(), "0f8fad5b-d9cb-469f-a165-70867728950e.v2.state.journal");
  std::string lines;
  append_journal_put(lines, entry(1, 1));
  append_journal_put(lines, entry(2, 1));
  append_journal_put(lines, entry(1, 2));
  append_journal_erase(lines, key_of(2));
  append_journal_put(lines, entry(3, 1, true));

  FileMap base;
  base.insert_or_assign(entry(2, 0));
  base.insert_or_assign(entry(4, 0));
  FileMap expected = base;
  expected.insert_or_assign(entry(1, 2));
  expected.erase(key_of(2));
  expected.insert_or_assign(entry(3, 1, true));

  FileMap files = base;
  EXPECT_EQ(replay_state_journal(files, lines), lines.size());
  EXPECT_EQ(files, expected);
  // A fold that renamed its file but did not empty the journal: the lines apply again, to the
  // same records.
  EXPECT_EQ(replay_state_journal(files, lines), lines.size());
  EXPECT_EQ(files, expected);
}

TEST_F(StateWriterTest, ADamagedEndIsLeftOut) {
  std::string lines;
  append_journal_put(lines, entry(1, 1));
  append_journal_erase(lines, key_of(1));
  const std::size_t whole = lines.size();
  append_journal_put(lines, entry(2, 1));
  FileMap after_two;
  after_two.insert_or_assign(entry(2, 1));

  // The last line cut short anywhere, or one byte of it changed: only the lines before it count.
  for (std::size_t cut = whole; cut < lines.size(); ++cut) {
    FileMap files;
    EXPECT_EQ(replay_state_journal(files, std::string_view(lines).substr(0, cut)), whole) << cut;
    EXPECT_TRUE(files.empty()) << cut;
  }
  for (std::size_t at = whole; at < lines.size(); ++at) {
    std::string damaged = lines;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    FileMap files;
    const std::size_t applied = replay_state_journal(files, damaged);
    EXPECT_EQ(applied, whole) << at;
    EXPECT_TRUE(files.empty()) << at;
  }
  // Zeros a crash can leave after the last write, and lines after them, are not read.
  FileMap files;
  EXPECT_EQ(replay_state_journal(files, std::string(lines.substr(0, whole)) + std::string(40, '\0') + lines), whole);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(replay_state_journal(files, lines), lines.size());
  EXPECT_EQ(files, after_two);
}

TEST_F(StateWriterTest, ALargeJournalIsReadPieceByPieceAsAWholeOne) {
  // Megabytes of lines, so that lines straddle the pieces the reader takes and runs of puts are
  // applied in several parts, with removals and long paths among them, then a damaged end.
  std::string lines;
  FileMap expected;
  expected.insert_or_assign(entry(7, 0));
  expected.insert_or_assign(entry(8, 0));
  ASSERT_TRUE(write_state_file(state, expected, fileio::Flush::no));
  for (int i = 0; i < 6000; ++i) {
    if (i % 997 == 0) {
      append_journal_erase(lines, key_of(i / 997 % 9));
      expected.erase(key_of(i / 997 % 9));
      continue;
    }
    Entry e = i % 1000 == 1 ? Entry(fmt::format("Uzun/{}/{}.bin", i, std::string(100, 'a')), "\"u\"",
                                    Fingerprint{1, 2, {}}, false, "2026-03-04T17:05:09+03:00")
                            : entry(i % 2500, i / 2500);
    append_journal_put(lines, e);
    expected.insert_or_assign(e);
  }
  ASSERT_GT(lines.size(), 3u << 19);
  const std::size_t whole = lines.size();
  append_journal_put(lines, entry(9999, 1));
  lines.resize(lines.size() - 3);
  test::write_text(journal, lines);

  EXPECT_EQ(on_disk(), expected);
  FileMap from_text;
  from_text.insert_or_assign(entry(7, 0));
  from_text.insert_or_assign(entry(8, 0));
  EXPECT_EQ(replay_state_journal(from_text, lines), whole);
  EXPECT_EQ(from_text, expected);
}

// A fold reads the file and the journal as they go and merges them on the way, or, for a file it
// cannot take so, reads them whole: either way the new file holds what a whole reading of both
// gives, byte for byte.
TEST_F(StateWriterTest, AFoldWritesWhatAWholeReadingGivesWhateverTheFileHolds) {
  FileMap many;
  for (int i = 0; i < 3000; ++i) many.insert_or_assign(entry(i, 1));
  const auto text_of = [](const std::vector<Entry>& records) {
    std::string text = "{\"files\":{";
    for (const Entry& e : records) {
      if (text.size() > 10) text += ',';
      append_state_entry(text, e);
    }
    return text + "}}";
  };
  std::vector<Entry> reversed(many.begin(), many.end());
  std::reverse(reversed.begin(), reversed.end());
  std::string wrong_key = text_of({entry(1, 1), entry(2, 1), entry(3, 1)});
  wrong_key.replace(wrong_key.find(key_of(2)), key_of(2).size(), key_of(2) + "x");
  const struct {
    const char* what;
    std::optional<std::string> file;
  } cases[] = {
      {"in key order, as written", write_state_json(many)},
      {"in no order", text_of(reversed)},
      {"a key given twice", text_of({entry(1, 1), entry(2, 1), entry(2, 2), entry(3, 1)})},
      {"a record under another key", wrong_key},
      {"refused", std::string("{\"files\":[")},
      {"no file", std::nullopt},
  };
  // Puts before, between and after the file's records, replacements and removals, a removal of
  // a key the file lacks, a put then its removal and a removal then its put.
  std::string lines;
  append_journal_put(lines, entry(-5, 1));
  append_journal_put(lines, entry(2, 7));
  append_journal_erase(lines, key_of(20));
  append_journal_put(lines, entry(30, 2));
  append_journal_erase(lines, key_of(30));
  append_journal_erase(lines, key_of(40));
  append_journal_put(lines, entry(40, 3));
  append_journal_erase(lines, key_of(99999));
  append_journal_put(lines, entry(1500, 4));
  append_journal_put(lines, entry(5000, 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(state);
    FileMap expected;
    if (c.file) {
      test::write_text(state, *c.file);
      if (auto read = read_state_json(*c.file)) expected = std::move(*read);
    }
    replay_state_journal(expected, lines);
    test::write_text(journal, lines);
    StateWriter writer(state);
    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(writer.folds(), 1u);
    EXPECT_EQ(test::read_text(state), write_state_json(expected));
    EXPECT_FALSE(fs::exists(journal));
  }
}

TEST_F(StateWriterTest, ChangesAreOnDiskOnceFlushedAndOneWholeFileAfterFinish) {
  FileMap files;
  files.insert_or_assign(entry(100, 0));
  ASSERT_TRUE(write_state_file(state, files, fileio::Flush::no));
  {
    StateWriter writer(state);
    for (int i = 0; i < 50; ++i) {
      files.insert_or_assign(entry(i, 1));
      ASSERT_TRUE(writer.put(entry(i, 1)));
    }
    files.erase(key_of(100));
    ASSERT_TRUE(writer.erase(key_of(100)));
    ASSERT_TRUE(writer.flush());
    EXPECT_EQ(on_disk(), files);
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_EQ(writer.folds(), 0u) << "a small journal is not folded before the end";
    // Only the changes went to disk, not the job: far less than fifty whole files.
    EXPECT_LT(writer.bytes_written(), 2 * write_state_json(files).size());

    ASSERT_TRUE(writer.finish());
    EXPECT_EQ(writer.folds(), 1u);
    EXPECT_FALSE(writer.put(entry(1, 2))) << "a finished writer takes nothing more";
  }
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_EQ(test::read_text(state), write_state_json(files));

  // A writer that was handed nothing writes nothing.
  const auto before = fs::last_write_time(state);
  StateWriter idle(state);
  ASSERT_TRUE(idle.finish());
  EXPECT_EQ(idle.bytes_written(), 0u);
  EXPECT_EQ(fs::last_write_time(state), before);
}

TEST_F(StateWriterTest, AnOlderStateNeverReplacesANewerOne) {
  // Random changes of a few records, with the journal folded in every few kilobytes, read back
  // after every flush and by a later writer: always the newest of every record.
  std::mt19937 random(20261215);
  FileMap files;
  StateWriterOptions options;
  options.fold_at_least = 4096;
  auto writer = std::make_unique<StateWriter>(state, options);
  for (int round = 0; round < 300; ++round) {
    const int file = std::uniform_int_distribution<int>(0, 40)(random);
    if (random() % 4 == 0) {
      files.erase(key_of(file));
      ASSERT_TRUE(writer->erase(key_of(file)));
    } else {
      files.insert_or_assign(entry(file, round));
      ASSERT_TRUE(writer->put(entry(file, round)));
    }
    if (random() % 8 == 0) {
      ASSERT_TRUE(writer->flush());
      ASSERT_EQ(on_disk(), files) << "round " << round;
    }
    if (round % 100 == 99) {
      // The engine stops and a new one goes on from what it left.
      ASSERT_TRUE(writer->finish());
      EXPECT_GT(writer->folds(), 1u);
      ASSERT_EQ(on_disk(), files);
      writer = std::make_unique<StateWriter>(state, options);
    }
  }
  ASSERT_TRUE(writer->flush());
  EXPECT_EQ(on_disk(), files);
}

TEST_F(StateWriterTest, ALeftoverJournalIsFoldedInFirstDamagedEndAndAll) {
  FileMap files;
  files.insert_or_assign(entry(1, 1));
  ASSERT_TRUE(write_state_file(state, files, fileio::Flush::no));
  std::string lines;
  append_journal_put(lines, entry(2, 1));
  files.insert_or_assign(entry(2, 1));
  append_journal_put(lines, entry(3, 1));
  lines.resize(lines.size() - 5);  // a crash in the middle of the last line
  test::write_text(journal, lines);
  EXPECT_EQ(on_disk(), files);

  StateWriter writer(state);
  files.insert_or_assign(entry(4, 1));
  ASSERT_TRUE(writer.put(entry(4, 1)));
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(writer.folds(), 1u);
  // The new line follows the fold, not the damaged end, so it is read.
  EXPECT_EQ(on_disk(), files);

  ASSERT_TRUE(writer.finish());
  EXPECT_EQ(on_disk(), files);

  // The archive take-over appends to a journal with a damaged end after the lines before it.
  lines.clear();
  append_journal_put(lines, entry(6, 1));
  files.insert_or_assign(entry(6, 1));
  test::write_text(journal, lines + "+\"x");
  FileMap taken;
  taken.insert_or_assign(entry(5, 1));
  ASSERT_TRUE(append_state_journal(state, taken));
  files.insert_or_assign(entry(5, 1));
  EXPECT_EQ(on_disk(), files);
}

// The writer's first write (the fold of a journal it cannot open) and the engine's first change
// race each other: whichever comes first, the engine learns of the failure at the latest at its
// next flush, and from then on every change and the end fail as well, with the file untouched.
// Held, the writer fails only after the change was handed over, which must not wait for it.
TEST_F(StateWriterTest, AFailedWriteIsAFailedSaveFromThenOn) {
  fs::create_directory(journal);  // the journal cannot be opened
  FileMap files;
  ASSERT_TRUE(write_state_file(state, files, fileio::Flush::no));
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "the writer held until the change is handed over" : "the writer free");
    std::promise<void> handed;
    std::shared_future<void> go = handed.get_future().share();
    StateWriterOptions options;
    if (held) options.before_write = [go] { go.wait(); };
    StateWriter writer(state, options);
    auto first = writer.put(entry(1, 1));
    if (held) {
      EXPECT_TRUE(first) << "handing over does not wait for the disk";
    }
    if (!first) {
      EXPECT_EQ(first.error().kind(), SyncErrorKind::StateWriteFailed);
    }
    handed.set_value();
    auto flushed = writer.flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().kind(), SyncErrorKind::StateWriteFailed);
    auto later = writer.put(entry(2, 1));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().kind(), SyncErrorKind::StateWriteFailed);
    EXPECT_FALSE(writer.erase(key_of(1)));
    EXPECT_FALSE(writer.finish());
    EXPECT_FALSE(writer.finished());
    EXPECT_EQ(test::read_text(state), write_state_json(files));
  }
}

// A fold puts its new file in place and then empties the journal. A reader that took the old
// file and then found the journal emptied has read neither the journal's records nor the file
// that holds them now: it must read again. The journal is a pipe here, so the reader waits at it
// right after reading the file, while the test folds.
TEST_F(StateWriterTest, AReadingMeetingAFoldReadsTheFoldedFile) {
  FileMap before;
  before.insert_or_assign(entry(1, 1));
  ASSERT_TRUE(write_state_file(state, before, fileio::Flush::no));
  ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] { return read_state_file(state); });

  const int pipe = ::open(journal.c_str(), O_WRONLY);  // returns once the reader has the file read
  ASSERT_GE(pipe, 0);
  FileMap folded = before;
  folded.insert_or_assign(entry(2, 1));
  ASSERT_TRUE(write_state_file(state, folded, fileio::Flush::no));
  fs::remove(journal);
  test::write_text(journal, "");
  ::close(pipe);

  auto read = reading.get();
  ASSERT_TRUE(read) << read.error().describe();
  EXPECT_EQ(read->files, folded);
}

TEST_F(StateWriterTest, AStateThatCannotBeReadIsNotWrittenOver) {
  fs::create_directories(state / "inside");
  EXPECT_FALSE(read_state_file(state));
  StateWriter writer(state, {.fold_at_least = 0, .before_write = {}});
  ASSERT_TRUE(writer.put(entry(1, 1)));
  ASSERT_TRUE(writer.put(entry(2, 1)));
  // A fold would have to read the file; it fails instead of writing what it could not read.
  EXPECT_FALSE(writer.finish());
  EXPECT_TRUE(fs::is_directory(state / "inside"));
}

// A pass reports its end only once the records it changed are on disk, however slow the disk.
TEST(StateWriterPass, APassEndsOnlyWhenItsChangesAreOnDisk) {
  auto store = std::make_shared<test::MemoryObjectStore>();
  test::SyncJob job(store, store);
  std::atomic<bool> slow{true};
  job.context().state_writer_options.before_write = [&] {
    if (slow) std::this_thread::sleep_for(50ms);
  };
  for (int i = 0; i < 5; ++i) job.write(fmt::format("dosya {}.txt", i), fmt::format("içerik {}", i));
  for (int i = 0; i < 5; ++i) job.put_remote(fmt::format("uzak {}.txt", i), fmt::format("uzak {}", i));

  for (int pass = 0; pass < 4; ++pass) {
    ASSERT_TRUE(job.pass());
    const SyncStatus status = job.status();
    ASSERT_FALSE(status.scanning);
    auto read = read_state_file(job.context().state_path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->files, job.context().files) << "pass " << pass;
    job.clock().advance(kSettleDelay);
  }
  EXPECT_EQ(job.context().files.size(), 10u);
  slow = false;
}

}  // namespace
}  // namespace kelpo::sync
