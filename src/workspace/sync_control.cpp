#include "workspace/sync_control.hpp"

#include <mutex>

namespace kelpo::workspace {
namespace {

bool stopped_or_failed(const sync::SyncShared& shared) {
  const auto status = shared.status.lock();
  return status->phase == sync::phase::stopped || status->phase == sync::phase::error;
}

std::optional<char> drive_letter(const DriveMapping& mapping) {
  if (const auto* local = std::get_if<DriveLocal>(&mapping)) return local->letter;
  if (const auto* share = std::get_if<DriveShare>(&mapping)) return share->letter;
  return std::nullopt;
}

}  // namespace

bool sync_running(const JobRuntime& job) { return job.shared && job.sync_task && !job.sync_task->ended(); }

bool set_active_paused(Workspace& w, bool paused) {
  auto active = w.active.lock();
  if (!*active || !sync_running(**active) || stopped_or_failed(*(*active)->shared)) return false;
  sync::SyncShared& shared = *(*active)->shared;
  shared.control.lock()->paused = paused;
  {
    auto status = shared.status.lock();
    if (paused)
      status->phase = sync::phase::paused;
    else if (status->phase == sync::phase::paused)
      status->phase = sync::phase::syncing;
  }
  sync::wake(shared);
  return true;
}

std::optional<TrayJobStatus> tray_job_status(Workspace& w) {
  auto active = w.active.lock();
  if (!*active) return std::nullopt;
  const JobRuntime& job = **active;
  TrayJobStatus out;
  out.order_number = job.order_number;
  if (job.shared) {
    out.status = sync::clone_sync_status(*job.shared);
    out.paused = job.shared->control.lock()->paused;
  }
  out.drive_letter = drive_letter(w.drive_mapping());
  return out;
}

}  // namespace kelpo::workspace
