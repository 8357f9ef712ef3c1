#include "workspace/sync_control.hpp"

#include <mutex>

namespace kelpo::workspace {
namespace {

std::optional<char> drive_letter(const DriveMapping& mapping) {
  if (const auto* local = std::get_if<DriveLocal>(&mapping)) return local->letter;
  if (const auto* share = std::get_if<DriveShare>(&mapping)) return share->letter;
  return std::nullopt;
}

}  // namespace

bool sync_running(const JobRuntime& job) { return job.shared && job.sync_task && !job.sync_task->ended(); }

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
