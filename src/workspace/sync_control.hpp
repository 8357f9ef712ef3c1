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

#include "workspace/workspace.hpp"

namespace kelpo::workspace {

// Whether the job has a sync engine whose loop has not ended.
bool sync_running(const JobRuntime& job);

// What the tray shows of the active job each second.
struct TrayJobStatus {
  std::string order_number;
  sync::SyncStatus status;
  std::optional<char> drive_letter;
  bool paused = false;
};
std::optional<TrayJobStatus> tray_job_status(Workspace& workspace);

}  // namespace kelpo::workspace
