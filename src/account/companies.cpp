/*
 * Lists the account's companies, asks the service whether one may be used, and keeps the selection
 * in AuthState in step with the answers. select_company and company_client hold the Auth lock
 * across their requests and pass the check's outcome through apply_access_result, where a refusal
 * drops the selection and a temporary failure keeps it. The kind of failure travels in its text,
 * as kTemporaryMark at the start, and both remove the mark before the text leaves them.
 * select_company also takes the job operation lock, before the Auth lock.
 */
#include "account/companies.hpp"

#include "account/endpoints.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

namespace kelpo::account {
namespace {

// The mark has to come first, because is_temporary_failure looks only at the start of the text.
std::string temporary(std::string_view text) { return std::string(kTemporaryMark) + " " + std::string(text); }

// A session-layer failure as an access result: an ended session is a refusal, anything else
// (no reply, a pacing, a renewal after a 401) only temporary.
std::string access_failure(const SessionFailure& failure) {
  return failure.kind == SessionFailure::Kind::session_ended ? failure.text : temporary(failure.text);
}

}  // namespace

bool is_temporary_failure(std::string_view text) { return text.starts_with(kTemporaryMark); }

AccessResult check_company_access(SessionClient& client, std::string_view tenant_id, const DiagnosticLog& log) {
  const auto url = access_url(client, tenant_id);
  // This text carries no mark, so a malformed id counts as a refusal; no request is sent for it.
  if (!url) return std::unexpected(std::string(kCompanyIdInvalid));
  auto reply = send_signed(client, new_request(client, http::Method::get, *url));
  if (!reply) {
    if (!reply.error().detail.empty()) log("GET desktop/access: " + reply.error().detail);
    return std::unexpected(access_failure(reply.error()));
  }
  log("GET desktop/access -> " + std::to_string(reply->status));
  if (reply->status == 200) return {};
  // 403 is the one status that refuses. Another one, such as 500, is temporary, so trouble at the
  // service does not cost the user the selection.
  if (reply->status == 403) return std::unexpected(std::string(kAccessRefused));
  return std::unexpected(temporary(kAccessUnverified));
}

AccessResult apply_access_result(std::optional<Company>& selected, AccessResult result, std::string_view reason,
                                 const DiagnosticLog& log) {
  if (result) return result;
  if (is_temporary_failure(result.error())) {
    log(std::string(reason) + ": access check temporary, selection kept");
  } else {
    log(std::string(reason) + ": access check refused, company selection cleared");
    selected.reset();
  }
  return result;
}

std::string strip_temporary_prefix(std::string_view text) {
  while (text.starts_with(kTemporaryMark)) text.remove_prefix(kTemporaryMark.size());
  return std::string(text::trim_unicode_space(text));
}

std::expected<std::vector<Company>, std::string> fetch_companies(SessionClient& client) {
  auto reply = send_signed(client, new_request(client, http::Method::get, client.url("/desktop/companies")));
  if (!reply) return std::unexpected(reply.error().text);
  if (reply->status != 200) return std::unexpected(std::string(kCompanyListFailed));
  // A 200 whose body broke off is refused before it is parsed.
  if (!reply->body_complete()) return std::unexpected(std::string(kCompanyListUnreadable));
  return read_companies_reply(reply->body.reveal());
}

// One bad element fails the whole list, so the user is not shown a shortened one. An empty array
// is a valid, empty list.
std::expected<std::vector<Company>, std::string> read_companies_reply(std::string_view body) {
  auto list = json::parse_strict(body);
  if (!list || !list->is_array()) return std::unexpected(std::string(kCompanyListUnreadable));
  std::vector<Company> companies;
  for (const json::Json& element : *list) {
    auto company = read_company(element);
    if (!company || !is_uuid_shape(company->tenant_id) || text::is_blank(company->tenant_name))
      return std::unexpected(std::string(kCompanyListUnreadable));
    companies.push_back(std::move(*company));
  }
  return companies;
}

// The guard is a temporary that lives to the end of the statement, so the copy is made under the
// lock.
std::optional<Company> selected_company(Auth& auth) { return auth.lock()->company; }

std::expected<CompanySession, CompanyClientFailure> company_client(Auth& auth, std::string_view tenant_id,
                                                                   const DiagnosticLog& log) {
  auto state = auth.lock();
  std::optional<std::string> email;
  {
    // The session lock covers just the copy of the e-mail and ends before the access check uses
    // the same client.
    SessionLock session = state->client->lock();
    email = session.state().email;
  }
  if (!email) return std::unexpected(CompanyClientFailure{true, std::string(kSignInFirst)});
  if (!state->company || state->company->tenant_id != tenant_id)
    return std::unexpected(CompanyClientFailure{true, std::string(kSelectCompanyFirst)});
  // A refusal empties state->company, so the next call already stops at kSelectCompanyFirst.
  const AccessResult access =
      apply_access_result(state->company, check_company_access(*state->client, tenant_id, log), "sync_client", log);
  if (!access)
    return std::unexpected(
        CompanyClientFailure{!is_temporary_failure(access.error()), strip_temporary_prefix(access.error())});
  return CompanySession{state->client, std::move(*email)};
}

Result<std::vector<Company>> list_companies(Auth& auth) {
  auto state = auth.lock();
  auto companies = fetch_companies(*state->client);
  if (!companies) return fail(std::move(companies).error());
  return std::move(*companies);
}

Result<Company> select_company(Auth& auth, const AccountEnv& env, std::string_view tenant_id) {
  // Taken before the Auth lock and held to the end; code that needs both must keep this order or
  // risk a deadlock.
  std::lock_guard operation(env.jobs.operation_lock);
  auto state = auth.lock();
  auto companies = fetch_companies(*state->client);
  if (!companies) return fail(std::move(companies).error());
  // Byte for byte: an id that differs only in letter case is not the listed company.
  const auto found =
      std::find_if(companies->begin(), companies->end(), [&](const Company& c) { return c.tenant_id == tenant_id; });
  if (found == companies->end()) return fail(std::string(kNotAMember));
  const AccessResult access = apply_access_result(
      state->company, check_company_access(*state->client, tenant_id, env.log), "select_company", env.log);
  if (!access) return fail(strip_temporary_prefix(access.error()));
  // An empty selection differs from the found company too, so a first choice also comes through
  // here. Choosing the same company again leaves jobs and resume record alone.
  if (state->company != *found) {
    env.jobs.stop_all_jobs();
    env.jobs.clear_dropped_job_notice();
    state->company = *found;
    env.resume.write(Resume{*found, std::nullopt, std::nullopt});
  }
  return *found;
}

}  // namespace kelpo::account
