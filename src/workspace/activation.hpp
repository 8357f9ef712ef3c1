#pragma once
// Making an order the active job: the order and company checks, what becomes of the jobs that
// were open (same company in the local cache: to the background, still uploading; anything else:
// stopped), the drive letters given back, the job folder found or made in the local cache, the
// marker clean-up and the archive take-over, and the job's own sync engine and folder watcher.
// Then the job's drive letter and, when wanted, the file manager.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/auth_state.hpp"
#include "account/shared_records.hpp"
#include "base/error.hpp"
#include "platform/credentials.hpp"
#include "runtime/clock.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::workspace {

inline constexpr std::string_view kNoCustomerCode = "Müşteri kodu Paltrex'tan alınamadı; iş klasörü kurulamıyor.";

// What activation reads of the user's settings (the settings file belongs to the core).
struct ActivationSettings {
  StorageMode storage = StorageMode::tolvu;
  std::optional<std::string> drive_letter;
  std::string network_root;
  std::string network_user;
  std::optional<bool> open_explorer;  // none: on
};

// What activation reaches besides the workspace and the user's computer.
struct ActivationEnv {
  account::Auth& auth;
  const UserPlatform& computer;
  // Read afresh at each use: the settings may change between two steps.
  std::function<ActivationSettings()> read_settings;
};

struct ActivationRequest {
  std::string tenant_id;
  std::string job_id;
  std::optional<std::string> order_number;   // when the order service gives a blank one
  std::optional<std::string> customer_name;  // for the resume record
  std::optional<std::string> confirm_folder;
};

// Makes the order the workspace's active job. The caller holds the operation lock. A failure
// ends the flow with one Turkish text; what was done before it stays done (jobs moved or
// stopped, letters released), nothing is installed and the resume record is not touched.
Result<void> activate_job_flow(Workspace& workspace, const ActivationEnv& env, const ActivationRequest& request);

// The letters activation gives back before it opens a job: the settings' letter (Y when none is
// readable), then the resume record's when it differs; never W.
std::vector<char> letters_to_release(const std::optional<std::string>& setting, const account::Resume& resume);

struct AfterActivation {
  DriveStatus drive;
  std::optional<std::string> opened;  // what the file manager was asked to show
};
using Opener = std::function<void(const std::string& place)>;

// Maps the active job's letter (the settings' letter) unless it already points at the job
// folder, then, when `open` and the setting allow it, hands the opener the letter ("Y:") or, when
// the letter does not point at the folder, the folder's path.
Result<AfterActivation> after_activation(Workspace& workspace, const ActivationEnv& env, bool open,
                                         const Opener& opener);

// Brings a job back after a change that failed and left it inactive: made active again where the
// settings now place it and its letter mapped, never shown in the file manager. Its own failures
// are not reported: the caller answers with the change's.
void bring_job_back(Workspace& workspace, const ActivationEnv& env, const JobSnapshot& job);

}  // namespace kelpo::workspace
