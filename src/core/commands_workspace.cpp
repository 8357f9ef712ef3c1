// The commands of the workspace: job activation, read-only archives, the job's sync controls,
// its drive letter and the sync status views.

#include <mutex>

#include "core/commands.hpp"
#include "core/setup_state.hpp"
#include "sync/drives.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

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
      not_built("set_sync_paused", M::async, arg::boolean("paused"), arg::optional_text("jobId")),
      not_built("retry_sync_errors", M::async, arg::optional_text("jobId")),
      not_built("delete_tolvu_files", M::async, arg::text("jobId"), arg::text_list("paths")),
      bind<mount_drive>("mount_drive", M::async, arg::text("letter"), arg::text("orderNumber")),
      bind<unmount_drive>("unmount_drive", M::async),
      not_built("background_sync_control", M::async, arg::text("tenantId"), arg::text("jobId"),
                arg::optional_bool("paused"), arg::boolean("retry")),
      not_built("background_sync_status", M::async),
      not_built("sync_status", M::async),
  };
  return table;
}

}  // namespace kelpo::core
