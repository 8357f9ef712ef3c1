/*
 * Lists the Downloads folder, moves entries from it into the active job and diagnoses a network
 * job's folder. Each command checks the required steps and takes a snapshot of the active job,
 * then leaves the file work to places and turns the result into JSON. Listing and moving both get
 * their folders from mover_folders, so the target shown and the target used follow the same rules.
 */
#include "core/panel/downloads_commands.hpp"

#include <filesystem>

#include "base/text.hpp"
#include "core/seam/app.hpp"
#include "core/settings/setup_state.hpp"
#include "places/downloads.hpp"
#include "places/network_diag.hpp"
#include "platform/share_deadline.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

struct MoverFolders {
  std::filesystem::path downloads;
  std::filesystem::path incoming;
  // The incoming folder as the user names it.
  std::string shown_incoming;
  // Follows the job's storage mode: share for network, computer for anything else. move_downloads
  // is told which.
  places::IncomingPlace place = places::IncomingPlace::computer;
};

// The first unmet condition decides the error text: steps, then active job, then Downloads folder.
// The incoming path is only put together here; whether it exists is not checked.
Result<MoverFolders, std::string> mover_folders(App& app) {
  if (auto met = require_steps(app, kActiveJobSteps); !met) return failure(met.error().text);
  const auto job = workspace::active_job_snapshot(app.workspace);
  if (!job) return failure(kChooseActiveJob);
  auto downloads = app.known_folders.downloads();
  if (!downloads) return failure(kNoDownloadsFolder);
  return MoverFolders{
      std::move(*downloads), std::filesystem::path(job->folder) / places::kIncomingFolderName,
      workspace::shown_job_subfolder(*job, places::kIncomingFolderName),
      job->mode == sync::StorageMode::network ? places::IncomingPlace::share : places::IncomingPlace::computer};
}

// A native path may hold bytes that are not valid UTF-8, and the conversion may lose them. The
// result is for showing, not for turning back into a path.
std::string path_text(const std::filesystem::path& p) { return text::to_utf8_lossy(p.native()); }

// Whether the job lies on the live file server: by its folder's name, or by the share root it
// was reached through (this system reaches a share's folders by local paths).
bool on_live_server(App& app, const workspace::JobSnapshot& job) {
  // The folder's name is tried first because it needs no lock. Otherwise the live job is read, and
  // its share counts only while it is still the snapshot's job; after a switch in between the
  // answer is false. The lock ends with this function, before the diagnosis starts.
  if (places::is_live_server(job.folder)) return true;
  const auto active = app.workspace.active.lock();
  return *active && (*active)->job_id == job.job_id && (*active)->share &&
         text::iequals_ascii((*active)->share->root.server, places::kLiveServerAddress);
}

}  // namespace

Result<json::Json, std::string> downloads_list(App& app) {
  const auto folders = TRY(mover_folders(app));
  auto items = places::list_downloads(folders.downloads);
  if (!items) return failure(items.error().text);
  return places::downloads_listing_json({path_text(folders.downloads), folders.shown_incoming, std::move(*items)});
}

Result<json::Json, std::string> downloads_move(App& app, const std::vector<std::string>& names) {
  const auto folders = TRY(mover_folders(app));
  // An exception from the move becomes a plain error text for the page. Nothing is rolled back
  // here, so some entries may already have been moved.
  try {
    auto report = places::move_downloads(folders.downloads, folders.incoming, names, {}, folders.place);
    if (!report) return failure(report.error().text);
    return places::move_report_json(*report);
  } catch (const std::exception&) {
    return failure(kMoveUnfinished);
  }
}

Result<json::Json, std::string> network_diagnostics(App& app, const std::string& tenant_id, const std::string& job_id,
                                                    bool write) {
  if (auto met = require_steps(app, kActiveJobSteps); !met) return failure(met.error().text);
  const auto job = workspace::active_job_snapshot(app.workspace);
  if (!job) return failure(workspace::kNoActiveJob);
  // The page may be out of date: if it still shows job A when B has become active, this fails
  // instead of measuring B under A's name.
  if (job->mode != sync::StorageMode::network || job->job_id != job_id || job->tenant_id != tenant_id)
    return failure(kJobOrModeChanged);
  // Named so that it lives until the function returns and spans both the server check and the
  // diagnosis; an unnamed temporary would end at once.
  const platform::ShareDeadline share_work;
  auto result = TRY(places::diagnose_job_folder(job->folder, on_live_server(app, *job), write,
                                                app.flags.diagnosis_running, app.clock, {}, job->shown_folder));
  return places::diagnostics_json(result);
}

}  // namespace kelpo::core
