#pragma once
// Signing in through the browser with a proof key, the account's status as the page polls it
// (resuming the stored sign-in, a forced sign-out reported once, the company re-checked, the
// remembered job offered once), clearing a waiting sign-in and signing out.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "account/account_env.hpp"
#include "account/auth_state.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::account {

inline constexpr std::chrono::seconds kPendingSignInLife{300};

inline constexpr std::string_view kTooManySignIns = "Çok fazla giriş denemesi yapıldı. Biraz bekleyip tekrar deneyin.";
inline constexpr std::string_view kDesktopSignInOff = "Sunucuda masaüstü girişi henüz etkin değil.";
inline constexpr std::string_view kSignInRefused = "Giriş isteği sunucu tarafından kabul edilmedi.";
inline constexpr std::string_view kSignInUnreadable = "Giriş yanıtı doğrulanamadı.";
inline constexpr std::string_view kBrowserFailed = "Tarayıcı açılamadı. Varsayılan tarayıcınızı kontrol edin.";
inline constexpr std::string_view kSignInExpired = "Giriş isteğinin süresi doldu. Yeniden giriş başlatın.";
inline constexpr std::string_view kConfirmationFailed = "Giriş onayı alınamadı. Yeniden giriş başlatın.";
inline constexpr std::string_view kFilesNotDeleted = "Bu bilgisayardaki iş dosyaları silinemedi (açık dosya olabilir).";

// The reply of auth_status, members in the page's order.
struct AuthStatusView {
  std::optional<Company> selected_company;
  bool authenticated = false;
  bool pending = false;
  bool resuming = false;
  std::optional<std::string> email;
  std::optional<std::string> notice;
  std::optional<ResumeJob> resume_job;
  std::optional<std::string> resume_drive;

  friend bool operator==(const AuthStatusView&, const AuthStatusView&) = default;
};

json::Json auth_status_json(const AuthStatusView& view);

// Signs this computer out, asks the service for a pairing and opens its connect page in the
// browser; gives the display code the user compares there.
Result<std::string> begin_login(Auth& auth, const AccountEnv& env, bool different_account);

Result<AuthStatusView> auth_status(Auth& auth, const AccountEnv& env);

// Stops every job and forgets a waiting sign-in and the selected company; a signed-in user stays
// signed in.
void clear_login(Auth& auth, const AccountEnv& env);

// Ends the sign-in here and at the service, and with `delete_files` removes the local cache.
// The sign-out is complete even when it fails; the failure names what was left behind.
Result<void> sign_out(Auth& auth, const AccountEnv& env, bool delete_files);

// Forgets the selected company and a waiting sign-in, nothing else (the Auth lock is held).
void clear_company_and_sign_in(AuthState& state);

// The S256 challenge of a proof-key verifier: SHA-256 of its text in base64url without padding.
std::string pkce_challenge(std::string_view verifier);

// The name sent with the sign-in: COMPUTERNAME without control characters, its first 80
// characters, trimmed; when nothing remains, the host name by the same rules (Linux sets no
// COMPUTERNAME); "Windows" when nothing remains of either.
std::string device_name(std::optional<std::string_view> computer_name, std::optional<std::string_view> host_name);

}  // namespace kelpo::account
