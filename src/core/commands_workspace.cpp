// The commands of the workspace: job activation, read-only archives, the job's sync controls,
// its drive letter and the sync status views.

#include <mutex>

#include "core/commands.hpp"
#include "core/setup_state.hpp"
#include "sync/drives.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/resume.hpp"
#include "workspace/sync_control.hpp"

namespace kelpo::core {
namespace {

// The set-up the commands on the active job need: signed in, a company, storage chosen and an
// active job (a dropped-job notice does not count).
workspace::JobStepsDone job_steps_done(App& app) {
  return [&app] { return require_job_step(app.data, app.auth, app.workspace).has_value(); };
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

constexpr std::string_view kDriveLetterInvalid = "Geçerli bir sürücü harfi girin (ör. Y).";

Result<json::Json> mount_drive(App& app, const std::string& letter, const std::string& order_number) {
  std::lock_guard operation(app.workspace.operation_lock);
  TRY(require_job_step(app.data, app.auth, app.workspace));
  const auto parsed = sync::parse_drive_letter(letter);
  if (!parsed) return fail(std::string(kDriveLetterInvalid));
  // Jobs on a network share get their letter through the share connection, which is not part
  // of this program yet; no such job can be active until it is.
  const workspace::MountEnvironment env{{app.drives, app.registry, app.data}, app.credentials, {}};
  const auto result = TRY(workspace::mount_job_drive(app.workspace, env, *parsed, order_number));
  return workspace::mount_result_json(result);
}

Result<void> unmount_drive(App& app) {
  std::lock_guard operation(app.workspace.operation_lock);
  TRY(require_job_step(app.data, app.auth, app.workspace));
  TRY(workspace::release_network_drive(app.workspace, {app.drives, app.registry, app.data}));
  workspace::set_resume_drive(app.data, std::nullopt);
  return {};
}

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
      bind<mount_drive>("mount_drive", M::async, arg::text("letter"), arg::text("orderNumber")),
      bind<unmount_drive>("unmount_drive", M::async),
      bind<background_sync_control>("background_sync_control", M::async, arg::text("tenantId"), arg::text("jobId"),
                                    arg::optional_bool("paused"), arg::boolean("retry")),
      bind<background_sync_status>("background_sync_status", M::async),
      bind<sync_status>("sync_status", M::async),
  };
  return table;
}

}  // namespace kelpo::core
