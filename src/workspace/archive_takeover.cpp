#include "workspace/archive_takeover.hpp"

#include <sys/stat.h>

#include <optional>

#include "base/fileio.hpp"
#include "base/uuid.hpp"
#include "platform/diagnostics.hpp"
#include "platform/files.hpp"
#include "sync/local_time.hpp"
#include "sync/names.hpp"
#include "sync/state_writer.hpp"

namespace kelpo::workspace {
namespace {

namespace fs = std::filesystem;

// The file below the job folder, reached one checked name at a time and never through a link;
// its write permission given back; its fingerprint when it is there and steady.
std::optional<sync::Fingerprint> reopen_file(const platform::JobFolder& job, std::string_view relative) {
  if (!sync::validate_file_name(relative)) return std::nullopt;
  const auto parts = sync::split_relative_path(relative);
  std::optional<platform::JobFolder> folder;
  const platform::JobFolder* at = &job;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = at->folder(parts[i]);
    if (!next) return std::nullopt;
    folder.emplace(std::move(*next));
    at = &*folder;
  }
  auto file = at->open_read(parts.back());
  if (!file) return std::nullopt;
  struct stat st {};
  if (::fstat(file->get(), &st) == 0 && S_ISREG(st.st_mode))
    (void)::fchmod(file->get(), (st.st_mode & 07777) | S_IWUSR);
  return sync::fingerprint_fd(file->get());
}

}  // namespace

ArchiveSplit split_archive_records(const std::vector<Downloaded>& records, std::string_view job_prefix) {
  ArchiveSplit split;
  for (const auto& r : records) (r.key.starts_with(job_prefix) ? split.taken : split.kept).push_back(r);
  return split;
}

bool add_take_over_entries(sync::FileMap& files, const std::vector<TakeOverEntry>& entries,
                           const std::string& synced_at) {
  bool added = false;
  for (const auto& e : entries) {
    added |= files.insert(sync::Entry(e.relative_path, e.etag, e.fingerprint, false, synced_at));
  }
  return added;
}

std::size_t take_over_archive_files(const ArchiveTakeOver& env, const JobFiles& job_files,
                                    const JobFolderEntry& folder) {
  const auto records_path = env.computer.data.archive_readonly();
  // The job id names the state file: only the shape of an order id can.
  if (!records_path || !is_uuid_shape(job_files.job_id())) return 0;
  std::lock_guard hold(env.records_lock);
  const std::string prefix = job_prefix(folder);
  ArchiveSplit split = split_archive_records(read_archive_records(*records_path), prefix);
  if (split.taken.empty()) return 0;

  std::vector<TakeOverEntry> entries;
  if (auto job = open_job_folder(job_files.company_cache(), folder)) {
    for (const auto& record : split.taken) {
      const std::string_view relative = std::string_view(record.key).substr(prefix.size());
      auto now = reopen_file(*job, relative);
      // A file changed since the download stays a local change for the engine to upload.
      if (!now || now->size != record.size || now->mtime_ms != record.mtime_ms) continue;
      entries.push_back({std::string(relative), record.etag, *now});
    }
  }

  if (!entries.empty()) {
    const fs::path state_path = job_files.state();
    auto state = sync::read_state_file(state_path);
    if (!state) {
      // A state that is there but cannot be read is not written to; the records wait.
      platform::append_diagnostic(env.computer.data, "archive take-over skipped: the sync state file cannot be read");
      return 0;
    }
    if (state->rejected)
      platform::append_diagnostic(
          env.computer.data, "sync state file rejected, taken as empty by the archive take-over: " + *state->rejected);
    // Only records the state does not hold yet, added to the journal beside the state file that
    // every reader replays: the engine folds them into the file when it next writes it.
    sync::FileMap added;
    if (add_take_over_entries(added, entries, sync::local_rfc3339(env.computer.clock.system_now()))) {
      added.erase_if([&](const sync::Entry& entry) { return state->files.contains(entry.key()); });
      std::error_code ec;
      fs::create_directories(state_path.parent_path(), ec);
      if (!added.empty() && !sync::append_state_journal(state_path, added)) {
        platform::append_diagnostic(env.computer.data, "archive take-over: the sync state file could not be written");
        return 0;
      }
    }
  }

  (void)write_archive_records(*records_path, split.kept);
  if (!entries.empty())
    platform::append_diagnostic(env.computer.data,
                                "archive files taken over by the job: " + std::to_string(entries.size()));
  return entries.size();
}

}  // namespace kelpo::workspace
