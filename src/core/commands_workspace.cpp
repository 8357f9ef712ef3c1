// The commands of the workspace: job activation, read-only archives, the job's sync controls,
// its drive letter and the sync status views.

#include "core/commands.hpp"

namespace kelpo::core {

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
      not_built("mount_drive", M::async, arg::text("letter"), arg::text("orderNumber")),
      not_built("unmount_drive", M::async),
      not_built("background_sync_control", M::async, arg::text("tenantId"), arg::text("jobId"),
                arg::optional_bool("paused"), arg::boolean("retry")),
      not_built("background_sync_status", M::async),
      not_built("sync_status", M::async),
  };
  return table;
}

}  // namespace kelpo::core
