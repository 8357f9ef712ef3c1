#include "core/panel/startup_check.hpp"

#include <algorithm>
#include <mutex>

#include "core/desktop/windows.hpp"
#include "core/seam/app.hpp"
#include "core/settings/setup_state.hpp"

namespace kelpo::core {

bool run_order_check_cycle(App& app, const OrderChecker& check) {
  // A dropped job's notice does not count here: there is no job to check.
  const SetupState setup = read_setup_state(app.data, app.auth, app.workspace);
  if (!setup.job_ready()) return false;

  // Held across the service's answer: no command changes the jobs while a check runs.
  std::lock_guard operation(app.workspace.operation_lock);
  // The job found now, under the lock, is the one checked: it may have changed since the test.
  const auto job = workspace::active_job_snapshot(app.workspace);
  if (!job) return false;
  const OrderCheck answer = check(app.auth, *job);
  note_order_check(app.workspace, answer);
  switch (answer.kind) {
    case OrderCheck::Kind::fresh:
      workspace::refresh_active_order_info(app.workspace, answer.info, job->job_id);
      return false;
    case OrderCheck::Kind::no_verdict:
      return false;
    case OrderCheck::Kind::temporary:
      return true;
    case OrderCheck::Kind::definite:
      drop_active_job(app, answer.text);
      spawn_open_panel(app, panel_view::jobs);
      return false;
  }
  return false;
}

std::jthread start_startup_check_task(App& app, OrderChecker check) {
  return std::jthread([&app, check = std::move(check)](std::stop_token stop) {
    runtime::Duration retry = kFirstRetryPause;
    runtime::Duration wait = kOrderCheckPeriod;
    while (app.clock.sleep_for(wait, stop)) {
      if (run_order_check_cycle(app, check)) {
        wait = retry;
        retry = std::min<runtime::Duration>(retry * 2, kLongestRetryPause);
      } else {
        retry = kFirstRetryPause;
        wait = kOrderCheckPeriod;
      }
    }
  });
}

}  // namespace kelpo::core
