#pragma once
// The engine's own working record for one job, built at activation and owned by its loop.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "runtime/clock.hpp"
#include "sync/fingerprint.hpp"
#include "sync/object_store.hpp"
#include "sync/state_file.hpp"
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
  std::map<std::string, SettleRecord> settle;
  runtime::Duration settle_delay = kSettleDelay;
  std::shared_ptr<ObjectStore> store;
  std::map<std::string, PermanentError> permanent_errors;
  std::map<std::string, RetryRecord> retries;
  std::map<std::string, DownloadRetry> download_retries;
  std::shared_ptr<SyncShared> shared;
  std::stop_token stop;
  FileMap files;
  // Whether the state file holds the files map as it is now: false until this engine's first
  // save and after every change not saved yet. A pass that changed no record leaves the file
  // alone; every change is still on disk before the pass ends.
  bool files_saved = false;
  std::uint64_t temp_counter = 0;
  // Whether this engine has looked for conflict names left by a placement it did not finish.
  bool placements_checked = false;

  // Time for records and periods; the real clock unless a test gives another.
  runtime::Clock* clock = &runtime::real_clock();
  // Digests of unchanged job files, for the life of the engine.
  DigestCache digests;
};

// Writes the files map to the state file through its temporary, flushed to disk before the
// rename and the folder after it. Any failure is StateWriteFailed; the map keeps its changes.
SyncResult<void> save_sync_state(SyncContext& context);

// The part of an e-mail address before its first '@', only Unicode letters and digits and
// '-', '.', '_', at most 20 of them; "kullanici" when nothing remains.
std::string conflict_label_from_email(std::string_view email);

}  // namespace kelpo::sync
