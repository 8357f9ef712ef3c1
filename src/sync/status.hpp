#pragma once
// What one job's sync engine shares with the rest of the program: its status as the page sees
// it, the requests left for it, and the block that holds both with the engine's wake-up signal.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.hpp"
#include "base/json.hpp"
#include "runtime/wake.hpp"

namespace kelpo::sync {

// The phase of a job's engine; `none` until the engine sets its first.
enum class Phase : std::uint8_t {
  none,
  starting,
  downloading,
  syncing,
  paused,
  attention,
  mismatch,
  idle,
  offline,
  error,
  stopped,
  network,
};

// Every phase, for the list of words the page may be sent (core/commands/reply_shapes.cpp).
inline constexpr Phase kPhases[] = {Phase::none,    Phase::starting,  Phase::downloading, Phase::syncing,
                                    Phase::paused,  Phase::attention, Phase::mismatch,    Phase::idle,
                                    Phase::offline, Phase::error,     Phase::stopped,     Phase::network};
// A phase added to the enum but not to the list would reach the page undeclared.
static_assert(std::size(kPhases) == static_cast<std::size_t>(Phase::network) + 1);

// The phase's word in the status reply ("idle", "syncing", ...; "" for none): the one place a
// phase becomes text.
std::string_view phase_text(Phase phase);
// For test messages.
std::ostream& operator<<(std::ostream& out, Phase phase);

// Whether the engine has ended: "stopped" and "error" are the loop's last phases.
bool engine_ended(Phase phase);

// A conflict copy that holds a local version; `at` is local time "%Y-%m-%d %H-%M-%S".
struct ConflictRow {
  std::string path;
  std::string copy;
  std::string at;
  friend bool operator==(const ConflictRow&, const ConflictRow&) = default;
};

struct ErrorRow {
  std::string path;
  std::string message;
  friend bool operator==(const ErrorRow&, const ErrorRow&) = default;
};

// The files waiting for a later pass, as the last completed pass listed them, less those whose
// transfer has finished since. A pass's list is kept once and shared, never changed, by every
// copy of the status: a reader's copy, or a finished file leaving the list, costs no copy of its
// paths however many files wait (a first upload can leave a hundred thousand).
class PendingList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string*;
    using reference = const std::string&;

    const_iterator() = default;
    reference operator*() const;
    pointer operator->() const { return &**this; }
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }

   private:
    friend class PendingList;
    const_iterator(const PendingList* list, std::size_t at) : m_list(list), m_at(at) {}
    const PendingList* m_list = nullptr;
    std::size_t m_at = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string;
  using size_type = std::size_t;

  PendingList() = default;
  // A pass's list, or one written out (tests); not explicit, so that a list of paths can be
  // given where the status's is.
  PendingList(std::vector<std::string> paths);
  PendingList(std::initializer_list<std::string> paths) : PendingList(std::vector<std::string>(paths)) {}

  bool empty() const { return m_left == 0; }
  std::size_t size() const { return m_left; }
  const_iterator begin() const;
  const_iterator end() const;

  // Takes every entry of `path` out of the list; false when none was (still) in it.
  bool remove(std::string_view path);
  void clear() { *this = PendingList(); }

  friend bool operator==(const PendingList& a, const PendingList& b);

 private:
  struct Paths {
    std::vector<std::string> paths;
    // The places in `paths` in path order; empty when `paths` is in that order already, as a
    // pass's list is (its files come in the walk's sorted order).
    std::vector<std::size_t> by_path;
  };
  bool gone(std::size_t at) const { return !m_gone.empty() && m_gone[at]; }
  std::size_t next_left(std::size_t at) const;

  std::shared_ptr<const Paths> m_paths;
  std::vector<bool> m_gone;  // by place in the paths; empty until one leaves
  std::size_t m_left = 0;
};

// For test messages.
void PrintTo(const PendingList& list, std::ostream* out);

// Field order is the order of the JSON members.
struct SyncStatus {
  Phase phase = Phase::none;
  bool scanning = false;
  bool watching = false;
  bool drained = false;
  std::uint64_t requested_scan = 0;
  std::uint64_t completed_scan = 0;
  std::uint64_t download_total = 0;
  std::uint64_t download_done = 0;
  std::optional<std::string> current_file;
  std::uint64_t current_bytes = 0;
  std::uint64_t transferred_bytes = 0;
  std::optional<std::string> uploading;
  PendingList pending;
  std::vector<ConflictRow> conflicts;  // only ever grows while the engine lives
  std::vector<ErrorRow> errors;
  std::vector<std::string> local_deleted;
  std::vector<std::string> remote_deleted;
  std::uint64_t local_count = 0;
  std::uint64_t remote_count = 0;
  std::uint64_t matched = 0;
  std::optional<std::string> last_sync;
  std::optional<std::string> problem;

  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

// Requests that commands leave for the engine; it acts on them in its next pass.
struct SyncControl {
  std::vector<std::string> delete_queue;
  bool reset = false;
  bool paused = false;
  bool drain_requested = false;
};

// One per job, shared (by reference count) by the engine, the folder watcher's callback, the
// job record, the commands and the transfer progress reporters. Its two locks are held only for
// short copies and updates, never both at once, and are taken after any lock of the job state
// (see workspace/workspace.hpp).
struct SyncShared {
  runtime::WakeSignal wake_signal;
  Guarded<SyncStatus> status;
  Guarded<SyncControl> control;
};

std::shared_ptr<SyncShared> make_sync_shared();

// Gives the wake-up signal; several before the loop waits again count as one.
void wake(SyncShared& shared);

// A whole copy of the status, taken under its lock.
SyncStatus clone_sync_status(const SyncShared& shared);

// Counts one scan request, clears `drained`, then wakes the loop.
void request_scan(SyncShared& shared);

// A transfer of the running pass has finished. Between the ends of two passes the status shows
// the last completed pass's waiting files and counts, moved on at once by each transfer finished
// since, as the pass's end will count it; that end replaces them all.
struct FinishedTransfer {
  std::string_view path;        // the local file's path
  bool leaves_pending = true;   // the file no longer waits
  bool matched = false;         // the file newly counts as in step
  bool new_remote = false;      // an object the listing did not hold
  std::uint64_t new_local = 0;  // files the transfer added to the job folder
};
void show_finished_transfer(SyncShared& shared, const FinishedTransfer& done);

// Whether the engine has no work left.
bool is_sync_quiet(const SyncStatus& status);

// The status as one JSON object, members in field order.
json::Json sync_status_json(const SyncStatus& status);

// Puts the status into a command reply as its member "status".
void write_sync_status(json::Json& reply, const SyncStatus& status);

}  // namespace kelpo::sync
