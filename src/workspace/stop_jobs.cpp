// Stopping jobs: whenever the ground under the jobs changes (sign-in, sign-out, another
// company, other storage settings) the drive letter is given back and every open job ends
// before the change goes on.

#include <thread>
#include <utility>
#include <vector>

#include "places/drives.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::workspace {

void stop_job(std::unique_ptr<JobRuntime> job, runtime::Clock& clock) {
  if (!job) return;
  job->cancel.request_stop();
  if (job->sync_task) {
    if (!job->sync_task->wait_until(clock, clock.now() + kJobStopWait)) job->sync_task->abort();
    job->sync_task->join();
  }
  job.reset();
}

void release_job_drive(Workspace& w, const UserPlatform& computer) {
  w.set_drive_problem(std::nullopt);
  const DriveMapping mapping = w.exchange_drive_mapping(DriveNone{});
  if (const auto* local = std::get_if<DriveLocal>(&mapping)) {
    if (auto cache = places::cache_dir(computer.data))
      places::unmap_cache_drives(computer.drives, computer.desktop.bookmarks, local->letter, *cache);
  } else if (const auto* share = std::get_if<DriveShare>(&mapping)) {
    if (auto connected = places::drive_connection(computer.drives, share->letter);
        connected && places::same_location(*connected, share->remote))
      (void)computer.shares.cancel_connection(std::string(1, share->letter) + ":", true);
    places::delete_drive_label(computer.desktop.bookmarks, computer.drives, share->letter);
  }
}

void stop_all_jobs(Workspace& w, const UserPlatform& computer) {
  // The letter goes before any job stops, so nothing is left pointing at a folder being closed.
  release_job_drive(w, computer);
  runtime::Clock& clock = computer.clock;

  // Each job lock on its own, just for the take: the background list first, the active job last.
  std::vector<std::unique_ptr<JobRuntime>> jobs = std::exchange(*w.background.lock(), {});
  if (auto active = std::exchange(*w.active.lock(), nullptr)) jobs.push_back(std::move(active));
  // Every loop may begin to wind down before any stop task runs.
  for (auto& job : jobs) job->cancel.request_stop();

  std::vector<std::jthread> stoppers;
  stoppers.reserve(jobs.size());
  for (auto& job : jobs) {
    // Handed over only once the thread runs, so a thread that cannot start leaves it here.
    JobRuntime* const owned = job.release();
    try {
      stoppers.emplace_back([&clock, owned] { stop_job(std::unique_ptr<JobRuntime>(owned), clock); });
    } catch (const std::system_error&) {
      // No thread to spare: this one stops the job itself.
      stop_job(std::unique_ptr<JobRuntime>(owned), clock);
    }
  }
  // The stoppers are joined as they go out of scope.
}

}  // namespace kelpo::workspace
