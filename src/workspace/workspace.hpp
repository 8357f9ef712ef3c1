#pragma once
// The job state every command and task shares: the active job, the jobs whose uploads go on in
// the background, the job's drive letter, two notices for the page, the operation lock and the
// flag that the order service was unreachable at the last check.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/order_info.hpp"
#include "base/guarded.hpp"
#include "places/share_root.hpp"
#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"
#include "platform/folder_watcher.hpp"
#include "platform/shares.hpp"
#include "runtime/background_task.hpp"
#include "runtime/clock.hpp"
#include "runtime/user_platform.hpp"
#include "sync/context.hpp"
#include "sync/engine.hpp"
#include "sync/status.hpp"
#include "sync/storage_mode.hpp"
#include "workspace/folder_index.hpp"

namespace kelpo::workspace {

using runtime::UserPlatform;
using sync::StorageMode;

// The share connection of a job in network mode (the password is never kept here).
struct ShareTexts {
  places::NetworkRoot root;
  std::string user;
  // The job folder's remote name ("\\server\share\...\order"); empty: the folder's path.
  std::string folder;
};

// How long a job's sync task is given to end after its cancellation before it is aborted.
inline constexpr std::chrono::seconds kJobStopWait{5};

// The refusals of work that needs an active job when there is none.
inline constexpr std::string_view kNoActiveJob = "Aktif iş yok.";
inline constexpr std::string_view kChooseJobFirst = "Önce bir iş seçin.";

// One open job: the active one or a background one. Owned by exactly one place at a time.
// Releasing the record does not stop its task; stop_job does (cancel, wait, abort).
struct JobRuntime {
  account::OrderInfo order_info;
  std::string tenant_id;
  std::string job_id;
  std::string order_number;
  std::filesystem::path folder;
  std::optional<std::string> notice;
  std::optional<ShareTexts> share;
  std::stop_source cancel;
  std::shared_ptr<sync::SyncShared> shared;
  // The job's folder watcher; its changes wake the sync loop. None in network mode, and none
  // when it could not be started (the loop then relies on its timer).
  std::unique_ptr<platform::FolderWatcher> watcher;
  // The job's sync loop, started with `cancel`'s token; none in network mode.
  std::unique_ptr<runtime::BackgroundTask> sync_task;
  StorageMode mode = StorageMode::tolvu;
};

// A copy of the active job taken under its lock; shares nothing with the job.
struct JobSnapshot {
  account::OrderInfo order_info;
  std::string tenant_id;
  std::string job_id;
  std::string order_number;
  std::string customer_name;
  std::string folder;
  std::optional<std::string> notice;
  StorageMode mode = StorageMode::tolvu;
  // The folder as the user names it (shown_job_folder).
  std::string shown_folder;
};

struct DriveNone {};
struct DriveLocal {
  char letter;
};
struct DriveShare {
  char letter;
  std::string remote;
  std::string server;  // the share's server, named in the texts of its failures
};
using DriveMapping = std::variant<DriveNone, DriveLocal, DriveShare>;

// Lock order of the job state, outermost first; a lock is never taken while a later one in
// this list is held:
//   1. `operation_lock`
//   2. `background` (the list of background jobs)
//   3. `active` (the active job)
//   4. a job's `SyncShared` locks (`status`, `control`; never both at once)
// The background list and the active job are not held together by one caller either, except
// in this order by code that moves a job from one to the other. The small guarded values
// below (notices, drive mapping) are leaves: nothing is locked while one is held.
class Workspace {
 public:
  // Taken first and kept to the end by everything that changes jobs, storage, the drive
  // letter or the sign-in. It guards no value of its own (it is held across waits), so it stays
  // a plain lock.
  std::mutex operation_lock;

  Guarded<std::vector<std::unique_ptr<JobRuntime>>> background;
  Guarded<std::unique_ptr<JobRuntime>> active;

  std::atomic<bool> offline{false};

  // Job activations running that began with a job active. Such a switch empties the active
  // slot for a moment; the set-up has not turned incomplete meanwhile (see JobSwitchMark).
  std::atomic<int> job_switches{0};

  // Every read-change-write of the archive record file: the archive opening adds records while
  // an activation takes them over.
  std::mutex archive_records_lock;
  // The marker clean-ups already run in this run (each storage place and company once).
  CleanupKeys cleanup_keys;

  std::optional<std::string> dropped_notice() const;
  void set_dropped_notice(std::optional<std::string> text);

  std::optional<std::string> drive_problem() const;
  void set_drive_problem(std::optional<std::string> text);

  // Why the last activation could not reach the job's network share (its connection, the
  // customers folder, the stored password), until an activation succeeds or the settings change:
  // the job step names it, and offers the settings again.
  std::optional<std::string> share_problem() const;
  void set_share_problem(std::optional<std::string> text);

  DriveMapping drive_mapping() const;
  // Replaces the mapping and answers the old one.
  DriveMapping exchange_drive_mapping(DriveMapping mapping);

 private:
  Guarded<std::optional<std::string>> m_dropped_notice;
  Guarded<std::optional<std::string>> m_drive_problem;
  Guarded<std::optional<std::string>> m_share_problem;
  Guarded<DriveMapping> m_mapping;
};

// Counts one job switch in `job_switches` while it lives, when `switching` (a job was active
// as the activation began).
class JobSwitchMark {
 public:
  JobSwitchMark(Workspace& workspace, bool switching) : m_workspace(switching ? &workspace : nullptr) {
    if (m_workspace) m_workspace->job_switches.fetch_add(1);
  }
  ~JobSwitchMark() {
    if (m_workspace) m_workspace->job_switches.fetch_sub(1);
  }
  JobSwitchMark(const JobSwitchMark&) = delete;
  JobSwitchMark& operator=(const JobSwitchMark&) = delete;

 private:
  Workspace* m_workspace;
};

std::optional<JobSnapshot> active_job_snapshot(Workspace& workspace);
// The job's folder as the user names it: on the share, its remote name in the spelling of the
// root the user typed ("\\server\share\Müşteriler\..."), never the local folder the desktop
// reaches it by; otherwise the folder's path.
std::string shown_job_folder(const JobRuntime& job);
// A folder below the job's folder, named as shown_job_folder names the job's.
std::string shown_job_subfolder(const JobSnapshot& job, std::string_view name);
// Replaces the active job's order data, only while the active job is still the order `job_id`
// (a job switched meanwhile keeps its own).
void refresh_active_order_info(Workspace& workspace, account::OrderInfo info, std::string_view job_id);

// Stops one job: cancels it, gives its sync task up to kJobStopWait on `clock` to end, aborts
// it after that and waits until it has ended, then releases the record. Never fails.
void stop_job(std::unique_ptr<JobRuntime> job, runtime::Clock& clock);

// Gives the job's drive letter back: clears the drive problem text and takes the mapping, leaving
// nothing mapped. A substitution is removed when it points into the local cache; a share
// connection is cancelled when the letter still names the recorded remote path; the letter's
// label goes with either. Every failure is ignored.
void release_job_drive(Workspace& workspace, const UserPlatform& computer);

// Releases the drive letter first, then takes every job out of the workspace (the background
// jobs in their order, the active job last), cancels them all and stops them at once, so the
// whole stop takes about kJobStopWait at most. The caller holds the operation lock. The
// dropped-job notice and the offline flag stay as they are.
void stop_all_jobs(Workspace& workspace, const UserPlatform& computer);

// Asks for a fresh scan of the active job (local-cache mode only) and of every background job;
// never waits for a scan.
void wake_all_syncs(Workspace& workspace);

// Copies of the same jobs' statuses: the active job's first, then the background jobs' in list
// order. Each job lock is held only while its copy is made.
std::vector<sync::SyncStatus> collect_sync_statuses(Workspace& workspace);
// For each of those jobs the number of distinct paths among its waiting files, the file being
// uploaded and its error rows, at least 1 while the job is not quiet; summed. 0: nothing left.
std::uint64_t pending_uploads_summary(Workspace& workspace);

// Whether the job has a sync engine that has not ended: its loop runs and has not reported the
// phase "stopped" or "error", its last.
bool sync_running(const JobRuntime& job);
// Sets or lifts the active job's pause. False (nothing changed) without an active job with a
// running sync or when its phase is "stopped" or "error".
bool set_active_paused(Workspace& workspace, bool paused);
// Lifts the pause of the active job and of every background job, and wakes their syncs. The
// active job's pause is lifted whether or not its loop still runs, as the background jobs' are:
// nothing is left paused behind a quit.
void resume_all_syncs(Workspace& workspace);

// Starts the job's sync engine (sync::start_sync: its folder watcher, then its loop on a thread of
// its own) with the job's cancellation token; the engine owns `context` from then on. The job
// must be in local-cache mode and have no engine yet.
void start_job_sync(JobRuntime& job, sync::SyncContext context, sync::EngineOptions options);

// Takes the active job out of its slot (none when there is none).
std::unique_ptr<JobRuntime> take_active_job(Workspace& workspace);
// Puts a job at the end of the background list with its drain requested and a scan asked for,
// so it goes on uploading until nothing waits.
void move_to_background(Workspace& workspace, std::unique_ptr<JobRuntime> job);

void set_dropped_job_notice(Workspace& workspace, std::string text);
void clear_dropped_job_notice(Workspace& workspace);

}  // namespace kelpo::workspace
