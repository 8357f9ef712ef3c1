#include "core/updates/updates.hpp"

#include <algorithm>

#include "core/seam/app.hpp"
#include "runtime/clock.hpp"
#include "sync/status.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core::updates {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

bool shows_trouble(const sync::SyncStatus& status) { return !status.errors.empty() || status.problem.has_value(); }

}  // namespace

json::Json update_info_json(const UpdateInfo& info) {
  json::Json o = json::Json::object();
  o["version"] = info.version;
  o["notes"] = info.notes ? json::Json(*info.notes) : json::Json(nullptr);
  return o;
}

json::Json update_info_json(const Release& release) {
  return update_info_json(UpdateInfo{release.version, release.notes});
}

std::expected<std::optional<UpdateInfo>, std::string> check_for_update(App& app, std::stop_token stop) {
  if (!app.updates_enabled.on) return std::optional<UpdateInfo>();
  // Each check has an updater of its own; the updater's own texts stay inside.
  const auto updater = Updater::build(app.updater_config);
  if (!updater) return failure(kCheckNotReady);
  auto found = updater->check(std::move(stop));
  if (!found) return failure(kCheckFailed);
  std::optional<UpdateInfo> info;
  if (*found) info = UpdateInfo{(*found)->version, (*found)->notes};
  app.pending.set(std::move(*found));
  return info;
}

std::jthread start_update_check_task(App& app) {
  return std::jthread([&app](std::stop_token stop) {
    if (!app.clock.sleep_for(kFirstCheckDelay, stop)) return;
    std::string last_announced;
    while (!stop.stop_requested()) {
      // Failures and "nothing newer" pass in silence; the next try is the next period.
      if (auto found = check_for_update(app, stop); found && *found && (*found)->version != last_announced) {
        last_announced = (*found)->version;
        (void)app.host.emit(kUpdateAvailableEvent, update_info_json(**found));
      }
      if (!app.clock.sleep_for(kCheckPeriod, stop)) return;
    }
  });
}

std::expected<void, std::string> wait_updates_quiet(workspace::Workspace& workspace, runtime::Clock& clock,
                                                    std::stop_token stop) {
  workspace::wake_all_syncs(workspace);
  const auto deadline = clock.now() + kQuietWait;
  while (true) {
    const auto statuses = workspace::collect_sync_statuses(workspace);
    if (std::all_of(statuses.begin(), statuses.end(), sync::is_sync_quiet)) return {};
    if (std::any_of(statuses.begin(), statuses.end(), shows_trouble)) return failure(kJobsNotQuiet);
    if (clock.now() >= deadline) return failure(kJobsNotQuiet);
    if (!clock.sleep_for(kQuietPoll, stop)) return failure(kJobsNotQuiet);
  }
}

std::expected<void, std::string> install_update(App& app, std::stop_token stop) {
  // Held to the end, across the download and both waits: no job may change meanwhile. Every
  // failure releases it before the page hears of it.
  std::unique_lock operation(app.workspace.operation_lock);
  if (auto quiet = wait_updates_quiet(app.workspace, app.clock, stop); !quiet) return quiet;

  const std::optional<Release> release = app.pending.get();
  if (!release) return failure(kNoPendingUpdate);

  const auto updater = Updater::build(app.updater_config);
  if (!updater) return failure(kDownloadFailed);
  std::string package;
  {
    auto downloaded = updater->download(*release, stop);
    if (!downloaded) return failure(kDownloadFailed);
    package = std::move(*downloaded);
  }

  // Files saved during the download are uploaded before the installer replaces the program.
  if (auto quiet = wait_updates_quiet(app.workspace, app.clock, stop); !quiet) return quiet;

  if (auto installed = updater->install(*release, package); !installed) return failure(kInstallFailed);
  return {};
}

}  // namespace kelpo::core::updates
