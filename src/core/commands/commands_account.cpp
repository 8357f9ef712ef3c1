// The commands of the account: sign-in, companies and the service's records.

#include "account/auth.hpp"
#include "account/companies.hpp"
#include "account/records.hpp"
#include "core/commands/commands.hpp"
#include "platform/diagnostics.hpp"
#include "workspace/resume.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {
namespace {

using json::Json;

// What the account commands reach of the rest of the application.
account::AccountEnv account_env(App& app) {
  // Built anew for each command. The callbacks hold a reference to app rather than a copy, so they
  // see its current state and must not be called once app is gone.
  return account::AccountEnv{
      .jobs = {app.workspace.operation_lock, [&app] { workspace::stop_all_jobs(app.workspace, app); },
               [&app] {
                 workspace::clear_dropped_job_notice(app.workspace);
                 app.workspace.set_share_problem(std::nullopt);
               }},
      .browser = app.browser,
      .resume = {[&app] { return workspace::read_resume(app.data); },
                 [&app](const account::Resume& r) { workspace::write_resume(app.data, r); },
                 [&app] { workspace::delete_resume(app.data); }},
      .cache_dir = app.data.cache(),
      .log = [&app](std::string_view line) { platform::append_diagnostic(app.data, line); },
      .random = platform::fill_random,
      .computer_name = app.computer_name,
      .host_name = app.host_name,
  };
}

Result<Json> begin_login(App& app, std::optional<bool> different_account) {
  // An absent flag counts as false: an empty optional does not equal true, so only an explicit
  // true asks for a different account. When the login cannot begin, TRY returns the error here and
  // no reply is built.
  auto code = TRY(account::begin_login(app.auth, account_env(app), different_account == true));
  Json reply = Json::object();
  reply["displayCode"] = std::move(code);
  return reply;
}

Result<Json> auth_status(App& app) {
  return account::auth_status_json(TRY(account::auth_status(app.auth, account_env(app))));
}

void clear_login(App& app) { account::clear_login(app.auth, account_env(app)); }

Result<void> sign_out(App& app, bool delete_files) {
  return account::sign_out(app.auth, account_env(app), delete_files);
}

Result<Json> list_companies(App& app) {
  Json list = Json::array();
  // The range expression is evaluated once, before the first pass, so a failed request leaves the
  // function with its error instead of a partial list. No companies give an empty array, not null.
  for (const auto& company : TRY(account::list_companies(app.auth))) list.push_back(account::company_json(company));
  return list;
}

Result<Json> select_company(App& app, const std::string& tenant_id) {
  return account::company_json(TRY(account::select_company(app.auth, account_env(app), tenant_id)));
}

Result<Json> read_records(App& app, const std::string& tenant_id, std::optional<std::uint32_t> customer_page,
                          std::optional<std::uint32_t> order_page) {
  // Takes just a log callback instead of the whole environment. The time comes from the
  // application's clock, not straight from the system, so a clock passed in the options governs it
  // too. Absent page numbers are handed on as they are.
  auto records = TRY(account::read_records(
      app.auth, [&app](std::string_view line) { platform::append_diagnostic(app.data, line); }, tenant_id,
      customer_page, order_page, app.clock.system_now()));
  return account::records_json(records);
}

}  // namespace

const std::vector<Command>& account_commands() {
  using M = Mode;
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The argument readers follow the order of each function's parameters after app. The two
  // page numbers share a type, so swapping their names would still compile but exchange customer
  // and order pages.
  static const std::vector<Command> table = {
      bind<begin_login>("begin_login", M::async, arg::optional_bool("differentAccount")),
      bind<auth_status>("auth_status", M::async),
      bind<clear_login>("clear_login", M::async),
      bind<sign_out>("sign_out", M::async, arg::boolean("deleteFiles")),
      bind<list_companies>("list_companies", M::async),
      bind<select_company>("select_company", M::async, arg::text("tenantId")),
      bind<read_records>("read_records", M::async, arg::text("tenantId"), arg::optional_u32("customerPage"),
                         arg::optional_u32("orderPage")),
  };
  return table;
}

}  // namespace kelpo::core
