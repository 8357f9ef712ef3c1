// The remote side of a pass: its start, the deletions the user queued, the listing, the
// download plan, the downloads and the marks on records whose objects are no longer listed.

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "sync/local_walk.hpp"
#include "sync/names.hpp"
#include "sync/pass.hpp"
#include "sync/transfer.hpp"

namespace kelpo::sync {
namespace fs = std::filesystem;

namespace {

enum class DownloadKind : std::uint8_t { Replace = 1, Conflict = 2 };

struct PlannedDownload {
  std::string key;
  std::string relative_path;
  std::string etag;  // as listed
  DownloadKind kind;
};

bool paused(const SyncShared& shared) { return shared.control.lock()->paused; }

void add_row(SyncContext& context, std::string path, std::string_view message) {
  context.pass_errors.push_back(ErrorRow{std::move(path), std::string(message)});
}

// The pass begins: the queued deletions and a retry request are taken.
std::vector<std::string> begin_pass(SyncContext& context, PassState& pass) {
  SyncShared& shared = *context.shared;
  {
    auto status = shared.status.lock();
    status->scanning = true;
    status->drained = false;
    pass.remembered_scan = status->requested_scan;
  }
  context.pass_errors.clear();
  std::vector<std::string> queue;
  bool reset = false;
  {
    auto control = shared.control.lock();
    queue = std::exchange(control->delete_queue, {});
    reset = std::exchange(control->reset, false);
  }
  if (reset) {
    context.permanent_errors.clear();
    context.retries.clear();
    context.download_retries.clear();
    shared.control.lock()->paused = false;
  }
  return queue;
}

// An object is deleted only when its file is known, still listed as far as the engine
// knows, and gone from the job folder.
SyncResult<void> delete_queued(SyncContext& context, const std::vector<std::string>& queue) {
  JobTree tree(context.job_folder);
  for (const std::string& path : queue) {
    const auto it = context.files.find(file_key(path));
    if (it == context.files.end() || it->remote_deleted()) continue;
    // The file may be there under another letter case: the user renamed it, or its object is
    // spelled otherwise than the local name.
    if (tree.existence(tree.resolve(it->path())) != Existence::missing) continue;
    const Entry entry = *it;
    auto deleted =
        context.store->delete_remote_object(object_key(context.key_prefix, entry.path()), entry.etag(), context.stop);
    if (deleted || deleted.error().kind() == SyncErrorKind::NotFound) {
      const std::string key(it->key());
      context.files.erase(it);
      if (auto handed = record_removed(context, key); !handed) return handed;
      continue;
    }
    if (deleted.error().is_fatal()) return std::unexpected(deleted.error());
    add_row(context, std::string(entry.path()), sync_error_message(deleted.error()));
  }
  return {};
}

// The walk of the job folder on a thread of its own, so that it goes on while the listing waits
// for the service: it reads only the local disk and needs nothing of the listing. Whatever
// becomes of the pass, the thread has ended once this object is gone: going early (a failed or
// cancelled listing), it stops the walk and waits for it.
class WalkAlongside {
 public:
  explicit WalkAlongside(fs::path job_folder) : m_folder(std::move(job_folder)) {
    try {
      m_thread = std::jthread([this](std::stop_token stop) {
        name_walk_thread();
        try {
          m_result.emplace(walk_job_folder(m_folder, stop));
        } catch (...) {
          m_exception = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: the walk is made by `take`, after the listing.
    }
  }
  WalkAlongside(const WalkAlongside&) = delete;
  WalkAlongside& operator=(const WalkAlongside&) = delete;

  // Waits for the walk and answers what it found.
  SyncResult<std::vector<LocalFile>> take() {
    if (m_thread.joinable()) m_thread.join();
    if (m_exception) std::rethrow_exception(m_exception);
    if (!m_result) return walk_job_folder(m_folder);
    return std::move(*m_result);
  }

 private:
  fs::path m_folder;
  std::optional<SyncResult<std::vector<LocalFile>>> m_result;
  std::exception_ptr m_exception;
  std::jthread m_thread;  // last: its destructor asks the walk to stop and waits for it
};

// A listed object's local file as the walk found it: its fingerprint from the digest cache, or
// none when the walk cannot tell (no file under that very name, or a version not in the cache).
// The plan asks in file-key order, which mostly is the walk's order too: the file after the one
// found last is tried before the whole list is searched.
class WalkedFiles {
 public:
  std::optional<Fingerprint> fingerprint(SyncContext& context, PassState& pass, std::string_view relative_path) {
    if (!pass.walk_current) return std::nullopt;
    const std::vector<LocalFile>& walked = *pass.walked;
    auto it = walked.begin() + static_cast<std::ptrdiff_t>(m_next);
    if (it == walked.end() || it->relative_path != relative_path)
      it = std::lower_bound(walked.begin(), walked.end(), relative_path,
                            [](const LocalFile& f, std::string_view p) { return f.relative_path < p; });
    if (it == walked.end() || it->relative_path != relative_path) return std::nullopt;
    m_next = static_cast<std::size_t>(it - walked.begin()) + 1;
    return context.digests.fingerprint_of(it->metadata);
  }

 private:
  std::size_t m_next = 0;
};

// The download plan. While the walk answers for every file, the plan costs no call to the system.
std::vector<PlannedDownload> plan_downloads(SyncContext& context, PassState& pass) {
  std::vector<PlannedDownload> plan;
  // A failed version waits; another version of the object is tried at once.
  std::erase_if(context.download_retries, [&](const auto& item) {
    const auto listed = pass.remote.find(item.first);
    return listed == pass.remote.end() || listed->second.etag != item.second.etag;
  });
  const runtime::TimePoint now = context.clock->now();
  JobTree tree(context.job_folder);
  WalkedFiles walked;
  // The records are in file-key order too: the one after the record found last is tried first.
  auto next_entry = context.files.begin();
  for (const auto& [key, file] : pass.remote) {
    auto fp = walked.fingerprint(context, pass, file.relative_path);
    if (!fp) {
      const std::string local = tree.resolve(file.relative_path);
      fp = tree.fingerprint(local, &context.digests, context.stop);
      if (!fp && tree.existence(local) != Existence::missing) {
        add_row(context, std::string(file.relative_path), pass_text::kLocalUnreadable);
        continue;
      }
    }
    auto entry = next_entry;
    if (entry == context.files.end() || entry->key() != key) entry = context.files.find(key);
    const bool has_entry = entry != context.files.end();
    if (has_entry) next_entry = std::next(entry);
    if (has_entry && entry->etag() == file.etag) continue;
    if (const auto waiting = context.download_retries.find(std::string(key));
        waiting != context.download_retries.end() && waiting->second.retry_at > now) {
      add_row(context, std::string(file.relative_path), waiting->second.message);
      continue;
    }
    DownloadKind kind = DownloadKind::Replace;
    if (fp && (!has_entry || entry->fingerprint() != *fp)) kind = DownloadKind::Conflict;
    plan.push_back(PlannedDownload{std::string(key), std::string(file.relative_path), std::string(file.etag), kind});
  }
  const auto replacements = static_cast<std::uint64_t>(std::count_if(
      plan.begin(), plan.end(), [](const PlannedDownload& p) { return p.kind == DownloadKind::Replace; }));
  auto status = context.shared->status.lock();
  status->phase = replacements > 0 ? Phase::downloading : Phase::syncing;
  status->download_total = replacements;
  status->download_done = 0;
  // The objects as listed now, which the downloads to come are counted against.
  status->remote_count = pass.remote.size();
  return plan;
}

// Whether the local file changed after the plan was made (before or during the download).
bool changed_meanwhile(const std::optional<Fingerprint>& before, const std::optional<Fingerprint>& after,
                       const Entry* entry) {
  if (before.has_value() != after.has_value()) return true;
  if (!before) return false;
  return *before != *after || !entry || entry->fingerprint() != *after;
}

// A version that failed to come down is not fetched again in every pass: it waits as a failed
// upload does, longer after each failure of the same version.
void remember_download_retry(SyncContext& context, const PlannedDownload& item, std::string_view message) {
  std::uint32_t attempts = 0;
  if (const auto it = context.download_retries.find(item.key);
      it != context.download_retries.end() && it->second.etag == item.etag)
    attempts = it->second.attempts;
  context.download_retries.insert_or_assign(
      item.key, DownloadRetry{item.relative_path, item.etag, std::string(message), attempts + 1,
                              context.clock->now() + retry_delay(context.retry_base, attempts)});
}

// Downloads what the plan names.
SyncResult<Continue> download_planned(SyncContext& context, const std::vector<PlannedDownload>& plan) {
  JobTree tree(context.job_folder);
  for (const PlannedDownload& item : plan) {
    if (context.stop.stop_requested()) return Continue::cancelled;
    if (item.kind == DownloadKind::Conflict && paused(*context.shared)) continue;
    SyncResult<void> result;
    // The local name the file goes to, and whether a file was there.
    const std::string local = tree.resolve(item.relative_path);
    bool was_there = true;
    const std::size_t copies = conflict_rows(*context.shared);
    if (item.kind == DownloadKind::Replace) {
      const auto before = tree.fingerprint(local, &context.digests, context.stop);
      was_there = before.has_value();
      auto temp = download_object_to_temp(context, item.relative_path);
      if (temp) {
        const auto after = tree.fingerprint(local, &context.digests, context.stop);
        const bool force = changed_meanwhile(before, after, context.files.get(file_key(item.relative_path)));
        result = apply_download(context, item.relative_path, temp->path, temp->etag, force);
      } else {
        result = std::unexpected(std::move(temp).error());
      }
      if (!result && result.error().kind() == SyncErrorKind::NotFound) {
        add_row(context, item.relative_path, pass_text::kListedButMissing);
        remember_download_retry(context, item, pass_text::kListedButMissing);
        continue;
      }
    } else {
      result = download_and_apply(context, item.relative_path);
    }
    if (auto recorded = record_sync_error(context, item.relative_path, result); !recorded)
      return std::unexpected(recorded.error());
    if (!result) {
      remember_download_retry(context, item, sync_error_message(result.error()));
      continue;
    }
    context.download_retries.erase(item.key);
    if (item.kind == DownloadKind::Replace) ++context.shared->status.lock()->download_done;
    // An unchanged file that got a newer version was most likely counted as in step by the last
    // pass, so it is not counted again (the pass's end counts exactly); a conflict copy is a new
    // local file.
    show_finished_transfer(*context.shared,
                           {.path = local,
                            .matched = !was_there || item.kind == DownloadKind::Conflict,
                            .new_local = (was_there ? 0u : 1u) + (conflict_rows(*context.shared) - copies)});
  }
  return Continue::yes;
}

// A record whose object is listed again with the tag it was recorded with loses its
// mark: the object was only missing from a listing for a while, and a marked record would
// send the next local edit up as a new object and undo a later local deletion.
// A record is marked only once a request on its object's own key found the object gone: a
// listing can leave an object out, and a mark taken from such a gap would send the user's next
// edit up as a new object and let a deletion of the local file drop the record.
SyncResult<void> mark_remote_deletions(SyncContext& context, PassState& pass) {
  const RemoteIndex& remote = pass.remote;
  // Both in key order: the listed object after the one found last is tried first.
  RemoteIndex::const_iterator next = remote.begin();
  for (auto it = context.files.begin(); it != context.files.end(); ++it) {
    const auto listed = remote.find(it->key(), next);
    if (listed != remote.end()) next = std::next(listed);
    bool deleted = it->remote_deleted();
    if (listed == remote.end()) {
      if (!deleted) {
        auto gone = object_gone(context, pass, it->key(), it->path());
        if (!gone) return std::unexpected(std::move(gone).error());
        deleted = *gone;
      }
    } else if (listed->second.etag == it->etag()) {
      deleted = false;
    }
    if (deleted == it->remote_deleted()) continue;
    context.files.set_remote_deleted(it, deleted);
    if (auto handed = record_changed(context, *it); !handed) return std::unexpected(std::move(handed).error());
  }
  return {};
}

// Versions an upload sent whose replies never came may be in the store under tags this engine
// never learnt, or may not: the listing tells. A file with no object under its key (asked of the
// store by the key itself when the listing leaves it out), or whose object still has the tag its
// record holds, took none of them; its versions go, so that what another client stores there
// later, the same bytes or not, is never taken for one of them.
SyncResult<void> forget_versions_not_taken(SyncContext& context, PassState& pass) {
  return forget_sent_versions_not_taken(context, [&](std::string_view key, std::string_view path) -> SyncResult<bool> {
    if (const auto listed = pass.remote.find(key); listed != pass.remote.end()) {
      const Entry* entry = context.files.get(key);
      return entry && listed->second.etag == entry->etag();
    }
    return object_gone(context, pass, key, path);
  });
}

}  // namespace

SyncResult<bool> object_gone(SyncContext& context, PassState& pass, std::string_view key, std::string_view path) {
  if (pass.confirmed_gone.contains(key)) return true;
  if (pass.unsure.contains(key)) return false;
  auto found = find_remote_object(*context.store, object_key(context.key_prefix, path), context.stop);
  if (!found && found.error().is_fatal()) return std::unexpected(std::move(found).error());
  if (found && !*found) {
    pass.confirmed_gone.emplace(key);
    return true;
  }
  pass.unsure.emplace(key);
  return false;
}

RemoteIndex::value_type RemoteIndex::const_iterator::operator*() const {
  return {m_at->key(), RemoteFile{m_at->path(), m_at->etag()}};
}

RemoteIndex::const_iterator RemoteIndex::find(std::string_view key) const {
  const auto it = std::lower_bound(m_items.begin(), m_items.end(), key,
                                   [](const Item& item, std::string_view k) { return item.key() < k; });
  return it != m_items.end() && it->key() == key ? const_iterator(&*it) : end();
}

void RemoteIndexBuilder::add(const std::vector<RemoteObject>& page) {
  auto& items = m_index.m_items;
  std::string folded;
  for (const RemoteObject& object : page) {
    if (!object.path.starts_with(m_prefix)) continue;
    const std::string_view relative = std::string_view(object.path).substr(m_prefix.size());
    std::string_view key;
    std::optional<bool> valid;
    if (const Entry* known = m_records ? m_records->next(relative) : nullptr) {
      valid = m_check.valid_with_valid_rest(relative);
      key = known->key();
    }
    if (!valid) {
      valid = m_check.valid(object.path);
      if (*valid) {
        folded = file_key(relative);
        key = folded;
        if (m_records) m_records->seek(key);
      }
    }
    if (!*valid) {
      m_invalid.emplace_back(relative);
      continue;
    }
    const bool path_is_key = relative == key;
    RemoteIndex::Item item;
    item.key_size = static_cast<std::uint32_t>(key.size());
    item.path_size = path_is_key ? 0 : static_cast<std::uint32_t>(relative.size());
    item.etag_size = static_cast<std::uint32_t>(object.etag.size());
    item.listed = m_listed++;
    char* text = m_index.m_texts.take(item.key_size + item.path_size + item.etag_size);
    item.text = text;
    text = std::copy(key.begin(), key.end(), text);
    if (!path_is_key) text = std::copy(relative.begin(), relative.end(), text);
    std::copy(object.etag.begin(), object.etag.end(), text);
    // Grown by half rather than doubled: a large listing's items are many.
    if (items.size() == items.capacity()) items.reserve(items.size() + items.size() / 2 + 256);
    items.push_back(item);
  }
}

RemoteIndex RemoteIndexBuilder::finish(std::vector<ErrorRow>* refused) {
  auto& items = m_index.m_items;
  // A listing in key order is mostly in file-key order too: then nothing moves.
  const auto before = [](const RemoteIndex::Item& a, const RemoteIndex::Item& b) {
    const int order = a.key().compare(b.key());
    return order < 0 || (order == 0 && a.listed < b.listed);
  };
  if (!std::is_sorted(items.begin(), items.end(), before)) std::sort(items.begin(), items.end(), before);
  // Of the items with one key the one listed last stays; each earlier one is shown when the
  // next of its key is listed.
  std::vector<std::pair<std::uint32_t, std::string>> twins;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i + 1 < items.size() && items[i + 1].key() == items[i].key()) {
      if (refused) twins.emplace_back(items[i + 1].listed, std::string(items[i].path()));
      continue;
    }
    items[kept++] = items[i];
  }
  items.resize(kept);
  if (refused) {
    std::sort(twins.begin(), twins.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [listed, path] : twins) refused->push_back(ErrorRow{std::move(path), std::string(pass_text::kCaseTwin)});
    for (std::string& path : m_invalid) refused->push_back(ErrorRow{std::move(path), std::string(kInvalidPathText)});
  }
  m_invalid.clear();
  m_listed = 0;
  return std::move(m_index);
}

RemoteIndex build_remote_index(const std::vector<RemoteObject>& listing, std::string_view key_prefix,
                               std::vector<ErrorRow>* refused) {
  RemoteIndexBuilder builder(key_prefix);
  builder.add(listing);
  return builder.finish(refused);
}

SyncResult<Continue> run_remote_side(SyncContext& context, PassState& pass) {
  const std::vector<std::string> queue = begin_pass(context, pass);
  if (!context.placements_checked) {
    context.placements_checked = true;
    remove_unfinished_conflict_names(context);
  }
  if (auto deleted = delete_queued(context, queue); !deleted) return std::unexpected(deleted.error());
  // One walk serves the plan and, when nothing changed the folder meanwhile, the local side. A
  // folder that cannot be walked is reported there.
  const auto scans_requested = [&context] { return context.shared->status.lock()->requested_scan; };
  const std::uint64_t scans_before_walk = scans_requested();
  WalkAlongside walk(context.job_folder);
  {
    // Indexed a page at a time: a large job would otherwise hold the whole listing beside its
    // index.
    RemoteIndexBuilder index(context.key_prefix, &context.files);
    auto listed = for_each_listed_page(*context.store, context.key_prefix, context.stop,
                                       [&index](const std::vector<RemoteObject>& page) { index.add(page); });
    if (!listed) return std::unexpected(std::move(listed).error());
    // Objects the engine cannot take are shown, named as the store has them, in every pass.
    pass.remote = index.finish(&context.pass_errors);
  }
  if (auto settled = forget_versions_not_taken(context, pass); !settled) return std::unexpected(settled.error());
  auto walked = walk.take();
  // A change reported in the job folder since the walk began (by the folder watcher, or a scan
  // asked for) may have come after the walk looked there: the folder is walked again, as it is
  // now that the listing is in.
  if (scans_requested() != scans_before_walk) walked = walk_job_folder(context.job_folder);
  if (walked) pass.walked = std::move(*walked);
  pass.walk_current = pass.walked.has_value();
  const std::vector<PlannedDownload> plan = plan_downloads(context, pass);
  if (!plan.empty()) pass.walk_current = false;
  auto downloaded = download_planned(context, plan);
  if (!downloaded || *downloaded == Continue::cancelled) return downloaded;
  if (auto marked = mark_remote_deletions(context, pass); !marked) return std::unexpected(std::move(marked).error());
  return Continue::yes;
}

SyncResult<void> run_sync_pass(SyncContext& context) {
  PassState pass;
  auto remote = run_remote_side(context, pass);
  if (!remote) return std::unexpected(std::move(remote).error());
  if (*remote == Continue::cancelled) return {};
  auto local = run_local_side(context, pass);
  if (!local) return std::unexpected(std::move(local).error());
  return {};
}

}  // namespace kelpo::sync
