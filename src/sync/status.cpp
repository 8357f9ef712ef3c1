/*
 * Keeps the list of waiting paths, turns the engine's phase into text, and changes, judges and
 * serializes the job's shared status. A PendingList holds its paths in a shared block that stays
 * unchanged once built, plus its own marks for the entries that have left; iteration, comparison
 * and the JSON output skip the marked ones. Finished transfers and scan requests change the status
 * under its lock, while the quiet check and the JSON functions work on a status passed to them and
 * take no lock.
 */
#include "sync/status.hpp"

#include <algorithm>
#include <numeric>
#include <ostream>

namespace kelpo::sync {
namespace {

// An absent value becomes JSON null, which keeps it distinct from a text that is present but
// empty.
json::Json optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

// Needs only iteration, so it serves plain vectors and PendingList alike; an empty list gives an
// empty array, not null.
template <class List>
json::Json text_list(const List& list) {
  json::Json out = json::Json::array();
  for (const auto& item : list) out.push_back(item);
  return out;
}

}  // namespace

// The paths keep their given order for iteration; an unsorted list gets a separate index for
// searching. For {"b", "a", "c"}, by_path becomes {1, 0, 2}.
PendingList::PendingList(std::vector<std::string> paths) {
  auto made = std::make_shared<Paths>();
  if (!std::is_sorted(paths.begin(), paths.end())) {
    made->by_path.resize(paths.size());
    std::iota(made->by_path.begin(), made->by_path.end(), std::size_t{0});
    std::stable_sort(made->by_path.begin(), made->by_path.end(),
                     [&paths](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
  }
  // Read before the move below, which takes the paths away.
  m_left = paths.size();
  made->paths = std::move(paths);
  m_paths = std::move(made);
}

// Answers `at` itself when that entry is still in the list, and the total when none is left from
// there on, which is the place end() uses.
std::size_t PendingList::next_left(std::size_t at) const {
  const std::size_t total = m_paths ? m_paths->paths.size() : 0;
  while (at < total && gone(at)) ++at;
  return at;
}

PendingList::const_iterator PendingList::begin() const { return const_iterator(this, next_left(0)); }

PendingList::const_iterator PendingList::end() const {
  return const_iterator(this, m_paths ? m_paths->paths.size() : 0);
}

const std::string& PendingList::const_iterator::operator*() const { return m_list->m_paths->paths[m_at]; }

// Places never shift when an entry leaves, since removal only marks it; the step just passes over
// marked places.
PendingList::const_iterator& PendingList::const_iterator::operator++() {
  m_at = m_list->next_left(m_at + 1);
  return *this;
}

bool PendingList::remove(std::string_view path) {
  // Also covers a default-made list, which has no path block to search.
  if (m_left == 0) return false;
  const std::vector<std::string>& paths = m_paths->paths;
  const auto take = [&](std::size_t at) {
    if (gone(at)) return false;
    // The marks belong to this list alone, so other lists sharing the paths keep their entries.
    if (m_gone.empty()) m_gone.resize(paths.size());
    m_gone[at] = true;
    --m_left;
    return true;
  };
  bool taken = false;
  if (m_paths->by_path.empty()) {
    const auto first = std::lower_bound(paths.begin(), paths.end(), path,
                                        [](const std::string& a, std::string_view b) { return a < b; });
    // Equal paths lie side by side in the search order. take() stands before the ||, so it runs
    // for each duplicate even after one was taken.
    for (auto it = first; it != paths.end() && *it == path; ++it)
      taken = take(static_cast<std::size_t>(it - paths.begin())) || taken;
  } else {
    const std::vector<std::size_t>& order = m_paths->by_path;
    const auto first = std::lower_bound(order.begin(), order.end(), path,
                                        [&paths](std::size_t a, std::string_view b) { return paths[a] < b; });
    for (auto it = first; it != order.end() && paths[*it] == path; ++it) taken = take(*it) || taken;
  }
  return taken;
}

// Compares what is left, in list order: {"a", "b"} after removing "a" equals {"b"}.
bool operator==(const PendingList& a, const PendingList& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

void PrintTo(const PendingList& list, std::ostream* out) {
  *out << '{';
  const char* separator = "";
  for (const std::string& path : list) {
    *out << separator << '"' << path << '"';
    separator = ", ";
  }
  *out << '}';
}

std::shared_ptr<SyncShared> make_sync_shared() { return std::make_shared<SyncShared>(); }

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::none:
      return "";
    case Phase::starting:
      return "starting";
    case Phase::downloading:
      return "downloading";
    case Phase::syncing:
      return "syncing";
    case Phase::paused:
      return "paused";
    case Phase::attention:
      return "attention";
    case Phase::mismatch:
      return "mismatch";
    case Phase::idle:
      return "idle";
    case Phase::offline:
      return "offline";
    case Phase::error:
      return "error";
    case Phase::stopped:
      return "stopped";
    case Phase::network:
      return "network";
  }
  // Reached only by a value outside the enum.
  return "";
}

std::ostream& operator<<(std::ostream& out, Phase phase) {
  return out << (phase == Phase::none ? std::string_view("none") : phase_text(phase));
}

bool engine_ended(Phase phase) { return phase == Phase::stopped || phase == Phase::error; }

void wake(SyncShared& shared) { shared.wake_signal.notify(); }

SyncStatus clone_sync_status(const SyncShared& shared) { return shared.status.copy(); }

// One lock spans all the changes, so no reader sees a file gone from the waiting list but not yet
// counted. A path that isn't waiting leaves the list as it is.
void show_finished_transfer(SyncShared& shared, const FinishedTransfer& done) {
  auto status = shared.status.lock();
  if (done.leaves_pending) status->pending.remove(done.path);
  if (done.matched) ++status->matched;
  if (done.new_remote) ++status->remote_count;
  status->local_count += done.new_local;
}

// The count rises before the wake-up, so a loop woken by it finds the request; the inner block
// releases the lock first.
void request_scan(SyncShared& shared) {
  {
    auto status = shared.status.lock();
    ++status->requested_scan;
    status->drained = false;
  }
  wake(shared);
}

// With 3 scans requested and 2 completed there is still work, whatever the phase. Waiting files, a
// running transfer, errors or a problem also rule out quiet, even when `drained` is set; `drained`
// only replaces the phase test.
bool is_sync_quiet(const SyncStatus& s) {
  if (s.scanning) return false;
  if (s.completed_scan < s.requested_scan) return false;
  if (!s.pending.empty() || s.uploading || s.current_file || !s.errors.empty() || s.problem) return false;
  if (s.drained) return true;
  return s.phase == Phase::idle || s.phase == Phase::paused || s.phase == Phase::network || s.phase == Phase::mismatch;
}

json::Json sync_status_json(const SyncStatus& s) {
  json::Json conflicts = json::Json::array();
  for (const auto& row : s.conflicts) {
    json::Json item = json::Json::object();
    item["path"] = row.path;
    item["copy"] = row.copy;
    item["at"] = row.at;
    conflicts.push_back(std::move(item));
  }
  json::Json errors = json::Json::array();
  for (const auto& row : s.errors) {
    json::Json item = json::Json::object();
    item["path"] = row.path;
    item["message"] = row.message;
    errors.push_back(std::move(item));
  }
  json::Json out = json::Json::object();
  out["phase"] = phase_text(s.phase);
  out["scanning"] = s.scanning;
  out["watching"] = s.watching;
  out["drained"] = s.drained;
  out["requestedScan"] = s.requested_scan;
  out["completedScan"] = s.completed_scan;
  out["downloadTotal"] = s.download_total;
  out["downloadDone"] = s.download_done;
  out["currentFile"] = optional_text(s.current_file);
  out["currentBytes"] = s.current_bytes;
  out["transferredBytes"] = s.transferred_bytes;
  out["uploading"] = optional_text(s.uploading);
  // Lists only the entries still waiting.
  out["pending"] = text_list(s.pending);
  out["conflicts"] = std::move(conflicts);
  out["errors"] = std::move(errors);
  out["localDeleted"] = text_list(s.local_deleted);
  out["remoteDeleted"] = text_list(s.remote_deleted);
  out["localCount"] = s.local_count;
  out["remoteCount"] = s.remote_count;
  out["matched"] = s.matched;
  out["lastSync"] = optional_text(s.last_sync);
  out["problem"] = optional_text(s.problem);
  return out;
}

void write_sync_status(json::Json& reply, const SyncStatus& status) { reply["status"] = sync_status_json(status); }

}  // namespace kelpo::sync
