#include "workspace/workspace.hpp"

namespace kelpo::workspace {

std::optional<std::string> Workspace::dropped_notice() const {
  std::lock_guard g(m_notice_mutex);
  return m_dropped_notice;
}

void Workspace::set_dropped_notice(std::optional<std::string> text) {
  std::lock_guard g(m_notice_mutex);
  m_dropped_notice = std::move(text);
}

std::optional<std::string> Workspace::drive_problem() const {
  std::lock_guard g(m_drive_problem_mutex);
  return m_drive_problem;
}

void Workspace::set_drive_problem(std::optional<std::string> text) {
  std::lock_guard g(m_drive_problem_mutex);
  m_drive_problem = std::move(text);
}

DriveMapping Workspace::drive_mapping() const {
  std::lock_guard g(m_mapping_mutex);
  return m_mapping;
}

DriveMapping Workspace::exchange_drive_mapping(DriveMapping mapping) {
  std::lock_guard g(m_mapping_mutex);
  std::swap(m_mapping, mapping);
  return mapping;
}

std::optional<JobSnapshot> active_job_snapshot(Workspace& w) {
  std::lock_guard g(w.active_lock);
  if (!w.active) return std::nullopt;
  const JobRuntime& job = *w.active;
  return JobSnapshot{job.order_info,      job.tenant_id, job.job_id, job.order_number, job.order_info.customer_name,
                     job.folder.string(), job.notice,    job.mode};
}

void wake_all_syncs(Workspace& w) {
  {
    std::lock_guard g(w.active_lock);
    if (w.active && w.active->mode == StorageMode::tolvu && w.active->shared) sync::request_scan(*w.active->shared);
  }
  std::lock_guard g(w.background_lock);
  for (const auto& job : w.background)
    if (job->shared) sync::request_scan(*job->shared);
}

std::vector<sync::SyncStatus> collect_sync_statuses(Workspace& w) {
  std::vector<sync::SyncStatus> statuses;
  {
    std::lock_guard g(w.active_lock);
    if (w.active && w.active->mode == StorageMode::tolvu && w.active->shared)
      statuses.push_back(sync::clone_sync_status(*w.active->shared));
  }
  std::lock_guard g(w.background_lock);
  for (const auto& job : w.background)
    if (job->shared) statuses.push_back(sync::clone_sync_status(*job->shared));
  return statuses;
}

void set_dropped_job_notice(Workspace& w, std::string text) { w.set_dropped_notice(std::move(text)); }

void clear_dropped_job_notice(Workspace& w) { w.set_dropped_notice(std::nullopt); }

}  // namespace kelpo::workspace
