#include "core/life/exit_handler.hpp"

#include "core/desktop/shell_actions.hpp"
#include "core/desktop/window_geometry.hpp"
#include "core/seam/app.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

void run_exit_handler(App& app) {
  workspace::Workspace& ws = app.workspace;
  workspace::release_job_drive(ws, app);
  // Each job lock is tried once, never waited for: a task holding it may be in the middle of a
  // transfer, and the exit must not hang on it. Cancelling only asks the sync to stop.
  if (auto active = ws.active.try_lock())
    if (**active) (**active)->cancel.request_stop();
  if (auto background = ws.background.try_lock())
    for (const auto& job : **background) job->cancel.request_stop();
  delete_explorer_menu(app.desktop.folders);
  save_held_back_geometry(app);
}

}  // namespace kelpo::core
