#pragma once
// The engine's own working record for one job, built at activation and owned by its loop.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/fileio.hpp"
#include "runtime/clock.hpp"
#include "sync/file_identity.hpp"
#include "sync/fingerprint.hpp"
#include "sync/object_store.hpp"
#include "sync/state_file.hpp"
#include "sync/state_writer.hpp"
#include "sync/status.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::sync {

// A changed local file waits until its fingerprint stayed the same for the settle delay.
struct SettleRecord {
  Fingerprint fingerprint;
  runtime::TimePoint first_seen;
};

// A failure that is not retried until the file changes.
struct PermanentError {
  std::string path;
  Fingerprint fingerprint;
  SyncError error;
};

// A failure retried at `retry_at` unless the file changes first.
struct RetryRecord {
  std::string path;
  Fingerprint fingerprint;
  std::string message;
  std::uint32_t attempts = 0;
  runtime::TimePoint retry_at;
};

// A version of an object whose download failed: not fetched again before `retry_at`, unless
// the object gets another version or the user asks for a retry.
struct DownloadRetry {
  std::string path;
  std::string etag;
  std::string message;  // the row shown meanwhile
  std::uint32_t attempts = 0;
  runtime::TimePoint retry_at;
};

// A version an upload sent and the engine has not seen recorded: the store may hold it under a
// tag this engine never learnt.
struct SentVersion {
  std::string key;   // file key
  std::string path;  // the object's relative path
  Fingerprint fingerprint;
  // The file the upload read the version from; none when it is not known (a version written
  // ahead of its upload, or kept by an earlier build).
  std::optional<FileIdentity> file = std::nullopt;
};

inline constexpr std::chrono::seconds kRetryBase{15};
inline constexpr std::chrono::seconds kSettleDelay{3};

// Every map here is keyed by file key.
struct SyncContext {
  std::filesystem::path job_folder;
  std::filesystem::path temp_folder;
  std::filesystem::path state_path;
  std::string key_prefix;
  std::string conflict_label;
  std::vector<ErrorRow> pass_errors;
  runtime::Duration retry_base = kRetryBase;
  std::map<std::string, SettleRecord, std::less<>> settle;
  runtime::Duration settle_delay = kSettleDelay;
  std::shared_ptr<ObjectStore> store;
  std::map<std::string, PermanentError, std::less<>> permanent_errors;
  std::map<std::string, RetryRecord, std::less<>> retries;
  std::map<std::string, DownloadRetry> download_retries;
  // Versions sent and not yet recorded, oldest first: a download of one is this engine's own
  // version, not a rival of the newer local file, while that file is the one the upload read. Each is added to a small
  // file beside the state file before its upload's request goes out, so that a crash or a restart keeps it; the file is
  // read with the first need and written anew (changed: the lists lost versions since) only once
  // the records are on disk. A file's versions leave once a listing shows the store did not take
  // them.
  std::vector<SentVersion> sent_unconfirmed;
  bool sent_unconfirmed_read = false;
  bool sent_unconfirmed_changed = false;
  // Versions the file holds beyond the list it was last written with: appended since, or read.
  // Once they are this many, the records are put on disk and the file is written anew.
  std::size_t sent_appended = 0;
  std::size_t sent_rewrite_after = 512;
  // Versions written to the file ahead of their uploads, with the version of a file being sent
  // (one flush for a run of uploads), whose requests have not gone out: the store cannot hold
  // them, and no download counts as one of them. Each moves to the list above as its request
  // goes out; those still here when the pass is done with its files were not sent, and leave.
  std::vector<SentVersion> sent_ahead;
  // The file, held open while this engine adds to it.
  fileio::DurableLog sent_file;
  std::shared_ptr<SyncShared> shared;
  std::stop_token stop;
  FileMap files;
  // Keeps the files map on disk: every change to the map is handed to it as it is made, and
  // the engine waits for it only where the records must be on disk (the end of a pass, the end
  // of the engine). Made with the first change.
  std::unique_ptr<StateWriter> state_writer;
  StateWriterOptions state_writer_options;
  std::uint64_t temp_counter = 0;
  // Whether this engine has looked for conflict names left by a placement it did not finish.
  bool placements_checked = false;

  // Time for records and periods; the real clock unless a test gives another.
  runtime::Clock* clock = &runtime::real_clock();
  // Digests of unchanged job files, for the life of the engine.
  DigestCache digests;
};

// Hands the record as the files map now holds it, or its removal from the map, to the job's
// state writer and returns without waiting for the disk. A write of the writer that failed is
// reported here (StateWriteFailed) at the latest by the next change.
SyncResult<void> record_changed(SyncContext& context, const Entry& entry);
SyncResult<void> record_removed(SyncContext& context, std::string_view key);

// Waits until every change handed over is on disk, then brings the file of sent versions in line
// with the records (settle_sent_versions). Any failure is StateWriteFailed; the map keeps its
// changes.
SyncResult<void> save_sync_state(SyncContext& context);

// Waits as save_sync_state does, then folds the journal into one whole state file and ends the
// writer: what the engine does before it ends, so that whoever reads the state next finds it
// whole. The writer stays for its figures; a later change starts a new one.
SyncResult<void> finish_sync_state(SyncContext& context);

// The part of an e-mail address before its first '@', only Unicode letters and digits and
// '-', '.', '_', at most 20 of them, in normalisation form C; "kullanici" when nothing remains.
std::string conflict_label_from_email(std::string_view email);

}  // namespace kelpo::sync
