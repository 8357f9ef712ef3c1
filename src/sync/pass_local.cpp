// The local side of a pass: the walk of the job folder, each file's decision and upload, the
// sweep of stale failure records, the check of every record against the disk, the state save,
// the error rows and the final status.

#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/scope_exit.hpp"
#include "platform/files.hpp"
#include "sync/local_time.hpp"
#include "sync/local_walk.hpp"
#include "sync/names.hpp"
#include "sync/pass.hpp"
#include "sync/transfer.hpp"

namespace kelpo::sync {
namespace fs = std::filesystem;

namespace {

bool is_paused(const SyncShared& shared) { return shared.control.lock()->paused; }

void set_uploading(SyncShared& shared, std::optional<std::string> path) {
  shared.status.lock()->uploading = std::move(path);
}

void remember_retry(SyncContext& context, const std::string& key, const LocalFile& file, const Fingerprint& fp,
                    const SyncError& error) {
  std::uint32_t attempts = 0;
  if (auto it = context.retries.find(key); it != context.retries.end() && it->second.fingerprint == fp)
    attempts = it->second.attempts;
  context.retries.insert_or_assign(key, RetryRecord{file.relative_path, fp, sync_error_message(error), attempts + 1,
                                                    context.clock->now() + retry_delay(context.retry_base, attempts)});
}

enum class FileOutcome { next, pending, stop_files };

// A walked file's fingerprint. While the walk is current an unchanged file is answered from the
// digest cache with the walk's metadata, without a call to the system. A file the cache cannot
// answer for (new, changed, or changed so recently that the cache does not keep it yet) is read;
// that costs this file alone, and the walk still stands for the others.
std::optional<Fingerprint> fingerprint_local(SyncContext& context, PassState& pass, JobTree& tree,
                                             const LocalFile& file) {
  if (pass.walk_current)
    if (auto fp = context.digests.fingerprint_of(file.metadata)) return fp;
  return tree.fingerprint(file.relative_path, &context.digests, context.stop);
}

// The versions the pass expects to send after the file being handled (see versions_ahead).
using VersionsAhead = std::function<std::vector<SentVersion>()>;

// The object a file's upload goes to. A file whose key is listed, or recorded with an object that
// is not known to be gone, goes to that object, whatever the letter case of either name: one file
// key is one object, never a second one beside it that no pass would list.
// `listed` is the file key's object in the listing, if it is there.
std::string upload_path(const PassState& pass, RemoteIndex::const_iterator listed, const Entry* entry,
                        const LocalFile& file) {
  if (listed != pass.remote.end()) return std::string(listed->second.relative_path);
  if (entry && !entry->remote_deleted()) return std::string(entry->path());
  return file.relative_path;
}

// Whether a file due for an upload may be sent now: not while the job is paused, and only once the
// pass has seen the same fingerprint for the whole settle delay.
bool ready_to_send(SyncContext& context, const std::string& key, const Fingerprint& walked_fp) {
  if (is_paused(*context.shared)) return false;

  // Settling: the same fingerprint seen for the whole settle delay.
  const runtime::TimePoint now = context.clock->now();
  if (auto it = context.settle.find(key); it != context.settle.end() && it->second.fingerprint == walked_fp)
    return !(now - it->second.first_seen < context.settle_delay);
  context.settle.insert_or_assign(key, SettleRecord{walked_fp, now});
  return false;
}

// The file held for its copy, when it is still the version the pass saw; none (the file waits)
// when it cannot be held or has changed.
std::optional<platform::WriteGuard> hold_file(SyncContext& context, const LocalFile& file,
                                              const Fingerprint& walked_fp) {
  // While the copy is made no other program can open the file for writing; the file is reached
  // without following a link, so nothing outside the job folder is ever sent.
  auto parent = open_parent_folder(context.job_folder, file.relative_path);
  if (!parent) return std::nullopt;
  platform::GuardOpen opened = parent->folder.open_write_guard(parent->name);
  if (opened.outcome != platform::GuardOpen::Outcome::guarded) return std::nullopt;
  // The file as it is now, held: while its metadata shows the version the cache has hashed
  // (as the walk's did a moment ago), the cache answers; the copy is checked against it anyway.
  std::optional<Fingerprint> held_fp;
  struct stat held_metadata {};
  if (::fstat(opened.guard->fd(), &held_metadata) == 0) held_fp = context.digests.fingerprint_of(held_metadata);
  if (!held_fp) held_fp = fingerprint_fd(opened.guard->fd(), context.stop);
  if (!held_fp || *held_fp != walked_fp) return std::nullopt;
  return std::move(opened.guard);
}

// Where an upload goes and which version of the object it replaces.
struct UploadTarget {
  RemoteIndex::const_iterator listed;  // the file key's object in the listing, if it is there
  std::string path;                    // the object's path (see upload_path)
  std::string key;                     // the object's key in the store
  // The recorded version, unless the record's object is known to be gone: then it goes as new.
  std::optional<std::string> if_match;
};

UploadTarget upload_target(const SyncContext& context, const PassState& pass, const std::string& key,
                           const Entry* entry, const LocalFile& file) {
  UploadTarget target;
  target.listed = pass.remote.find(key);
  target.path = upload_path(pass, target.listed, entry, file);
  target.key = object_key(context.key_prefix, target.path);
  if (entry && !entry->remote_deleted()) target.if_match = std::string(entry->etag());
  return target;
}

// Sent as a new object, refused because the object exists: when it still is the recorded
// version (its record was marked gone by mistake), the edit is an update of that version and goes
// again as one; otherwise the refusal stands. A fatal failure of the look-up is answered as the
// upload's, and ends the pass there as one would.
SyncResult<std::string> send_as_update(SyncContext& context, const PassState& pass, const fs::path& copy,
                                       const UploadTarget& target, const Entry& entry,
                                       SyncResult<std::string> refused) {
  std::optional<std::string> current;
  if (target.listed != pass.remote.end()) {
    current = std::string(target.listed->second.etag);
  } else {
    auto found = find_remote_object(*context.store, target.key, context.stop);
    if (!found && found.error().is_fatal()) return std::unexpected(std::move(found).error());
    if (found) current = std::move(*found);
  }
  if (!current || *current != entry.etag()) return refused;
  return context.store->upload_remote_object(target.key, copy, *current, upload_progress(context.shared), context.stop);
}

// The checked copy sent to the store, its version (read from `file`) written as sent first.
SyncResult<std::string> upload_copy(SyncContext& context, const PassState& pass, const fs::path& copy,
                                    const UploadTarget& target, const Fingerprint& walked_fp,
                                    const std::optional<FileIdentity>& file, const Entry* entry,
                                    const VersionsAhead& ahead) {
  // The store may take the version and the engine die (or lose the reply) before it is
  // recorded: the version is on disk before the request goes out, so that a later download of
  // it is known as this engine's own, even after a restart, while the file it was read from is
  // still under the name.
  if (auto kept = remember_sent_version(context, target.path, walked_fp, file, ahead); !kept)
    return std::unexpected(std::move(kept).error());
  auto uploaded = context.store->upload_remote_object(target.key, copy, target.if_match,
                                                      upload_progress(context.shared), context.stop);
  if (!uploaded && uploaded.error().kind() == SyncErrorKind::ChangedRemotely && !target.if_match && entry)
    return send_as_update(context, pass, copy, target, *entry, std::move(uploaded));
  return uploaded;
}

// The held file copied, the copy checked against the version the pass saw, and sent: the upload's
// result, or none when the copy is not the file as fingerprinted. A failure on the way (writing
// the version as sent, the look-up of send_as_update) is answered as the upload's.
std::optional<SyncResult<std::string>> send_copy(SyncContext& context, PassState& pass, const LocalFile& file,
                                                 platform::WriteGuard& held, const UploadTarget& target,
                                                 const Fingerprint& walked_fp, const Entry* entry,
                                                 const VersionsAhead& ahead) {
  SyncShared& shared = *context.shared;
  set_uploading(shared, file.relative_path);
  // The copy lies in the engine's own temporary folder, reached through its handle; the store
  // is given its path.
  const fs::path copy = next_temp_path(context);
  const std::string copy_name = copy.filename().native();
  const auto temp_folder = platform::JobFolder::open(context.temp_folder);
  // The last upload's copy becomes this one's, written over; where it cannot, the copy is made
  // anew.
  if (temp_folder && pass.spare_copy) (void)temp_folder->rename_over(*pass.spare_copy, *temp_folder, copy_name);
  pass.spare_copy.reset();
  const ScopeExit clean_up([&] {
    if (temp_folder) pass.spare_copy = copy_name;
    set_uploading(shared, std::nullopt);
  });
  const auto copied = temp_folder
                          ? platform::copy_from_fd(held.fd(), *temp_folder, copy_name, platform::CopyMode::overwrite)
                          : platform::FileResult<std::uint64_t>(std::unexpected(temp_folder.error()));
  const auto copy_fp = copied ? file_fingerprint(*temp_folder, copy_name) : std::nullopt;
  if (!copy_fp || copy_fp->size != walked_fp.size || copy_fp->digest != walked_fp.digest) return std::nullopt;
  const std::optional<FileIdentity> read_from = file_identity(held.fd());
  held.release();
  return upload_copy(context, pass, copy, target, walked_fp, read_from, entry, ahead);
}

// An upload the store took: the file's record, and the file in step unless it changed while it
// was sent (then it waits for the next pass).
SyncResult<FileOutcome> take_upload(SyncContext& context, PassState& pass, JobTree& tree, const LocalFile& file,
                                    const std::string& key, const UploadTarget& target, const std::string& etag,
                                    const Fingerprint& walked_fp) {
  bool pending = false;
  if (const auto after_upload_fp = tree.fingerprint(file.relative_path, &context.digests, context.stop);
      after_upload_fp && *after_upload_fp == walked_fp)
    ++pass.matched;
  else
    pending = true;
  const bool new_object = !pass.remote.contains(key);
  if (new_object) ++pass.remote_count;
  context.retries.erase(key);
  if (auto recorded = record_synced_file(context, target.path, etag, walked_fp); !recorded)
    return std::unexpected(recorded.error());
  // A long first upload shows its progress file by file, not only at the pass's end.
  show_finished_transfer(
      *context.shared,
      {.path = file.relative_path, .leaves_pending = !pending, .matched = !pending, .new_remote = new_object});
  return pending ? FileOutcome::pending : FileOutcome::next;
}

// An upload the store refused or did not answer: what becomes of the file, by the kind of failure.
SyncResult<FileOutcome> take_upload_failure(SyncContext& context, const LocalFile& file, const std::string& key,
                                            const UploadTarget& target, const Fingerprint& walked_fp,
                                            const SyncError& error) {
  SyncShared& shared = *context.shared;
  switch (error.sorted_kind()) {
    case SyncErrorKind::ChangedRemotely: {
      const std::size_t copies = conflict_rows(shared);
      const auto fetched = download_and_apply(context, target.path);
      if (auto recorded = record_sync_error(context, file.relative_path, fetched); !recorded)
        return std::unexpected(recorded.error());
      // The store's version is in place and the user's kept beside it: the file waits no more.
      if (fetched)
        show_finished_transfer(shared, {.path = file.relative_path, .new_local = conflict_rows(shared) - copies});
      return FileOutcome::next;
    }
    case SyncErrorKind::FileTooLarge:
    case SyncErrorKind::QuotaExceeded:
    case SyncErrorKind::StorageRightUnavailable:
    case SyncErrorKind::InvalidPath:
    case SyncErrorKind::Rejected:
    case SyncErrorKind::Other:
      context.permanent_errors.insert_or_assign(key, PermanentError{file.relative_path, walked_fp, error});
      return FileOutcome::next;
    case SyncErrorKind::SessionExpired:
    case SyncErrorKind::Forbidden:
    case SyncErrorKind::StateWriteFailed:
      return std::unexpected(error);
    case SyncErrorKind::LocalIo:
      return FileOutcome::pending;
    case SyncErrorKind::Unavailable:
      // The store may have taken the version and lost only its reply: it stays among the versions
      // sent until the file is recorded.
      remember_retry(context, key, file, walked_fp, error);
      return FileOutcome::stop_files;
    case SyncErrorKind::NotFound:
      remember_retry(context, key, file, walked_fp, error);
      return FileOutcome::next;
  }
  return FileOutcome::next;
}

// Uploads a file that needs it, stage by stage: ready to send, held and checked, its copy made and
// sent, the result taken. `walked_fp` is the fingerprint the pass saw for the file; each later look
// at the file (held, copied, after the upload) is checked against it.
SyncResult<FileOutcome> upload_file(SyncContext& context, PassState& pass, JobTree& tree, const LocalFile& file,
                                    const std::string& key, const Fingerprint& walked_fp, const Entry* entry,
                                    const VersionsAhead& ahead) {
  if (!ready_to_send(context, key, walked_fp)) return FileOutcome::pending;
  // The upload changes the folder and takes time: the walk stands for it no more.
  pass.walk_current = false;

  auto held = hold_file(context, file, walked_fp);
  if (!held) return FileOutcome::pending;

  const UploadTarget target = upload_target(context, pass, key, entry, file);
  const auto sent = send_copy(context, pass, file, *held, target, walked_fp, entry, ahead);
  if (!sent) {
    context.pass_errors.push_back(ErrorRow{file.relative_path, std::string(pass_text::kCopyFailed)});
    return FileOutcome::pending;
  }
  if (*sent) return take_upload(context, pass, tree, file, key, target, **sent, walked_fp);
  return take_upload_failure(context, file, key, target, walked_fp, sent->error());
}

// A walked file that is not in step with its record (or has none): a remembered failure, a name
// the rules refuse, too large, or due for an upload.
SyncResult<FileOutcome> handle_changed_file(SyncContext& context, PassState& pass, JobTree& tree, const LocalFile& file,
                                            const std::string& key, const Fingerprint& fp, const Entry* entry,
                                            const VersionsAhead& ahead) {
  // The listing left the recorded object out and it is still there: the next pass decides.
  if (pass.unsure.contains(key)) return FileOutcome::pending;

  if (auto it = context.permanent_errors.find(key); it != context.permanent_errors.end()) {
    if (it->second.fingerprint == fp) return FileOutcome::next;
    context.permanent_errors.erase(it);
  }
  if (auto it = context.retries.find(key);
      it != context.retries.end() && it->second.fingerprint == fp && it->second.retry_at > context.clock->now())
    return FileOutcome::next;

  if (!validate_file_name(object_key(context.key_prefix, file.relative_path))) {
    context.pass_errors.push_back(ErrorRow{file.relative_path, std::string(kInvalidPathText)});
    return FileOutcome::next;
  }
  if (fp.size > kMaxUploadBytes) {
    context.permanent_errors.insert_or_assign(
        key, PermanentError{file.relative_path, fp, SyncError(SyncErrorKind::FileTooLarge)});
    return FileOutcome::next;
  }
  return upload_file(context, pass, tree, file, key, fp, entry, ahead);
}

// Where the look-ups for the next file start: the walk's files come in path order, which mostly is
// the key order of the records and of the listing, so the record and the listed object after the
// ones found last are tried first.
struct NextLookups {
  std::size_t record = 0;
  RemoteIndex::const_iterator listed;
};

// One file of the walk: recorded and unchanged (answered without a copy of its key), or changed.
SyncResult<FileOutcome> handle_file(SyncContext& context, PassState& pass, JobTree& tree, const LocalFile& file,
                                    std::string_view key, NextLookups& next, const VersionsAhead& ahead) {
  const auto fp = fingerprint_local(context, pass, tree, file);
  if (!fp) return FileOutcome::pending;

  const auto record = context.files.find(key, next.record);
  const Entry* entry = record != context.files.end() ? &*record : nullptr;
  if (entry) next.record = static_cast<std::size_t>(record - context.files.begin()) + 1;
  if (entry && entry->fingerprint() == *fp) {
    const auto listed = pass.remote.find(key, next.listed);
    if (listed != pass.remote.end()) next.listed = std::next(listed);
    if (listed != pass.remote.end() && listed->second.etag == entry->etag()) ++pass.matched;
    return FileOutcome::next;
  }
  return handle_changed_file(context, pass, tree, file, std::string(key), *fp, entry, ahead);
}

// The file keys of the walked files, packed side by side: a pass over a large job holds one for
// every file until its end. A name that a record holds has the record's key; only the others are
// folded.
class FileKeys {
 public:
  FileKeys(const std::vector<LocalFile>& files, const FileMap& records) {
    std::size_t bytes = 0;
    for (const LocalFile& file : files) bytes += file.relative_path.size();
    // Lower case rarely changes a name's length.
    m_text.reserve(bytes + bytes / 16);
    m_ends.reserve(files.size());
    RecordsByPath known(records);
    for (const LocalFile& file : files) {
      if (const Entry* entry = known.next(file.relative_path)) {
        m_text += entry->key();
      } else {
        const std::string key = file_key(file.relative_path);
        m_text += key;
        known.seek(key);
      }
      m_ends.push_back(m_text.size());
      const std::size_t i = m_ends.size() - 1;
      if (i > 0 && !((*this)[i - 1] < (*this)[i])) m_ascending = false;
    }
  }
  std::size_t size() const { return m_ends.size(); }
  // Whether every key is greater than the one before: then no two are equal, and the keys are
  // in the records' order. Names in one letter case are so whenever their paths are sorted.
  bool ascending() const { return m_ascending; }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : m_ends[i - 1];
    return std::string_view(m_text).substr(start, m_ends[i] - start);
  }

 private:
  std::string m_text;
  std::vector<std::size_t> m_ends;
  bool m_ascending = true;
};

// The versions the pass expects to send after file `from` of the walk: of the files from there on,
// those that settled with the version the walk saw, that their records do not hold and that no
// failure, doubt or rule keeps back. A guess from what is in memory, without a look at the disk:
// each upload still checks its file and its copy, and writes its own version when the guess was
// not it. Taken only when a version must be written anyway, so that one flush serves a run of
// uploads instead of one each.
std::vector<SentVersion> versions_ahead(const SyncContext& context, const PassState& pass,
                                        const std::vector<LocalFile>& files, const FileKeys& keys,
                                        const std::vector<bool>& twins, std::size_t from) {
  constexpr std::size_t kVersionsAhead = 32;
  constexpr std::size_t kFilesLookedAt = 1024;
  std::vector<SentVersion> ahead;
  const runtime::TimePoint now = context.clock->now();
  const std::size_t last = std::min(files.size(), from + kFilesLookedAt);
  for (std::size_t i = from; i < last && ahead.size() < kVersionsAhead; ++i) {
    if (twins[i]) continue;
    const std::string_view key = keys[i];
    const auto settling = context.settle.find(key);
    if (settling == context.settle.end() || now - settling->second.first_seen < context.settle_delay) continue;
    const Fingerprint& fp = settling->second.fingerprint;
    const FileMetadata& m = files[i].metadata;
    if (m.size != fp.size || m.mtime_sec < 0 || m.mtime_sec * 1000 + m.mtime_nsec / 1'000'000 != fp.mtime_ms ||
        fp.size > kMaxUploadBytes || pass.unsure.contains(key))
      continue;
    const Entry* entry = context.files.get(key);
    if (entry && entry->fingerprint() == fp) continue;
    if (const auto it = context.permanent_errors.find(key);
        it != context.permanent_errors.end() && it->second.fingerprint == fp)
      continue;
    if (const auto it = context.retries.find(key);
        it != context.retries.end() && it->second.fingerprint == fp && it->second.retry_at > now)
      continue;
    if (!validate_file_name(object_key(context.key_prefix, files[i].relative_path))) continue;
    ahead.push_back(SentVersion{std::string(key), upload_path(pass, pass.remote.find(key), entry, files[i]), fp});
  }
  return ahead;
}

// Of local files whose names differ only in letter case, the one the state file knows (or else
// the first in sorted order) is synced; the others are answered with an error row. Files with
// one key are found by sorting the keys' hashes, so a folder without such names costs no map.
std::vector<bool> case_twins(SyncContext& context, JobTree& tree, const std::vector<LocalFile>& files,
                             const FileKeys& keys) {
  if (keys.ascending()) return std::vector<bool>(files.size());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hashed;  // hash of the key, index
  hashed.reserve(files.size());
  // A short hash is enough: keys that share one are told apart below.
  for (std::size_t i = 0; i < files.size(); ++i)
    hashed.emplace_back(static_cast<std::uint32_t>(std::hash<std::string_view>{}(keys[i])),
                        static_cast<std::uint32_t>(i));
  std::sort(hashed.begin(), hashed.end());
  std::vector<bool> twins(files.size());
  for (std::size_t run = 0, end = 0; run < hashed.size(); run = end) {
    end = run + 1;
    while (end < hashed.size() && hashed[end].first == hashed[run].first) ++end;
    if (end - run < 2) continue;
    // Indexes ascend within a run; equal hashes of different keys are told apart here.
    std::map<std::string_view, std::vector<std::size_t>> by_key;
    for (std::size_t k = run; k < end; ++k) by_key[keys[hashed[k].second]].push_back(hashed[k].second);
    for (const auto& [key, indexes] : by_key) {
      if (indexes.size() < 2) continue;
      // The record names the object's spelling, which need not be one of the local ones: then
      // the local file holding the recorded version is the synced one.
      std::size_t chosen = indexes.front();
      if (const Entry* entry = context.files.get(key)) {
        const auto exact = std::find_if(indexes.begin(), indexes.end(),
                                        [&](std::size_t i) { return files[i].relative_path == entry->path(); });
        if (exact != indexes.end()) {
          chosen = *exact;
        } else {
          const Fingerprint recorded = entry->fingerprint();
          for (std::size_t i : indexes)
            if (tree.fingerprint(files[i].relative_path, &context.digests, context.stop) == recorded) {
              chosen = i;
              break;
            }
        }
      }
      for (std::size_t i : indexes)
        if (i != chosen) twins[i] = true;
    }
  }
  return twins;
}

// A remembered failure lasts only while its file keeps the version that failed.
void sweep_failures(SyncContext& context) {
  JobTree tree(context.job_folder);
  const auto stale = [&](const std::string& relative, const Fingerprint& fp) {
    const auto now = tree.fingerprint(relative, &context.digests, context.stop);
    return !now || *now != fp;
  };
  std::erase_if(context.permanent_errors,
                [&](const auto& item) { return stale(item.second.path, item.second.fingerprint); });
  std::erase_if(context.retries, [&](const auto& item) { return stale(item.second.path, item.second.fingerprint); });
}

// A record's file is found by file key: its path names the object, and the local name
// may differ in letter case. A key the walk found, while the walk is current, exists without
// another look. A record is dropped only once its object is known to be gone.
SyncResult<void> check_records(SyncContext& context, PassState& pass, const FileKeys& walked_keys) {
  // The walked keys in key order: as they are when ascending, else sorted by their indexes. The
  // records are asked for in key order too, so a look-up goes on from where the last one ended.
  std::vector<std::uint32_t> sorted;
  if (!walked_keys.ascending()) {
    sorted.resize(walked_keys.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = static_cast<std::uint32_t>(i);
    std::sort(sorted.begin(), sorted.end(),
              [&](std::uint32_t a, std::uint32_t b) { return walked_keys[a] < walked_keys[b]; });
  }
  const auto key_at = [&](std::size_t i) { return sorted.empty() ? walked_keys[i] : walked_keys[sorted[i]]; };
  std::size_t at = 0;
  const auto walked = [&](std::string_view key) {
    while (at < walked_keys.size() && key_at(at) < key) ++at;
    return at < walked_keys.size() && key_at(at) == key;
  };
  JobTree tree(context.job_folder);
  for (auto it = context.files.begin(); it != context.files.end();) {
    if (pass.unsure.contains(it->key())) {
      ++it;
      continue;
    }
    const Existence found =
        pass.walk_current && walked(it->key()) ? Existence::exists : tree.existence(tree.resolve(it->path()));
    if (found == Existence::unknown) {
      context.pass_errors.push_back(ErrorRow{std::string(it->path()), std::string(pass_text::kExistenceUnknown)});
      ++it;
      continue;
    }
    const bool present = found == Existence::exists;
    if (present && it->remote_deleted()) {
      pass.remote_deleted.emplace_back(it->path());
    } else if (!present && it->remote_deleted()) {
      if (!pass.remote.contains(it->key())) {
        auto gone = object_gone(context, pass, it->key(), it->path());
        if (!gone) return std::unexpected(std::move(gone).error());
        if (!*gone) {
          ++it;
          continue;
        }
      }
      const std::string key(it->key());
      it = context.files.erase(it);
      if (auto handed = record_removed(context, key); !handed) return std::unexpected(std::move(handed).error());
      continue;
    } else if (!present) {
      pass.local_deleted.emplace_back(it->path());
    }
    ++it;
  }
  return {};
}

std::vector<ErrorRow> error_rows(const SyncContext& context) {
  std::vector<ErrorRow> rows;
  for (const auto& [key, record] : context.permanent_errors)
    rows.push_back(ErrorRow{record.path, sync_error_message(record.error)});
  for (const auto& [key, record] : context.retries)
    rows.push_back(
        ErrorRow{record.path, fmt::format("{} (deneme {}, yeniden denenecek)", record.message, record.attempts)});
  rows.insert(rows.end(), context.pass_errors.begin(), context.pass_errors.end());
  return rows;
}

Phase final_phase(const SyncShared& shared, const PassState& pass, const std::vector<ErrorRow>& rows) {
  if (shared.control.lock()->paused) return Phase::paused;
  if (!rows.empty()) return Phase::attention;
  if (!pass.pending.empty()) return Phase::syncing;
  if (!pass.local_deleted.empty() || !pass.remote_deleted.empty()) return Phase::mismatch;
  if (pass.matched == pass.local_count && pass.matched == pass.remote_count) return Phase::idle;
  return Phase::mismatch;
}

}  // namespace

std::size_t conflict_rows(const SyncShared& shared) { return shared.status.lock()->conflicts.size(); }

runtime::Duration retry_delay(runtime::Duration base, std::uint32_t attempts) {
  constexpr std::chrono::seconds kMaxRetryDelay{600};
  constexpr unsigned kRetryExponentCap = 10;
  const unsigned shift = std::min<unsigned>(attempts, kRetryExponentCap);
  const auto limit = std::chrono::duration_cast<runtime::Duration>(kMaxRetryDelay);
  if (base.count() <= 0) return base;
  if (base > limit || base.count() > (limit.count() >> shift)) return limit;
  return std::min(runtime::Duration(base.count() << shift), limit);
}

SyncResult<Continue> run_local_side(SyncContext& context, PassState& pass) {
  SyncShared& shared = *context.shared;
  shared.status.lock()->phase = Phase::syncing;
  if (!pass.walked || !pass.walk_current) {
    pass.walked.reset();
    auto walked = walk_job_folder(context.job_folder);
    if (!walked) return std::unexpected(std::move(walked).error());
    pass.walked = std::move(*walked);
  }
  pass.walk_current = true;
  const std::vector<LocalFile>& files = *pass.walked;
  pass.local_count = files.size();
  pass.remote_count = pass.remote.size();
  pass.matched = 0;

  const FileKeys keys(files, context.files);
  JobTree tree(context.job_folder);
  const std::vector<bool> twins = case_twins(context, tree, files, keys);

  // A first upload records every file: the records' room is taken once rather than grown step
  // by step, each step holding the old records beside the new room.
  context.files.reserve(files.size());
  NextLookups next{0, pass.remote.begin()};
  std::size_t at = 0;  // the file being handled
  const VersionsAhead ahead = [&] { return versions_ahead(context, pass, files, keys, twins, at + 1); };
  {
    // Versions written ahead for uploads that did not go out are not kept once the files are done.
    const ScopeExit forget_ahead([&] { forget_versions_not_sent(context); });
    // The last upload's copy goes when the files are done, however that ends.
    const ScopeExit remove_spare_copy([&] {
      if (!pass.spare_copy) return;
      if (const auto temp_folder = platform::JobFolder::open(context.temp_folder))
        (void)temp_folder->remove(*pass.spare_copy);
      pass.spare_copy.reset();
    });
    for (std::size_t i = 0; i < files.size(); ++i) {
      at = i;
      if (context.stop.stop_requested()) return Continue::cancelled;
      if (twins[i]) {
        // What is wrong with the name itself comes first: "CON.txt" beside "con.txt" is refused
        // for its name, as either would be alone.
        const bool valid = validate_file_name(object_key(context.key_prefix, files[i].relative_path));
        context.pass_errors.push_back(
            ErrorRow{files[i].relative_path, std::string(valid ? pass_text::kCaseTwin : kInvalidPathText)});
        continue;
      }
      auto outcome = handle_file(context, pass, tree, files[i], keys[i], next, ahead);
      if (!outcome) return std::unexpected(std::move(outcome).error());
      if (*outcome == FileOutcome::pending) pass.pending.push_back(files[i].relative_path);
      if (*outcome == FileOutcome::stop_files) break;
    }
  }

  sweep_failures(context);
  // The walk looked at every file there is: digests of files gone since are of no more use.
  context.digests.drop_unused();
  if (auto checked = check_records(context, pass, keys); !checked) return std::unexpected(checked.error());
  // Every change was handed to the state writer when it was made; the pass reports its end only
  // once they are all on disk. A pass that changed nothing waits for nothing and writes nothing.
  if (auto saved = save_sync_state(context); !saved) return std::unexpected(saved.error());
  std::vector<ErrorRow> rows = error_rows(context);
  const Phase phase = final_phase(shared, pass, rows);

  auto status = shared.status.lock();
  SyncStatus& s = *status;
  s.phase = phase;
  s.scanning = false;
  s.completed_scan = pass.remembered_scan;
  s.pending = std::move(pass.pending);
  s.errors = std::move(rows);
  s.local_deleted = std::move(pass.local_deleted);
  s.remote_deleted = std::move(pass.remote_deleted);
  s.local_count = pass.local_count;
  s.remote_count = pass.remote_count;
  s.matched = pass.matched;
  s.last_sync = local_rfc3339(context.clock->system_now());
  s.problem.reset();
  return Continue::yes;
}

}  // namespace kelpo::sync
