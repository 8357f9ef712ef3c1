#pragma once
// Taking over the files that the read-only archive opening fetched into a job's folder: when the
// job is activated in local-cache mode they become synced files of the job instead of new local
// files, so nothing is uploaded twice and no conflict copy appears.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/user_platform.hpp"
#include "sync/state_file.hpp"
#include "workspace/archive_records.hpp"
#include "workspace/folder_index.hpp"
#include "workspace/job_files.hpp"

namespace kelpo::workspace {

// The archive records split for one job: those under its prefix, and all others, each in the
// order read.
struct ArchiveSplit {
  std::vector<Downloaded> taken;
  std::vector<Downloaded> kept;
};
ArchiveSplit split_archive_records(const std::vector<Downloaded>& records, std::string_view job_prefix);

// One file that still is as it was downloaded: its path below the job folder as on disk, the
// etag the store gave it and the file as it is now.
struct TakeOverEntry {
  std::string relative_path;
  std::string etag;
  sync::Fingerprint fingerprint;
};

// Adds the entries to the job's files, each under its file key (the lower-cased relative path,
// the key the engine looks files up by) with the real-case path; an entry already there stays
// as it is. Answers whether anything was added.
bool add_take_over_entries(sync::FileMap& files, const std::vector<TakeOverEntry>& entries,
                           const std::string& synced_at);

struct ArchiveTakeOver {
  const runtime::UserPlatform& computer;
  // The lock every read-change-write of the archive record file is done under.
  std::mutex& records_lock;
};

// The job's folder and state file are the ones `job` names. Every archive record under the job's
// prefix leaves the record file; those whose file is unchanged since the download are entered in the
// state file as synced, and their files become writable again. The record file is rewritten
// only after the state file holding the entries is safely on disk, so a failed state write
// keeps the records for the next activation. Nothing is written when the job has no records.
// Answers the number of files taken over.
std::size_t take_over_archive_files(const ArchiveTakeOver& env, const JobFiles& job, const JobFolderEntry& folder);

}  // namespace kelpo::workspace
