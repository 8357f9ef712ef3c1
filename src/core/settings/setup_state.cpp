/*
 * Works out how far the set-up has come from the sign-in, the selected company, the saved settings
 * and the workspace. read_setup_state gathers these facts afresh on each call; require_steps
 * weighs them against a gate before a command acts, and setup_state_view turns them into a reply,
 * adding the company, the job and the notices.
 */
#include "core/settings/setup_state.hpp"

#include "account/companies.hpp"
#include "core/seam/app.hpp"
#include "core/settings/settings.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {

using json::Json;

SetupState read_setup_state(const platform::DataFolder& data, account::Auth& auth, workspace::Workspace& ws) {
  SetupState s;
  // Signed out, the later steps stay false too, even when a storage place is already saved.
  if (!account::is_signed_in(auth)) return s;
  s.signed_in = true;
  s.company_selected = account::selected_company(auth).has_value();
  const Settings settings = read_settings(data);
  // The explicit mark is not the only proof: a record with storage_chosen null but a network root
  // filled in counts as chosen, and so does network mode.
  s.storage_chosen =
      settings.storage_chosen == true || settings.storage == StorageMode::network || !settings.network_root.empty();
  s.job_active = workspace::active_job_snapshot(ws).has_value();
  s.job_dropped = ws.dropped_notice().has_value();
  return s;
}

Result<void> require_steps(App& app, const StepsGate& gate) {
  const SetupState s = read_setup_state(app.data, app.auth, app.workspace);
  bool met = false;
  switch (gate.need) {
    case StepsGate::Need::storage:
      met = s.storage_ready();
      break;
    case StepsGate::Need::active_job:
      met = s.job_ready();
      break;
    case StepsGate::Need::complete:
      met = s.complete();
      break;
  }
  if (!met) return fail(std::string(gate.refusal));
  return {};
}

json::Json setup_state_view(const platform::DataFolder& data, account::Auth& auth, workspace::Workspace& ws) {
  const SetupState state = read_setup_state(data, auth, ws);
  const auto company = account::selected_company(auth);
  const auto snapshot = workspace::active_job_snapshot(ws);
  Json job = nullptr;
  Json remembered = nullptr;
  // At most one of job and remembered is filled: an active job hides the remembered one, and
  // without a company both stay null.
  if (snapshot) {
    job = workspace::resume_job_json(
        workspace::ResumeJob{snapshot->job_id, snapshot->order_number, snapshot->customer_name});
  } else if (company) {
    remembered = workspace::resume_job_json(workspace::read_resume(data).job);
  }
  const auto notice = ws.dropped_notice();

  // The first step not done wins. A dropped job still gives "job" here, although
  // SetupState::complete() already accepts it.
  const std::string_view stage = !state.signed_in          ? setup_stage::login
                                 : !state.company_selected ? setup_stage::company
                                 : !state.storage_chosen   ? setup_stage::storage
                                 : !state.job_active       ? setup_stage::job
                                                           : setup_stage::ready;
  Json view = Json::object();
  view["stage"] = stage;
  view["company"] = workspace::company_json(company);
  view["job"] = std::move(job);
  view["unavailable"] = notice ? Json(*notice) : Json(nullptr);
  view["remembered"] = std::move(remembered);
  const auto share_problem = ws.share_problem();
  view["shareProblem"] = share_problem ? Json(*share_problem) : Json(nullptr);
  return view;
}

}  // namespace kelpo::core
