/*
 * Moves open jobs between the active slot and the background list, and reads or steers their syncs
 * from other threads. Commands reach an engine through its job's shared record: they write a
 * control flag, then wake the loop or ask for a scan. Functions that visit both places finish with
 * the active job in an inner scope before they lock the background list, since the lock order puts
 * that list first. Status is copied out under short locks, so the sums are worked out with no lock
 * held.
 */
#include "workspace/workspace.hpp"

#include <set>

#include "base/text.hpp"
#include "sync/loop.hpp"

namespace kelpo::workspace {

std::optional<std::string> Workspace::dropped_notice() const { return m_dropped_notice.copy(); }

void Workspace::set_dropped_notice(std::optional<std::string> text) { *m_dropped_notice.lock() = std::move(text); }

std::optional<std::string> Workspace::drive_problem() const { return m_drive_problem.copy(); }

void Workspace::set_drive_problem(std::optional<std::string> text) { *m_drive_problem.lock() = std::move(text); }

std::optional<std::string> Workspace::share_problem() const { return m_share_problem.copy(); }

void Workspace::set_share_problem(std::optional<std::string> text) { *m_share_problem.lock() = std::move(text); }

DriveMapping Workspace::drive_mapping() const { return m_mapping.copy(); }

// The swap leaves the old mapping in the parameter, which is then returned, so no other caller can
// slip in between the read and the write.
DriveMapping Workspace::exchange_drive_mapping(DriveMapping mapping) {
  std::swap(*m_mapping.lock(), mapping);
  return mapping;
}

std::optional<JobSnapshot> active_job_snapshot(Workspace& w) {
  auto active = w.active.lock();
  if (!*active) return std::nullopt;
  const JobRuntime& job = **active;
  // Filled by position, so the values must stay in the order of JobSnapshot's fields; two
  // neighbouring strings swapped would still compile.
  return JobSnapshot{job.order_info,      job.tenant_id, job.job_id, job.order_number,     job.order_info.customer_name,
                     job.folder.string(), job.notice,    job.mode,   shown_job_folder(job)};
}

std::string shown_job_folder(const JobRuntime& job) {
  if (job.share && !job.share->folder.empty()) return job.share->folder;
  return text::to_utf8_lossy(job.folder.native());
}

std::string shown_job_subfolder(const JobSnapshot& job, std::string_view name) {
  // A remote name begins with two backslashes; a path here never does.
  if (job.shown_folder.starts_with("\\\\")) return job.shown_folder + "\\" + std::string(name);
  return text::to_utf8_lossy((std::filesystem::path(job.folder) / name).native());
}

void wake_all_syncs(Workspace& w) {
  {
    // An active job in network mode is passed over. This lock must be gone before the background
    // list is locked below.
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

void start_job_sync(JobRuntime& job, sync::SyncContext context, sync::EngineOptions options) {
  sync::RunningSync running = sync::start_sync(std::move(context), job.cancel.get_token(), std::move(options));
  job.watcher = std::move(running.watcher);
  job.sync_task = std::move(running.task);
}

// The slot is emptied under the lock, but the job leaves with the caller, who must stop it or move
// it on: dropping the record does not end its task.
std::unique_ptr<JobRuntime> take_active_job(Workspace& w) { return std::exchange(*w.active.lock(), nullptr); }

void move_to_background(Workspace& w, std::unique_ptr<JobRuntime> job) {
  if (!job) return;
  if (job->shared) {
    // Set before the job joins the list and with the control lock released again at once, because
    // a job's own locks come after `background` in the lock order.
    job->shared->control.lock()->drain_requested = true;
    sync::request_scan(*job->shared);
  }
  w.background.lock()->push_back(std::move(job));
}

void refresh_active_order_info(Workspace& w, account::OrderInfo info, std::string_view job_id) {
  auto active = w.active.lock();
  // The id is compared under the same lock as the write, so a switch of jobs cannot fall between
  // the two.
  if (*active && (*active)->job_id == job_id) (*active)->order_info = std::move(info);
}

std::uint64_t pending_uploads_summary(Workspace& w) {
  std::uint64_t total = 0;
  for (const sync::SyncStatus& s : collect_sync_statuses(w)) {
    // A set, because one path can be in several places: with a and b waiting, a uploading and
    // errors for b and c, the job counts 3. A job that names no path but is not quiet counts 1, so
    // the sum cannot read 0 while work goes on.
    std::set<std::string> paths(s.pending.begin(), s.pending.end());
    if (s.uploading) paths.insert(*s.uploading);
    for (const auto& row : s.errors) paths.insert(row.path);
    std::uint64_t count = paths.size();
    if (count == 0 && !sync::is_sync_quiet(s)) count = 1;
    total += count;
  }
  return total;
}

namespace {

// Sets or lifts one job's pause unless its engine has stopped or failed; false when it has.
bool set_paused(sync::SyncShared& shared, bool paused) {
  if (sync::engine_ended(shared.status.lock()->phase)) return false;
  shared.control.lock()->paused = paused;
  {
    // The phase is changed here too, so the status shows the pause before the engine's next pass.
    // Lifting turns only `paused` into `syncing`; another phase stays as the engine set it.
    auto status = shared.status.lock();
    if (paused)
      status->phase = sync::Phase::paused;
    else if (status->phase == sync::Phase::paused)
      status->phase = sync::Phase::syncing;
  }
  sync::wake(shared);
  return true;
}

}  // namespace

bool sync_running(const JobRuntime& job) {
  // The order matters: a job in network mode has no task, and the test stops before using one.
  return job.shared && job.sync_task && !job.sync_task->ended() &&
         !sync::engine_ended(job.shared->status.lock()->phase);
}

bool set_active_paused(Workspace& w, bool paused) {
  // Held to the end, which keeps the job from being taken out while its shared record is written.
  auto active = w.active.lock();
  if (!*active || !sync_running(**active)) return false;
  return set_paused(*(*active)->shared, paused);
}

void resume_all_syncs(Workspace& w) {
  {
    auto active = w.active.lock();
    if (*active && (*active)->shared) (void)set_paused(*(*active)->shared, false);
  }
  auto background = w.background.lock();
  for (const auto& job : *background) {
    if (!job->shared) continue;
    job->shared->control.lock()->paused = false;
    sync::wake(*job->shared);
  }
}

void set_dropped_job_notice(Workspace& w, std::string text) { w.set_dropped_notice(std::move(text)); }

void clear_dropped_job_notice(Workspace& w) { w.set_dropped_notice(std::nullopt); }

}  // namespace kelpo::workspace
