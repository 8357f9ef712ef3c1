#pragma once
// How far the user has come with the set-up on this computer; computed on demand, never stored.

#include <string_view>

#include "account/auth_state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "platform/data_folder.hpp"
#include "workspace/resume.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {

inline constexpr std::string_view kSetupStepsFirst = "Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.";

struct SetupState {
  bool signed_in = false;
  bool company_selected = false;
  bool storage_chosen = false;
  bool job_active = false;
  bool job_dropped = false;

  // Panel, hotkey, tray entries and the Explorer submenu are offered only then.
  bool complete() const { return signed_in && company_selected && storage_chosen && (job_active || job_dropped); }
};

SetupState read_setup_state(const platform::DataFolder& data, account::Auth& auth, workspace::Workspace& workspace);

inline constexpr std::string_view kJobStepsFirst = "Önce giriş ve aktif iş adımlarını tamamlayın.";

// The commands that work on the active job need every step done: signed in, a company, a
// storage place and an active job (a dropped-job notice is no active job).
Result<void> require_job_step(const platform::DataFolder& data, account::Auth& auth, workspace::Workspace& workspace);

// The reply of the command `setup_state`.
json::Json setup_state_view(const platform::DataFolder& data, account::Auth& auth, workspace::Workspace& workspace);

}  // namespace kelpo::core
