#pragma once
// What the page and the tray do to the sync engines of the open jobs and what they read of
// them: pause, retry, queued deletions in the store, the control of a background job, the
// status views, and the summaries for the tray and for quitting. A command only writes into a
// job's control record and wakes its loop; the engine acts in its next pass.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/auth_state.hpp"
#include "account/companies.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::workspace {

namespace sync_text {
inline constexpr std::string_view kActiveJobChanged = "Aktif iş değişti; yeniden deneyin.";
inline constexpr std::string_view kNothingToPause = "Bu modda duraklatılacak eşitleme yok.";
inline constexpr std::string_view kSyncStopped = "Eşitleme durmuş. Sorunu giderdikten sonra işi yeniden aktif seçin.";
inline constexpr std::string_view kChooseFilesAgain = "Aktif iş değişti; silinecek dosyaları yeniden seçin.";
inline constexpr std::string_view kSignInToCompany = "Önce ilgili firmaya giriş yapın.";
inline constexpr std::string_view kNoLongerInBackground = "Bu iş artık arka planda değil; paneli yenileyin.";
inline constexpr std::string_view kBackgroundSyncStopped =
    "Eşitleme durmuş. Sorunu giderdikten sonra bu işi yeniden aktif seçin.";
inline constexpr std::string_view kCompanyFirst = "Önce firma seçin.";
}  // namespace sync_text

// The commands on the active job. The caller holds the operation lock, taken before its set-up
// check, to the end.
Result<void> set_sync_paused(Workspace& workspace, bool paused, const std::optional<std::string>& job_id);
Result<void> retry_sync_errors(Workspace& workspace, const std::optional<std::string>& job_id);
Result<void> delete_tolvu_files(Workspace& workspace, const std::string& job_id, const std::vector<std::string>& paths);
// Takes the operation lock first and keeps it to the end.
Result<void> background_sync_control(Workspace& workspace, account::Auth& auth, const std::string& tenant_id,
                                     const std::string& job_id, std::optional<bool> paused, bool retry);

// The active job with its status ({tenantId, jobId, folder, notice, mode, drive, status,
// paused}), or null without an active job. Takes no operation lock.
json::Json sync_status_view(Workspace& workspace);
// The background jobs of the selected company, each {tenantId, jobId, orderNumber, paused,
// status}, in list order.
Result<json::Json> background_sync_view(Workspace& workspace, account::Auth& auth);

// What the tray shows of the active job each second.
struct TrayJobStatus {
  std::string order_number;
  sync::SyncStatus status;
  std::optional<char> drive_letter;
  bool paused = false;
};
std::optional<TrayJobStatus> tray_job_status(Workspace& workspace);

}  // namespace kelpo::workspace
