/*
 * Carries the user's sync commands to the jobs and reports the jobs' state back. Retries,
 * deletions and background commands are only noted in the job's `control` under its lock, after
 * which the sync loop is woken to act on them; success means the request was placed, not carried
 * out. The views copy what they need while the job list is locked and build their JSON after
 * letting it go.
 */
#include "workspace/sync_control.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "base/text.hpp"
#include "sync/storage_mode.hpp"

namespace kelpo::workspace {
namespace {

std::unexpected<Error> refuse(std::string_view text) { return std::unexpected(Error(std::string(text))); }

// A mapping that is neither local nor on a share has no letter.
std::optional<char> drive_letter(const DriveMapping& mapping) {
  if (const auto* local = std::get_if<DriveLocal>(&mapping)) return local->letter;
  if (const auto* share = std::get_if<DriveShare>(&mapping)) return share->letter;
  return std::nullopt;
}

json::Json optional_text(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

}  // namespace

// With a `job_id` the command applies only while that job is still the active one; without it,
// whichever job is active is meant.
Result<void> set_sync_paused(Workspace& w, bool paused, const std::optional<std::string>& job_id) {
  if (job_id) {
    const auto snapshot = active_job_snapshot(w);
    if (!snapshot || snapshot->job_id != *job_id) return refuse(sync_text::kActiveJobChanged);
  }
  if (!set_active_paused(w, paused)) return refuse(sync_text::kNothingToPause);
  return {};
}

Result<void> retry_sync_errors(Workspace& w, const std::optional<std::string>& job_id) {
  // Held to the end of the function: `stop_all_jobs` takes the job out under this same lock, so
  // `job` stays alive while it is used here.
  auto active = w.active.lock();
  if (!*active) return refuse(kChooseJobFirst);
  const JobRuntime& job = **active;
  // A stopped engine is reported before a changed job: it is the thing to mend first.
  if (job.mode != StorageMode::tolvu || !sync_running(job)) return refuse(sync_text::kSyncStopped);
  if (job_id && *job_id != job.job_id) return refuse(sync_text::kActiveJobChanged);
  // The flag is set, and the control lock released at the end of this statement, before the scan
  // is requested, so the pass that answers the request finds it.
  job.shared->control.lock()->reset = true;
  sync::request_scan(*job.shared);
  return {};
}

// Unlike a retry, this does not ask for a running engine: the paths are queued as long as the job
// has its shared state.
Result<void> delete_tolvu_files(Workspace& w, const std::string& job_id, const std::vector<std::string>& paths) {
  auto active = w.active.lock();
  if (!*active) return refuse(kChooseJobFirst);
  const JobRuntime& job = **active;
  if (job.job_id != job_id || job.mode != StorageMode::tolvu || !job.shared)
    return refuse(sync_text::kChooseFilesAgain);
  {
    // New paths go behind those already waiting and repeated ones are not filtered out. The block
    // ends the lock before the loop is woken.
    auto control = job.shared->control.lock();
    control->delete_queue.insert(control->delete_queue.end(), paths.begin(), paths.end());
  }
  // The pass decides path by path; a waiting loop is woken without counting a scan request.
  sync::wake(*job.shared);
  return {};
}

// `paused` and `retry` are independent: an empty `paused` leaves the pause as it is, and a scan is
// requested even when neither asks for a change.
Result<void> background_sync_control(Workspace& w, account::Auth& auth, const std::string& tenant_id,
                                     const std::string& job_id, std::optional<bool> paused, bool retry) {
  std::lock_guard operation(w.operation_lock);
  if (!account::is_signed_in(auth)) return refuse(sync_text::kSignInToCompany);
  const auto company = auth.lock()->company;
  // The job must belong to the company now signed in, so one of another company still on the list
  // cannot be steered from here.
  if (!company || company->tenant_id != tenant_id) return refuse(sync_text::kSignInToCompany);
  // Keeps the list, and with it `job`, in place until the function returns.
  auto background = w.background.lock();
  const auto it = std::find_if(background->begin(), background->end(),
                               [&](const auto& job) { return job->tenant_id == tenant_id && job->job_id == job_id; });
  if (it == background->end()) return refuse(sync_text::kNoLongerInBackground);
  const JobRuntime& job = **it;
  if (!sync_running(job)) return refuse(sync_text::kBackgroundSyncStopped);
  {
    auto control = job.shared->control.lock();
    if (paused) control->paused = *paused;
    // Only ever raises the flag: with a reset still pending and `retry` false it stays true, so an
    // earlier retry is not lost.
    control->reset = control->reset || retry;
  }
  sync::request_scan(*job.shared);
  return {};
}

// Answers JSON null when no job is active. The drive can be null beside a job, since
// `stop_all_jobs` gives the letter back before it takes the job out.
json::Json sync_status_view(Workspace& w) {
  struct Copy {
    std::string tenant_id;
    std::string job_id;
    std::string folder;
    std::optional<std::string> notice;
    StorageMode mode;
    sync::SyncStatus status;
    bool paused;
  };
  std::optional<char> letter;
  std::optional<Copy> copy;
  {
    auto active = w.active.lock();
    letter = drive_letter(w.drive_mapping());
    if (!*active) return nullptr;
    const JobRuntime& job = **active;
    // A job without shared state keeps these defaults: an empty status and not paused.
    copy = Copy{job.tenant_id, job.job_id, shown_job_folder(job), job.notice, job.mode, {}, false};
    if (job.shared) {
      copy->status = sync::clone_sync_status(*job.shared);
      copy->paused = job.shared->control.lock()->paused;
    }
  }
  // From here on only the copy is used; it owns its strings, so the job may end meanwhile.
  json::Json view = json::Json::object();
  view["tenantId"] = copy->tenant_id;
  view["jobId"] = copy->job_id;
  view["folder"] = copy->folder;
  view["notice"] = optional_text(copy->notice);
  view["mode"] = sync::storage_mode_text(copy->mode);
  view["drive"] = letter ? json::Json(std::string(1, *letter)) : json::Json(nullptr);
  sync::write_sync_status(view, copy->status);
  view["paused"] = copy->paused;
  return view;
}

Result<json::Json> background_sync_view(Workspace& w, account::Auth& auth) {
  if (!account::is_signed_in(auth)) return refuse(account::kSignInFirst);
  const auto company = auth.lock()->company;
  if (!company) return refuse(sync_text::kCompanyFirst);
  struct Copy {
    std::string tenant_id;
    std::string job_id;
    std::string order_number;
    bool paused;
    sync::SyncStatus status;
  };
  std::vector<Copy> copies;
  {
    auto background = w.background.lock();
    for (const auto& job : *background) {
      // Jobs of other companies and jobs without shared state are left out; if none remains, the
      // answer is an empty array, not null.
      if (job->tenant_id != company->tenant_id || !job->shared) continue;
      sync::SyncStatus status = sync::clone_sync_status(*job->shared);
      // Read after the status under a lock of its own, so the two may differ by a moment.
      const bool paused = job->shared->control.lock()->paused;
      copies.push_back(Copy{job->tenant_id, job->job_id, job->order_number, paused, std::move(status)});
    }
  }
  json::Json list = json::Json::array();
  for (const Copy& c : copies) {
    json::Json item = json::Json::object();
    item["tenantId"] = c.tenant_id;
    item["jobId"] = c.job_id;
    item["orderNumber"] = c.order_number;
    item["paused"] = c.paused;
    sync::write_sync_status(item, c.status);
    list.push_back(std::move(item));
  }
  return list;
}

// Empty only when no job is active; a job without shared state still gives its order number and
// letter.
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
