// The commands of the workspace: job activation, read-only archives, the job's sync controls,
// its drive letter and the sync status views.

#include "core/commands.hpp"
#include "core/setup_state.hpp"
#include "workspace/sync_control.hpp"

namespace kelpo::core {
namespace {

// The set-up the commands on the active job need: signed in, a company, storage chosen and an
// active job (a dropped-job notice does not count).
workspace::JobStepsDone job_steps_done(App& app) {
  return [&app] {
    const SetupState s = read_setup_state(app.data, app.auth, app.workspace);
    return s.signed_in && s.company_selected && s.storage_chosen && s.job_active;
  };
}

Result<void> set_sync_paused(App& app, bool paused, const std::optional<std::string>& job_id) {
  return workspace::set_sync_paused(app.workspace, job_steps_done(app), paused, job_id);
}

Result<void> retry_sync_errors(App& app, const std::optional<std::string>& job_id) {
  return workspace::retry_sync_errors(app.workspace, job_steps_done(app), job_id);
}

Result<void> delete_tolvu_files(App& app, const std::string& job_id, const std::vector<std::string>& paths) {
  return workspace::delete_tolvu_files(app.workspace, job_steps_done(app), job_id, paths);
}

Result<void> background_sync_control(App& app, const std::string& tenant_id, const std::string& job_id,
                                     std::optional<bool> paused, bool retry) {
  return workspace::background_sync_control(app.workspace, app.auth, tenant_id, job_id, paused, retry);
}

Result<json::Json> background_sync_status(App& app) { return workspace::background_sync_view(app.workspace, app.auth); }

json::Json sync_status(App& app) { return workspace::sync_status_view(app.workspace); }

}  // namespace

const std::vector<Command>& workspace_commands() {
  using M = Mode;
  static const std::vector<Command> table = {
      not_built("activate_job", M::async, arg::text("tenantId"), arg::text("jobId"), arg::optional_text("orderNumber"),
                arg::optional_text("customerName"), arg::optional_text("confirmFolder"), arg::boolean("openExplorer"),
                arg::boolean("resume")),
      not_built("archive_open", M::async, arg::text("tenantId"), arg::text("jobId"),
                arg::optional_text("confirmFolder")),
      bind<set_sync_paused>("set_sync_paused", M::async, arg::boolean("paused"), arg::optional_text("jobId")),
      bind<retry_sync_errors>("retry_sync_errors", M::async, arg::optional_text("jobId")),
      bind<delete_tolvu_files>("delete_tolvu_files", M::async, arg::text("jobId"), arg::text_list("paths")),
      not_built("mount_drive", M::async, arg::text("letter"), arg::text("orderNumber")),
      not_built("unmount_drive", M::async),
      bind<background_sync_control>("background_sync_control", M::async, arg::text("tenantId"), arg::text("jobId"),
                                    arg::optional_bool("paused"), arg::boolean("retry")),
      bind<background_sync_status>("background_sync_status", M::async),
      bind<sync_status>("sync_status", M::async),
  };
  return table;
}

}  // namespace kelpo::core
