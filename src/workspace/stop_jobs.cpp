// Stopping jobs: whenever the ground under the jobs changes (sign-in, sign-out, another
// company, other storage settings) every open job ends before the change goes on.

#include <thread>
#include <utility>
#include <vector>

#include "sync/drives.hpp"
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

void stop_all_jobs(Workspace& w, runtime::Clock& clock) {
  // The letter goes before any job stops, so nothing is left pointing at a folder being closed.
  sync::release_job_drive(w);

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
