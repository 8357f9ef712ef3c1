/*
 * Ends the program at once or after the uploads settle, with a shared counter through which one
 * request calls off another that is waiting. The tray path counts what is left and hands a count
 * above zero to the page. The waiting path holds the operation lock while it polls the jobs'
 * statuses.
 */
#include "core/desktop/quit.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "core/desktop/windows.hpp"
#include "core/seam/app.hpp"
#include "sync/status.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

void request_exit(App& app) { app.host.request_exit(0); }

void tray_quit(App& app) {
  workspace::wake_all_syncs(app.workspace);
  const std::uint64_t left = workspace::pending_uploads_summary(app.workspace);
  if (left == 0) {
    request_exit(app);
    return;
  }
  show_main_window(app.host);
  (void)app.host.emit("tray-quit", json::Json(left));
}

void spawn_tray_quit(App& app) {
  app.tasks.spawn([&app] { tray_quit(app); });
}

std::uint64_t quit_app(App& app, bool wait) {
  auto& cancels = app.flags.quit_cancel_count;
  if (!wait) {
    cancels.fetch_add(1);
    request_exit(app);
    return 0;
  }

  // Read before the lock is taken, so a cancel that arrives while this call waits for the lock
  // still counts.
  const std::uint64_t c0 = cancels.load();
  const auto cancelled = [&] { return cancels.load() != c0; };
  std::unique_lock operation(app.workspace.operation_lock);
  if (cancelled()) return 0;
  workspace::resume_all_syncs(app.workspace);
  workspace::wake_all_syncs(app.workspace);
  const auto deadline = app.clock.now() + kQuitWait;
  for (;;) {
    if (cancelled()) return 0;
    const std::vector<sync::SyncStatus> statuses = workspace::collect_sync_statuses(app.workspace);
    if (std::all_of(statuses.begin(), statuses.end(), sync::is_sync_quiet)) {
      // The counter moves first, so that a quit still waiting elsewhere gives up.
      std::uint64_t expected = c0;
      // With c0 = 5 this moves the counter to 6, and another waiter holding 5 then answers 0. If a
      // cancel has already made it 6, the exchange fails and the program stays up.
      if (!cancels.compare_exchange_strong(expected, c0 + 1)) return 0;
      request_exit(app);
      return 0;
    }
    std::uint64_t trouble = 0;
    bool in_pass = false;
    for (const auto& s : statuses) {
      trouble += s.errors.size() + (s.problem ? 1 : 0);
      in_pass = in_pass || s.scanning;
    }
    if (trouble > 0 && !in_pass) return trouble;
    // At least 1 is answered, since 0 is the answer of a quit that went through or was cancelled.
    if (app.clock.now() >= deadline)
      return std::max<std::uint64_t>(workspace::pending_uploads_summary(app.workspace), 1);
    // Stopped only when the application is torn down; the answer then reaches nobody.
    if (!app.clock.sleep_for(kQuitPoll, app.ending)) return 0;
  }
}

}  // namespace kelpo::core
