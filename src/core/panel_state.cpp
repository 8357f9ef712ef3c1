/*
 * Supplies the company and storage context for the panel and applies an order check's answer to
 * the workspace. note_order_check turns the answer's kind into the offline flag, while
 * drop_active_job handles a refused job: it stops the jobs, clears the resume record, logs, stores
 * the notice and sends the event last.
 */
#include "core/panel_state.hpp"

#include "account/companies.hpp"
#include "core/app.hpp"
#include "core/settings.hpp"
#include "platform/diagnostics.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {

PanelContext load_panel_context(App& app) {
  Settings settings;
  // With no data folder nothing is loaded and `settings` keeps its default values, so a context is
  // built either way.
  if (const auto& dir = app.data.root()) settings = load_settings(*dir);
  const auto company = account::selected_company(app.auth);
  return PanelContext{settings.network_root, company ? std::optional(company->tenant_name) : std::nullopt,
                      settings.storage};
}

void note_order_check(workspace::Workspace& workspace, const OrderCheck& check) {
  switch (check.kind) {
    case OrderCheck::Kind::fresh:
    case OrderCheck::Kind::no_verdict:
      workspace.offline.store(false);
      break;
    case OrderCheck::Kind::temporary:
      workspace.offline.store(true);
      break;
    case OrderCheck::Kind::definite:
      break;
  }
}

void drop_active_job(App& app, std::string_view reason) {
  workspace::stop_all_jobs(app.workspace, {app.drives, app.registry, app.data}, app.clock);
  // The company stays: the user picks another job of it.
  workspace::change_resume(app.data, [](workspace::Resume& resume) {
    resume.job.reset();
    resume.drive.reset();
  });
  platform::append_diagnostic(app.data, kJobDroppedLine);
  workspace::set_dropped_job_notice(app.workspace, std::string(reason));
  (void)app.host.emit_to("main", kJobClearedEvent, json::Json(nullptr));
}

}  // namespace kelpo::core
