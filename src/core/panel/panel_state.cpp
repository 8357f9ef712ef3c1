/*
 * Builds the panel's JSON reply from the settings, the selected company, the drive status and the
 * active job, after asking the service about that job's order. panel_state gathers the parts under
 * the operation lock; note_order_check and drop_active_job apply the answer to the shared
 * workspace, and reply_json then writes the result. A reply takes one of three shapes: no job, a
 * job that the check refused, or a job that stays.
 */
#include "core/panel/panel_state.hpp"

#include <mutex>

#include "account/companies.hpp"
#include "account/order_summary.hpp"
#include "core/seam/app.hpp"
#include "core/settings/settings.hpp"
#include "core/settings/setup_state.hpp"
#include "platform/diagnostics.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

using json::Json;

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// The `info` written here comes from the snapshot, which panel_state takes before the check; the
// reply's own `info` member carries the order data as it stands after the check.
Json job_json(const workspace::JobSnapshot& job) {
  Json j = Json::object();
  j["tenantId"] = job.tenant_id;
  j["jobId"] = job.job_id;
  j["orderNumber"] = job.order_number;
  j["customerName"] = job.customer_name;
  j["mode"] = std::string(sync::storage_mode_text(job.mode));
  j["folder"] = job.folder;
  j["notice"] = text_or_null(job.notice);
  j["info"] = account::order_info_json(job.order_info);
  return j;
}

// The reply's members in the page's order. Without a job, `info` is null too.
struct PanelReply {
  // The references and pointers here refer to the caller's locals, so the reply must become JSON
  // while those are alive, as each return in panel_state does within one expression.
  const PanelContext& context;
  const workspace::JobSnapshot* job = nullptr;
  const account::OrderInfo* info = nullptr;
  const workspace::DriveStatus& drive;
  const std::optional<std::string>& tenant_id;
  std::optional<std::string> unavailable;
  bool offline = false;
};

Json reply_json(const PanelReply& r) {
  Json j = Json::object();
  j["companyName"] = text_or_null(r.context.company_name);
  j["storageMode"] = std::string(sync::storage_mode_text(r.context.storage_mode));
  j["networkRoot"] = r.context.network_root;
  j["job"] = r.job ? job_json(*r.job) : Json(nullptr);
  j["info"] = r.job && r.info ? account::order_info_json(*r.info) : Json(nullptr);
  workspace::drive_status(j, r.drive);
  j["problem"] = nullptr;
  j["tenantId"] = text_or_null(r.tenant_id);
  j["unavailable"] = text_or_null(r.unavailable);
  j["offline"] = r.offline;
  // The picker is offered exactly when there is no job to show.
  j["openPicker"] = r.job == nullptr;
  return j;
}

}  // namespace

PanelContext load_panel_context(App& app) {
  const Settings settings = read_settings(app.data);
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
  workspace::stop_all_jobs(app.workspace, app);
  // The company stays: the user picks another job of it.
  workspace::change_resume(app.data, [](workspace::Resume& resume) {
    resume.job.reset();
    resume.drive.reset();
  });
  platform::append_diagnostic(app.data, kJobDroppedLine);
  // The view is copied into a string of its own, so the notice does not depend on the caller's
  // answer staying alive.
  workspace::set_dropped_job_notice(app.workspace, std::string(reason));
  (void)app.host.emit_to("main", kJobClearedEvent, json::Json(nullptr));
}

Result<json::Json, std::string> panel_state(App& app) {
  // Held across the service's answer: no command changes the jobs while the panel's check runs.
  std::unique_lock operation(app.workspace.operation_lock);
  if (auto met = require_steps(app, kCompleteSteps); !met) return std::unexpected(std::move(met.error().text));
  const auto company = account::selected_company(app.auth);
  const std::optional<std::string> tenant_id = company ? std::optional(company->tenant_id) : std::nullopt;
  const PanelContext context = load_panel_context(app);
  // Read before a drop stops the jobs: the reply describes the drive as it was. A share letter's
  // server is asked whether it answers, briefly: the panel never waits long on the share.
  const workspace::DriveStatus drive = workspace::answering_job_folder(app.workspace, app.drives);

  const auto job = workspace::active_job_snapshot(app.workspace);
  // Without a job there is no order check: offline is reported as false whatever the workspace
  // flag holds, and unavailable carries the notice of an earlier drop if there is one.
  if (!job) {
    return reply_json({.context = context,
                       .drive = drive,
                       .tenant_id = tenant_id,
                       .unavailable = app.workspace.dropped_notice(),
                       .offline = false});
  }
  // Starts as the stored order data, so an answer without new data (no_verdict or temporary) still
  // shows what was known.
  account::OrderInfo shown = job->order_info;
  OrderCheck answer = app.check_order(app.auth, *job);
  note_order_check(app.workspace, answer);
  switch (answer.kind) {
    case OrderCheck::Kind::fresh:
      // Must come before the move below, which gives up the contents of answer.info. The id names
      // the job that the answer belongs to.
      workspace::refresh_active_order_info(app.workspace, answer.info, job->job_id);
      shown = std::move(answer.info);
      break;
    case OrderCheck::Kind::no_verdict:
    case OrderCheck::Kind::temporary:
      break;
    case OrderCheck::Kind::definite:
      // drop_active_job takes a view and copies it, so answer.text is still whole for the reply.
      // That reply has no job, so openPicker becomes true and the reason stands in unavailable.
      drop_active_job(app, answer.text);
      return reply_json(
          {.context = context, .drive = drive, .tenant_id = tenant_id, .unavailable = answer.text, .offline = false});
  }
  // The offline flag is read after note_order_check has run: a temporary answer gives true here,
  // fresh and no_verdict give false.
  return reply_json({.context = context,
                     .job = &*job,
                     .info = &shown,
                     .drive = drive,
                     .tenant_id = tenant_id,
                     .unavailable = std::nullopt,
                     .offline = app.workspace.offline.load()});
}

}  // namespace kelpo::core
