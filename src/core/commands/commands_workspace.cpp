// The commands of the workspace: job activation, read-only archives, the job's sync controls,
// its drive letter and the sync status views.

#include <mutex>

#include "account/order_lookup.hpp"
#include "core/commands/commands.hpp"
#include "core/desktop/windows.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/setup_state.hpp"
#include "core/storage/activation_env.hpp"
#include "places/drives.hpp"
#include "platform/share_deadline.hpp"
#include "workspace/activation.hpp"
#include "workspace/archive_open.hpp"
#include "workspace/explorer.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/resume.hpp"
#include "workspace/sync_control.hpp"

namespace kelpo::core {
namespace {

// The settings file's values that activation reads.
workspace::ActivationSettings activation_settings(const platform::DataFolder& data) {
  // One read serves all five values, so they come from the same state of the file. The return
  // fills the struct by position: the order here has to follow the order of its members.
  const Settings settings = read_settings(data);
  return {settings.storage, settings.drive_letter, settings.network_root, settings.network_user,
          settings.open_explorer};
}

}  // namespace

workspace::ActivationEnv activation_env(App& app) {
  // The settings go in as a function, not as values: each call reads the file again, so a change
  // made after the environment was built is still seen. The function holds app by reference and
  // must not outlive it.
  return {app.auth, app, [&app] { return activation_settings(app.data); }};
}

namespace {

// The commands on the active job's sync and letter: under the operation lock, held to the end,
// once the set-up allows them.
template <class Act>
auto with_job_control(App& app, Act&& act) -> decltype(act()) {
  // The lock comes before the check, so no other holder of it can change the set-up state between
  // the check and the act. A refused check returns its error and act never runs; act's return type
  // therefore has to be a Result that can carry that error.
  std::lock_guard operation(app.workspace.operation_lock);
  TRY(require_steps(app, kJobControlSteps));
  return act();
}

Result<void> set_sync_paused(App& app, bool paused, const std::optional<std::string>& job_id) {
  return with_job_control(app, [&] { return workspace::set_sync_paused(app.workspace, paused, job_id); });
}

Result<void> retry_sync_errors(App& app, const std::optional<std::string>& job_id) {
  return with_job_control(app, [&] { return workspace::retry_sync_errors(app.workspace, job_id); });
}

Result<void> delete_tolvu_files(App& app, const std::string& job_id, const std::vector<std::string>& paths) {
  return with_job_control(app, [&] { return workspace::delete_tolvu_files(app.workspace, job_id, paths); });
}

Result<void> background_sync_control(App& app, const std::string& tenant_id, const std::string& job_id,
                                     std::optional<bool> paused, bool retry) {
  // Goes straight to the workspace, without the operation lock or the step check of
  // with_job_control, since it addresses a job by company and id rather than the active one.
  // paused has three states: true, false, and absent when the page sent no value; retry is passed
  // on separately.
  return workspace::background_sync_control(app.workspace, app.auth, tenant_id, job_id, paused, retry);
}

Result<json::Json> background_sync_status(App& app) { return workspace::background_sync_view(app.workspace, app.auth); }

json::Json sync_status(App& app) { return workspace::sync_status_view(app.workspace); }

// Forgets the remembered job for good: no job and no letter in the resume record, and the
// refusal as the dropped-job notice.
void mark_job_dropped(App& app, std::string text) {
  // Job and letter go in one change of the record, so no letter is left behind without its job.
  // The notice set afterwards stays until an activation succeeds and clears it.
  workspace::change_resume(app.data, [](account::Resume& resume) {
    resume.job = std::nullopt;
    resume.drive = std::nullopt;
  });
  workspace::set_dropped_job_notice(app.workspace, std::move(text));
}

// Expects the caller to hold the operation lock: it reads the active job, replaces it and may
// bring it back, and these steps only fit together if no other job change comes between them.
// resume tells an attempt to reopen the remembered job from a fresh choice, and only matters when
// the activation fails.
Result<json::Json> activate_job_locked(App& app, const workspace::ActivationRequest& request, bool open_explorer,
                                       bool resume) {
  TRY(require_steps(app, kJobChoiceSteps));
  // Taken before the activation, which may leave no job active. The snapshot is needed twice: for
  // the mark below and for the way back after a failure.
  const auto previous = workspace::active_job_snapshot(app.workspace);
  // The tray's refresh must not take the moment without a job for the end of the set-up.
  const workspace::JobSwitchMark switching(app.workspace, previous.has_value());
  const auto env = activation_env(app);

  // Kept in a variable instead of going through TRY, because a failure still has work to do below
  // before its error is returned.
  auto activated = workspace::activate_job_flow(app.workspace, env, request);
  if (activated) {
    workspace::clear_dropped_job_notice(app.workspace);
    // The job is already active at this point, so an error from these follow-up steps returns at
    // once and does not reach the way back below.
    const auto after =
        TRY(workspace::after_activation(app.workspace, env, open_explorer, [&app](const std::string& place) {
          workspace::open_in_explorer(app.browser, app.drives, place);
        }));
    json::Json reply = json::Json::object();
    workspace::drive_status(reply, after.drive);
    reply["opened"] = after.opened ? json::Json(*after.opened) : json::Json(nullptr);
    return reply;
  }

  const std::string& text = activated.error().text;
  // Only a resume forgets the job. The same refusal of a job chosen by hand leaves the resume
  // record alone and goes on to the way back.
  if (resume && account::is_definite_order_text(text)) {
    // The service refused the remembered job for good: nothing of it stays open or remembered.
    workspace::stop_all_jobs(app.workspace, app);
    // The jobs are stopped first, then the record and the notice are written, and the panel opens
    // last, so it finds the notice already in place.
    mark_job_dropped(app, text);
    spawn_open_panel(app, panel_view::jobs);
    return std::unexpected(activated.error());
  }

  // The failed attempt may have left no job active: the one before comes back.
  if (previous && !workspace::active_job_snapshot(app.workspace) && previous->job_id != request.job_id)
    workspace::bring_job_back(app.workspace, env, *previous);
  // The reply is the activation's own error, even when the earlier job came back. With job A
  // active and B failing so that no job is left, A returns and the page still hears why B failed;
  // if A itself was requested again and failed, it is not tried a second time.
  return std::unexpected(activated.error());
}

Result<json::Json> activate_job(App& app, const std::string& tenant_id, const std::string& job_id,
                                const std::optional<std::string>& order_number,
                                const std::optional<std::string>& customer_name,
                                const std::optional<std::string>& confirm_folder, bool open_explorer, bool resume) {
  // Held until the function returns, so the refresh below is also sent under the lock.
  std::lock_guard operation(app.workspace.operation_lock);
  // Everything the activation does on a share, a way back included, shares one limit.
  const platform::ShareDeadline share_work;
  // The answer is stored rather than returned, so the panel is told to refresh after a failure as
  // well: a failed attempt can change the active job too.
  auto answer =
      activate_job_locked(app, {tenant_id, job_id, order_number, customer_name, confirm_folder}, open_explorer, resume);
  // The panel reloads before any other job change can begin.
  (void)app.host.emit_to("panel", "panel-refresh", nullptr);
  return answer;
}

Result<json::Json> archive_open(App& app, const std::string& tenant_id, const std::string& job_id,
                                const std::optional<std::string>& confirm_folder) {
  TRY(require_steps(app, kActiveJobSteps));
  const platform::ShareDeadline share_work;
  // The callbacks hold app by reference and are used during the call below. The record lock and
  // the cleanup keys belong to the workspace, so they are shared between calls while this
  // environment is built anew for each.
  const workspace::ArchiveEnv env{
      .auth = app.auth,
      .computer = app,
      .cleanup_keys = app.workspace.cleanup_keys,
      .records_lock = app.workspace.archive_records_lock,
      .read_settings = [&app] { return activation_settings(app.data); },
      .progress =
          [&app](std::uint64_t done, std::uint64_t total, std::string_view file) {
            // These three members are the payload declared for archive-progress in
            // reply_shapes.cpp. The file name is copied, as the view may not outlast the callback.
            json::Json payload = json::Json::object();
            payload["done"] = done;
            payload["total"] = total;
            payload["file"] = std::string(file);
            (void)app.host.emit_to("panel", "archive-progress", payload);
          },
      .opener = [&app](const std::string& place) { workspace::open_in_explorer(app.browser, app.drives, place); },
  };
  const auto opened = TRY(workspace::archive_open(app.workspace, env, tenant_id, job_id, confirm_folder));
  json::Json reply = json::Json::object();
  reply["folder"] = opened.folder;
  reply["downloaded"] = opened.downloaded;
  reply["note"] = opened.note ? json::Json(*opened.note) : json::Json(nullptr);
  return reply;
}

Result<json::Json> mount_drive(App& app, const std::string& letter, const std::string& order_number) {
  return with_job_control(app, [&]() -> Result<json::Json> {
    // A letter that does not parse ends here with a fixed text, before the share's time limit
    // starts and before anything is mounted.
    const auto parsed = places::parse_drive_letter(letter);
    if (!parsed) return fail(std::string(places::kDriveLetterInvalid));
    const platform::ShareDeadline share_work;
    const workspace::MountEnvironment env{app, {}};
    const auto result = TRY(workspace::mount_job_drive(app.workspace, env, *parsed, order_number));
    return workspace::mount_result_json(result);
  });
}

Result<void> unmount_drive(App& app) {
  return with_job_control(app, [&]() -> Result<void> {
    const platform::ShareDeadline share_work;
    // Released before it is forgotten: if the release fails, TRY returns and the resume record
    // still names the letter. On success only the letter is cleared; the remembered job stays.
    TRY(workspace::release_network_drive(app.workspace, app));
    workspace::set_resume_drive(app.data, std::nullopt);
    return {};
  });
}

}  // namespace

const std::vector<Command>& workspace_commands() {
  using M = Mode;
  // The keys are the names the page sends, such as "tenantId"; the bodies receive the values by
  // position, so a parameter moved in a body has to be moved here too. Two neighbours of the same
  // type, like tenantId and jobId, would swap without a compile error.
  static const std::vector<Command> table = {
      bind<activate_job>("activate_job", M::async, arg::text("tenantId"), arg::text("jobId"),
                         arg::optional_text("orderNumber"), arg::optional_text("customerName"),
                         arg::optional_text("confirmFolder"), arg::boolean("openExplorer"), arg::boolean("resume")),
      bind<archive_open>("archive_open", M::async, arg::text("tenantId"), arg::text("jobId"),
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
