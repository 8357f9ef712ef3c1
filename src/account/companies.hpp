#pragma once
// The companies the signed-in account may use: the list, the selection, and the check with the
// service that the account may still work for a company before work for it starts.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_env.hpp"
#include "account/auth_state.hpp"
#include "base/error.hpp"

namespace kelpo::account {

// Marks a failure of the access check as temporary; removed before the text is shown.
inline constexpr std::string_view kTemporaryMark = "Geçici:";

inline constexpr std::string_view kCompanyIdInvalid = "Firma kimliği geçersiz.";
inline constexpr std::string_view kAccessRefused = "Bu firmaya erişim yetkiniz bulunmuyor veya aboneliği etkin değil.";
inline constexpr std::string_view kAccessUnverified = "Firma erişimi şu anda doğrulanamıyor. Tekrar deneyin.";
inline constexpr std::string_view kCompanyListFailed = "Firma listesi alınamadı. Biraz sonra tekrar deneyin.";
inline constexpr std::string_view kCompanyListUnreadable = "Firma listesi doğrulanamadı.";
inline constexpr std::string_view kNotAMember = "Bu firma için güncel üyeliğiniz bulunamadı. Listeyi yenileyin.";
inline constexpr std::string_view kSignInFirst = "Önce giriş yapın.";
inline constexpr std::string_view kSelectCompanyFirst = "Önce çalışacağınız firmayı seçin.";

// The outcome of the access check: allowed, or a failure text (temporary when it begins with
// kTemporaryMark, a refusal otherwise).
using AccessResult = std::expected<void, std::string>;

bool is_temporary_failure(std::string_view text);

// Asks the service whether the account may use the company. Writes "GET desktop/access -> N"
// for every reply but a 401.
AccessResult check_company_access(SessionClient& client, std::string_view tenant_id, const DiagnosticLog& log);

// A temporary failure keeps the selection; a refusal clears it (whichever company it was). Gives
// the result back unchanged.
AccessResult apply_access_result(std::optional<Company>& selected, AccessResult result, std::string_view reason,
                                 const DiagnosticLog& log);

// Removes the temporary mark as often as it repeats at the start, then the outer white space.
std::string strip_temporary_prefix(std::string_view text);

// The companies as the service lists them (order, duplicates and names as sent). The caller
// holds the AuthState lock.
std::expected<std::vector<Company>, std::string> fetch_companies(SessionClient& client);
// The companies of a list reply's body: every element a company with a UUID-shaped id and a
// name that is not blank, or kCompanyListUnreadable.
std::expected<std::vector<Company>, std::string> read_companies_reply(std::string_view body);

// A copy of the selected company.
std::optional<Company> selected_company(Auth& auth);

// What company_client gives: the session to make the company's TenantClient with, and the
// signed-in account's e-mail address.
struct CompanySession {
  std::shared_ptr<SessionClient> client;
  std::string email;
};

struct CompanyClientFailure {
  bool definite;  // false when the access check failed only for now
  std::string text;
};

// Confirms that a user is signed in, that `tenant_id` is the selected company and that the
// service still allows it.
std::expected<CompanySession, CompanyClientFailure> company_client(Auth& auth, std::string_view tenant_id,
                                                                   const DiagnosticLog& log);

// The commands.
Result<std::vector<Company>> list_companies(Auth& auth);
// Selects a company from a fresh list after its access check. A change of company stops every
// job and rewrites the resume record with the new company and without job or drive.
Result<Company> select_company(Auth& auth, const AccountEnv& env, std::string_view tenant_id);

}  // namespace kelpo::account
