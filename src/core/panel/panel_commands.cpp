/*
 * Carries out the panel's buttons. The two open commands work on a snapshot of the active job and
 * fail without one. Selecting a job activates nothing here: the record is checked and passed to
 * the main window as an event.
 */
#include "core/panel/panel_commands.hpp"

#include <algorithm>

#include "account/order_summary.hpp"
#include "account/product_link.hpp"
#include "base/uuid.hpp"
#include "core/seam/app.hpp"
#include "core/seam/command_args.hpp"
#include "core/settings/setup_state.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {
namespace {

using json::Json;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

struct PickedJob {
  std::string id;
  std::string order_number;
  std::string customer_name;
};

// The record as the page sends it: three required texts, other members ignored. A failure is the
// reason for the shell's argument text.
Result<PickedJob, std::string> read_picked_job(const Json& record) {
  // These reasons are only the second half of the message; panel_select_job puts the argument and
  // command names in front.
  if (!record.is_object())
    return std::unexpected("invalid type: " + describe_unexpected(record) + ", expected struct PickedJob");
  PickedJob job;
  // Pairs each key with the member it fills. The first bad key ends the reading, so a record with
  // only "id" reports "missing field `orderNumber`" and does not mention customerName.
  for (auto [key, field] : {std::pair{"id", &job.id}, std::pair{"orderNumber", &job.order_number},
                            std::pair{"customerName", &job.customer_name}}) {
    const auto it = record.find(key);
    if (it == record.end()) return std::unexpected("missing field `" + std::string(key) + "`");
    if (!it->is_string()) return std::unexpected("invalid type: " + describe_unexpected(*it) + ", expected a string");
    *field = it->get<std::string>();
  }
  return job;
}

// The link of the order that a page kind opens; the kind must match exactly.
std::optional<const std::optional<std::string>*> link_of_kind(const account::SummaryLinks& links,
                                                              std::string_view kind) {
  // Two levels of absence: the outer optional is empty for an unknown kind, while the pointer
  // inside may lead to a link that is itself empty. The pointer refers into links, so it is good
  // only as long as they are.
  if (kind == "orderDetail") return &links.order_detail;
  if (kind == "statusChange") return &links.status_change;
  if (kind == "newOrder") return &links.new_order;
  if (kind == "collection") return &links.collection;
  if (kind == "archive") return &links.archive;
  return std::nullopt;
}

}  // namespace

Result<void, std::string> panel_open_folder(App& app) {
  const auto job = workspace::active_job_snapshot(app.workspace);
  if (!job) return failure(workspace::kNoActiveJob);
  // The status is asked for at each click, so a letter that no longer matches the job's folder is
  // passed over. Only the first character of the letter's text is used, so a letter that is set
  // must not be empty.
  const workspace::DriveStatus drive = workspace::active_job_folder(app.workspace, app.drives);
  const std::filesystem::path target = drive.letter && drive.matches ? app.drives.letter_path(drive.letter->front())
                                                                     : std::filesystem::path(job->folder);
  (void)app.browser.open_folder(target);
  return {};
}

Result<void, std::string> panel_open_link(App& app, const std::string& kind) {
  const auto job = workspace::active_job_snapshot(app.workspace);
  if (!job) return failure(workspace::kNoActiveJob);
  const auto link = link_of_kind(job->order_info.links, kind);
  if (!link) return failure(kUnknownPage);
  // The browser is given the value this check answers with, not the stored link.
  const auto checked = account::is_product_link(**link);
  if (!checked) return failure(kLinkNotFromService);
  if (!app.browser.open_url(*checked)) return failure(kBrowserFailed);
  return {};
}

Result<void, std::string> panel_select_job(App& app, const Json& record) {
  auto job = read_picked_job(record);
  // The record's form is judged before the set-up steps, so a malformed one gets the argument text
  // even while set-up is incomplete.
  if (!job) return std::unexpected("invalid args `job` for command `panel_select_job`: " + job.error());
  if (auto met = require_steps(app, kCompleteSteps); !met) return failure(met.error().text);
  // Only the id's form is checked, not whether such a job exists.
  if (!is_uuid_shape(job->id)) return failure(account::kInvalidJobId);
  // Built afresh from the three fields, so other members the page sent do not reach "main".
  Json payload = Json::object();
  payload["id"] = job->id;
  payload["orderNumber"] = job->order_number;
  payload["customerName"] = job->customer_name;
  // Success means the event was handed over, not that the job has become active.
  if (!app.host.emit_to("main", "select-job", payload)) return failure(kJobNotHandedOver);
  return {};
}

}  // namespace kelpo::core
