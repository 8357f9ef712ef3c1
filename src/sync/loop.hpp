#pragma once
// The life of one job's engine: passes one after another, a failed pass turned into a phase and
// a problem, the report that a background job has nothing left to do, and the waits between
// passes that file events and commands cut short.

#include <chrono>
#include <stop_token>

#include "platform/folder_watcher.hpp"
#include "sync/context.hpp"

namespace kelpo::sync {

// Between passes while no local file waits, and while some do.
inline constexpr std::chrono::seconds kIdlePeriod{15};
inline constexpr std::chrono::seconds kBusyPeriod{1};

// Runs passes until `cancel` fires or a pass fails with a fatal kind. Ends with the phase
// "stopped" when cancelled before the job drained, keeps "error" after a fatal failure, and
// keeps the last pass's phase for a drained job. `abort` ends the loop at its next check, wait
// or transfer without that last step. Both end transfers under way; the context's own stop
// token is replaced by one that fires with either.
void run_sync_loop(SyncContext& context, std::stop_token cancel, std::stop_token abort = {});

// The folder watcher's callback: every notification but a read, and every watcher error,
// counts a scan request and wakes the loop. Which paths changed does not matter: a pass looks
// at the whole job folder.
void on_file_event(SyncShared& shared, const platform::WatchEvent& event);

}  // namespace kelpo::sync
