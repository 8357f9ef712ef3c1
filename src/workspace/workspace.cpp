#include "workspace/workspace.hpp"

namespace kelpo::workspace {

std::optional<std::string> Workspace::dropped_notice() const { return m_dropped_notice.copy(); }

void Workspace::set_dropped_notice(std::optional<std::string> text) { *m_dropped_notice.lock() = std::move(text); }

std::optional<std::string> Workspace::drive_problem() const { return m_drive_problem.copy(); }

void Workspace::set_drive_problem(std::optional<std::string> text) { *m_drive_problem.lock() = std::move(text); }

DriveMapping Workspace::drive_mapping() const { return m_mapping.copy(); }

DriveMapping Workspace::exchange_drive_mapping(DriveMapping mapping) {
  std::swap(*m_mapping.lock(), mapping);
  return mapping;
}

std::optional<JobSnapshot> active_job_snapshot(Workspace& w) {
  auto active = w.active.lock();
  if (!*active) return std::nullopt;
  const JobRuntime& job = **active;
  return JobSnapshot{job.order_info,      job.tenant_id, job.job_id, job.order_number, job.order_info.customer_name,
                     job.folder.string(), job.notice,    job.mode};
}

void wake_all_syncs(Workspace& w) {
  {
    auto active = w.active.lock();
    if (*active && (*active)->mode == StorageMode::tolvu && (*active)->shared) sync::request_scan(*(*active)->shared);
  }
  auto background = w.background.lock();
  for (const auto& job : *background)
    if (job->shared) sync::request_scan(*job->shared);
}

std::vector<sync::SyncStatus> collect_sync_statuses(Workspace& w) {
  std::vector<sync::SyncStatus> statuses;
  {
    auto active = w.active.lock();
    if (*active && (*active)->mode == StorageMode::tolvu && (*active)->shared)
      statuses.push_back(sync::clone_sync_status(*(*active)->shared));
  }
  auto background = w.background.lock();
  for (const auto& job : *background)
    if (job->shared) statuses.push_back(sync::clone_sync_status(*job->shared));
  return statuses;
}

void set_dropped_job_notice(Workspace& w, std::string text) { w.set_dropped_notice(std::move(text)); }

void clear_dropped_job_notice(Workspace& w) { w.set_dropped_notice(std::nullopt); }

}  // namespace kelpo::workspace
