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

struct App;

inline constexpr std::string_view kSetupStepsFirst = "Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.";
inline constexpr std::string_view kJobStepsFirst = "Önce giriş ve aktif iş adımlarını tamamlayın.";
inline constexpr std::string_view kJobChoiceStepsFirst = "Önce giriş, firma ve ayar adımlarını tamamlayın.";

// The stage that `setup_state` reports: the first step still to do, "ready" with an active job.
namespace setup_stage {
inline constexpr std::string_view login = "login";
inline constexpr std::string_view company = "company";
inline constexpr std::string_view storage = "storage";
inline constexpr std::string_view job = "job";
inline constexpr std::string_view ready = "ready";
}  // namespace setup_stage
inline constexpr std::string_view kSetupStages[] = {setup_stage::login, setup_stage::company, setup_stage::storage,
                                                    setup_stage::job, setup_stage::ready};

struct SetupState {
  bool signed_in = false;
  bool company_selected = false;
  bool storage_chosen = false;
  bool job_active = false;
  bool job_dropped = false;

  // Signed in, with a company and a storage place: a job may be chosen.
  bool storage_ready() const { return signed_in && company_selected && storage_chosen; }
  // All of those and an active job (a dropped-job notice is none).
  bool job_ready() const { return storage_ready() && job_active; }
  // Panel, hotkey, tray entries and the Explorer submenu are offered only then.
  bool complete() const { return storage_ready() && (job_active || job_dropped); }
};

SetupState read_setup_state(const platform::DataFolder& data, account::Auth& auth, workspace::Workspace& workspace);

// How far the set-up must have come before a command acts, and its refusal when it has not.
struct StepsGate {
  enum class Need {
    storage,     // SetupState::storage_ready
    active_job,  // SetupState::job_ready
    complete,    // SetupState::complete
  };
  Need need;
  std::string_view refusal;
};

// Choosing the active job.
inline constexpr StepsGate kJobChoiceSteps{StepsGate::Need::storage, kJobChoiceStepsFirst};
// Work beside the active job: another order's archive, the Downloads mover, the connection
// diagnosis, the storage switch.
inline constexpr StepsGate kActiveJobSteps{StepsGate::Need::active_job, kSetupStepsFirst};
// The active job's sync controls and drive letter: the same steps, refused in their own words.
inline constexpr StepsGate kJobControlSteps{StepsGate::Need::active_job, kJobStepsFirst};
// The panel's commands.
inline constexpr StepsGate kCompleteSteps{StepsGate::Need::complete, kSetupStepsFirst};

// The one set-up check of the command bodies: fails with the gate's refusal when the set-up has
// not come as far as the gate needs.
Result<void> require_steps(App& app, const StepsGate& gate);

// The reply of the command `setup_state`.
json::Json setup_state_view(const platform::DataFolder& data, account::Auth& auth, workspace::Workspace& workspace);

}  // namespace kelpo::core
