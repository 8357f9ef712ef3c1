#include "core/drive_commands.hpp"

#include <mutex>

#include "core/setup_state.hpp"
#include "platform/drives.hpp"
#include "platform/registry.hpp"
#include "sync/drives.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

sync::DriveAccess drive_access() { return {platform::drive_table(), platform::user_registry()}; }

workspace::MountEnvironment mount_environment() {
  // Jobs on a network share get their letter through the share connection, which is not part
  // of this program yet; no such job can be active until it is.
  return {drive_access(), sync::cache_dir(), workspace::resume_path(), {}};
}

}  // namespace

Result<json::Json> mount_drive(App& app, const std::string& letter, const std::string& order_number) {
  std::lock_guard operation(app.workspace.operation_lock);
  TRY(require_job_step(app.auth, app.workspace));
  const auto parsed = sync::parse_drive_letter(letter);
  if (!parsed) return fail(std::string(kDriveLetterInvalid));
  const auto result = TRY(workspace::mount_job_drive(app.workspace, mount_environment(), *parsed, order_number));
  return workspace::mount_result_json(result);
}

Result<void> unmount_drive(App& app) {
  std::lock_guard operation(app.workspace.operation_lock);
  TRY(require_job_step(app.auth, app.workspace));
  const auto cache = sync::cache_dir();
  TRY(workspace::release_network_drive(app.workspace, drive_access(), cache ? std::optional(*cache) : std::nullopt));
  if (const auto resume = workspace::resume_path()) workspace::set_resume_drive(*resume, std::nullopt);
  return {};
}

}  // namespace kelpo::core
