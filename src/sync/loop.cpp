#include "sync/loop.hpp"

#include "platform/memory.hpp"
#include "sync/pass.hpp"

namespace kelpo::sync {
namespace {

Phase phase_of_failure(const SyncError& error) {
  if (error.is_fatal()) return Phase::error;
  return error.kind() == SyncErrorKind::LocalIo ? Phase::attention : Phase::offline;
}

bool drain_requested(const SyncShared& shared) { return shared.control.lock()->drain_requested; }

}  // namespace

void run_sync_loop(SyncContext& context, std::stop_token cancel, std::stop_token abort) {
  std::stop_source ending;
  const auto end_loop = [&ending] { ending.request_stop(); };
  std::stop_callback on_cancel(cancel, end_loop);
  std::stop_callback on_abort(abort, end_loop);
  const std::stop_token stop = ending.get_token();
  context.stop = stop;
  SyncShared& shared = *context.shared;
  runtime::Clock& clock = *context.clock;
  bool fatal = false;
  while (!stop.stop_requested()) {
    if (auto passed = run_sync_pass(context); !passed) {
      const SyncError& error = passed.error();
      {
        auto status = shared.status.lock();
        status->scanning = false;
        status->phase = phase_of_failure(error);
        status->problem = sync_error_message(error);
      }
      if (error.is_fatal()) {
        fatal = true;
        break;
      }
    }

    // A background job reports once it has nothing left to do.
    if (drain_requested(shared) && is_sync_quiet(clone_sync_status(shared))) shared.status.lock()->drained = true;

    const bool draining = drain_requested(shared);
    bool drained = false;
    bool watching = false;
    bool waiting_files = false;
    {
      auto status = shared.status.lock();
      drained = status->drained;
      watching = status->watching;
      waiting_files = !status->pending.empty();
    }
    // A job at rest gives back what its pass freed (the listing, the walk, the state text), so
    // that a large job does not keep its pass's peak between passes; one with files waiting
    // passes again within a second and keeps it for that pass.
    if (!waiting_files) platform::release_free_memory();
    if (draining && drained && watching) {
      // Nothing to do until something changes: no timer.
      shared.wake_signal.wait(stop);
      if (stop.stop_requested()) break;
      shared.status.lock()->drained = false;
      continue;
    }
    shared.wake_signal.wait_for(clock, waiting_files ? kBusyPeriod : kIdlePeriod, stop);
  }
  // However the loop ends, the changes it handed over are folded into one whole state file
  // before the engine is gone, so that whoever reads the state next (an activation, the archive
  // take-over) finds every record. A failure there is a failed save.
  if (auto finished = finish_sync_state(context); !finished && !fatal) {
    auto status = shared.status.lock();
    status->scanning = false;
    status->phase = Phase::error;
    status->problem = sync_error_message(finished.error());
    return;
  }
  // An aborted loop leaves the status as it was.
  if (fatal || abort.stop_requested()) return;
  auto status = shared.status.lock();
  if (!status->drained) status->phase = Phase::stopped;
}

void on_file_event(SyncShared& shared, const platform::WatchEvent& event) {
  if (event.kind == platform::WatchEvent::Kind::access) return;
  request_scan(shared);
}

}  // namespace kelpo::sync
