#pragma once
// What one job's sync engine shares with the rest of the program: its status as the page sees
// it, the requests left for it, and the block that holds both with the engine's wake-up signal.

#include <cstddef>
#include <cstdint>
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

// Every phase, for the list of words the page may be sent (core/reply_shapes.cpp).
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
  std::vector<std::string> pending;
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

// Whether the engine has no work left.
bool is_sync_quiet(const SyncStatus& status);

// The status as one JSON object, members in field order.
json::Json sync_status_json(const SyncStatus& status);

// Puts the status into a command reply as its member "status".
void write_sync_status(json::Json& reply, const SyncStatus& status);

}  // namespace kelpo::sync
