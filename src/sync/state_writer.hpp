#pragma once
// The job's records on disk between two writes of the whole state file: an append-only journal
// beside the file, one line per changed record, and the writer that keeps both on disk on a
// thread of its own. The engine hands each change over and goes on; the writer appends the
// changes in groups, each group forced to disk once, and folds the journal into a new whole
// state file when the journal has grown as large as the file and when the job stops. So the
// bytes written grow with the changes, not with the job, and the engine never waits for the
// disk between two files.
//
// Whoever reads the records reads both (read_state_file): the file, then the journal's lines
// applied in order. Every line names a record whole (its new content, or its removal), so
// applying a line twice changes nothing: a crash after a fold renamed the new file but before it
// emptied the journal leaves lines the file already holds, and they read the same again.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.hpp"
#include "base/fileio.hpp"
#include "sync/state_file.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::sync {

// The journal beside a state file: the last extension replaced by "journal".
std::filesystem::path state_journal_path(const std::filesystem::path& state_path);

// One journal line each: a record as the state file holds it, or the removal of a file key.
// A line ends with a check value of its text, so that a line a crash cut short or left half
// written is known.
void append_journal_put(std::string& out, const Entry& entry);
void append_journal_erase(std::string& out, std::string_view key);

// Applies the journal's lines to `files` in order, up to the first line that is incomplete or
// damaged (only the last group written before a crash can be). Answers how many bytes of the
// journal that is.
std::size_t replay_state_journal(FileMap& files, std::string_view journal);

struct StateOnDisk {
  FileMap files;
  // Why the state file was not taken (it is invalid); its records are then none.
  std::optional<std::string> rejected;
};

// The records as the state file and its journal hold them. A missing or invalid state file
// counts as no records (the journal still applies); a state file or journal that is there but
// cannot be read is a failure, so that no caller writes over records it merely could not read.
Result<StateOnDisk> read_state_file(const std::filesystem::path& state_path);

// Appends the records to the journal beside `state_path` and forces them to disk, for a writer
// other than the engine's (the archive take-over, before the engine starts). A damaged end left
// by a crash is cut off first, so the new lines are read.
Result<void> append_state_journal(const std::filesystem::path& state_path, const FileMap& records);

struct StateWriterOptions {
  // The journal is folded into the state file once it holds more bytes than the state file, and
  // at least this many: a small job does not rewrite its file for every few changes.
  std::uint64_t fold_at_least = 256 * 1024;
  // Called on the writer's thread before it writes a group or folds; lets tests hold the writer.
  std::function<void()> before_write;
};

class StateWriter {
 public:
  // The thread starts at once. A journal left by an engine that did not finish (a crash) is
  // folded in first, which also drops a damaged end.
  explicit StateWriter(std::filesystem::path state_path, StateWriterOptions options = {});
  // Finishes (see finish) unless that was done; its failure is then lost.
  ~StateWriter();
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

  // Hands over a changed record, or a removed one, and returns without waiting. Fails
  // (StateWriteFailed) once a write has failed: nothing handed over after it is written.
  SyncResult<void> put(const Entry& entry);
  SyncResult<void> erase(std::string_view key);
  // Waits until everything handed over is on disk (or a write failed).
  SyncResult<void> flush();
  // Waits, folds the journal into the state file when it holds anything, and ends the thread.
  // Nothing can be handed over afterwards.
  SyncResult<void> finish();

  // Whether it finished without a failure: a later change needs a new writer. One whose write
  // failed stays, so that every later change fails as well.
  bool finished() const;

  // Bytes written to the journal and to state files so far.
  std::uint64_t bytes_written() const;
  // Groups forced to disk and whole files written so far.
  std::uint64_t groups_written() const;
  std::uint64_t folds() const;

 private:
  SyncResult<void> hand_over(std::string line);
  SyncResult<void> failure_locked() const;
  void run();
  SyncResult<void> append(std::string_view group);
  SyncResult<void> fold();
  // The fold made while reading: false when the file cannot be merged so.
  Result<bool> fold_on_the_way();

  const std::filesystem::path m_state_path;
  const std::filesystem::path m_journal_path;
  const StateWriterOptions m_options;

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;     // the writer: work handed over, or finish asked
  std::condition_variable m_written;  // the engine: a group is on disk, a write failed, the end
  std::string m_pending;              // lines not yet taken by the writer
  std::uint64_t m_handed = 0;         // changes handed over
  std::uint64_t m_durable = 0;        // of those, on disk
  bool m_finishing = false;
  bool m_ended = false;
  std::optional<SyncError> m_failed;
  std::uint64_t m_bytes = 0;
  std::uint64_t m_groups = 0;
  std::uint64_t m_folds = 0;

  // The writer thread's own.
  fileio::DurableLog m_journal;
  std::uint64_t m_journal_bytes = 0;
  std::uint64_t m_state_bytes = 0;
  bool m_fold_first = false;

  std::thread m_thread;  // last: started after everything it uses
};

}  // namespace kelpo::sync
