#pragma once
// The session with the service: the one client every request goes through, the access token it
// hands out and renews with the stored refresh token (one renewal at a time, paced after
// failures), the end of a session when the service refuses the refresh token, and revocation.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "account/http.hpp"
#include "account/token_store.hpp"
#include "account/tokens.hpp"
#include "base/error.hpp"
#include "base/secret.hpp"
#include "runtime/clock.hpp"

namespace kelpo::account {

inline constexpr std::string_view kUnreachable =
    "Kelpo sunucusuna ulaşılamadı. Bağlantınızı kontrol edip tekrar deneyin.";
inline constexpr std::string_view kSessionRenewed = "Oturum yenilendi, işlem yeniden denenecek.";
using http::kSecureConnectionFailed;
inline constexpr std::string_view kStoredReadFailed = "Kayıtlı oturum okunamadı. Yeniden denenecek.";

// Left on an access token below which it is renewed before use.
inline constexpr std::chrono::seconds kAccessTokenMargin{90};
inline constexpr std::chrono::seconds kRetryBase{2};
inline constexpr std::chrono::seconds kRetryCeiling{60};

// A failure of the session layer or of a signed request, with the text for the user.
struct SessionFailure {
  enum class Kind {
    session_ended,  // the stored refresh token is gone, the user must sign in again
    temporary,      // the session survives; renewals may be paced
    no_reply,       // a signed request got no reply (the unreachable text)
  };
  Kind kind;
  std::string text;
  // The technical cause, for the log only (never shown; holds no header value or body).
  std::string detail = {};

  friend bool operator==(const SessionFailure&, const SessionFailure&) = default;
};

template <class T>
using SessionResult = std::expected<T, SessionFailure>;

// For command bodies that answer a session failure: its text is the whole answer.
inline Error to_error(SessionFailure failure) { return Error(std::move(failure.text), std::move(failure.detail)); }

// Session ended, temporary or success.
using RefreshOutcome = SessionResult<void>;

struct AccessToken {
  Secret token;
  runtime::TimePoint expiry;
};

// The tokens of the signed-in account; nothing of it is written to disk.
struct SessionState {
  std::optional<AccessToken> access;
  std::optional<std::string> email;  // present means signed in
  std::optional<runtime::TimePoint> retry_at;
  std::uint32_t failures = 0;

  void clear() { *this = SessionState{}; }
};

class SessionClient;

// The SessionState lock, held. Operations that need the lock held take one of these.
class SessionLock {
 public:
  SessionState& state() { return *m_state; }
  const SessionState& state() const { return *m_state; }

 private:
  friend class SessionClient;
  SessionLock(std::unique_lock<std::mutex> lock, SessionState& state) : m_lock(std::move(lock)), m_state(&state) {}
  std::unique_lock<std::mutex> m_lock;
  SessionState* m_state;
};

class SessionClient {
 public:
  SessionClient(std::string base_url, std::shared_ptr<http::HttpClient> http, std::shared_ptr<TokenStore> store,
                runtime::Clock& clock = runtime::real_clock(), runtime::Duration retry_base = kRetryBase);
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  const std::string& base_url() const { return m_base_url; }
  // The base URL followed by `path` ("/desktop/...").
  std::string url(std::string_view path) const { return m_base_url + std::string(path); }
  http::HttpClient& http() const { return *m_http; }
  const std::shared_ptr<http::HttpClient>& http_handle() const { return m_http; }
  TokenStore& token_store() const { return *m_store; }
  runtime::Clock& clock() const { return m_clock; }
  runtime::Duration retry_base() const { return m_retry_base; }

  // Takes the SessionState lock; waits while another holder (a renewal, say) runs.
  SessionLock lock() { return SessionLock(std::unique_lock(m_state_mutex), m_state); }

  // The notice of the last forced end of the session; taking it leaves none.
  std::optional<std::string> take_forced_sign_out_notice();
  void set_forced_sign_out_notice(std::optional<std::string> notice);

 private:
  std::string m_base_url;
  std::shared_ptr<http::HttpClient> m_http;
  std::shared_ptr<TokenStore> m_store;
  runtime::Clock& m_clock;
  runtime::Duration m_retry_base;

  std::mutex m_state_mutex;
  SessionState m_state;

  std::mutex m_notice_mutex;
  std::optional<std::string> m_notice;
};

// The product's client: the configured base URL, the trusted roots of this build, the 20 s
// time-out and the refresh token in the given credential store, which must outlive the client.
// Fails with kSecureConnectionFailed when the HTTP client cannot be built.
Result<std::shared_ptr<SessionClient>> build_session_client(platform::CredentialStore& credentials);

// A request for the client's HTTP client (an unparseable or non-https URL puts it in error).
http::Request new_request(SessionClient& client, http::Method method, std::string_view url);

// Adds "x-tenant-id". A value with a control byte (other than tab) or 127 puts the request in
// error; a request already in error is left as it is.
http::Request& add_tenant_header(http::Request& request, std::string_view tenant_id);

// An access token with more than 90 s left, renewing it first when needed.
SessionResult<Secret> valid_access_token(SessionClient& client);

// Renews the tokens with the stored refresh token (the caller holds the lock).
RefreshOutcome refresh_tokens(SessionClient& client, SessionLock& lock);

// After a 401 to a signed request: renews unless the refused token was already replaced, and
// always fails; with kSessionRenewed unless the renewal failed.
SessionFailure refresh_after_unauthorized(SessionClient& client, const Secret& refused);

// Stores renewed or new tokens: the refresh token first, then the access token and e-mail.
RefreshOutcome store_session(SessionClient& client, SessionLock& lock, const Tokens& tokens);

// Counts a failed renewal and sets the time before which none is tried again.
SessionFailure retry_backoff(SessionClient& client, SessionLock& lock, std::string text);

// Forgets the session and its stored refresh token; the text becomes the forced sign-out notice.
SessionFailure end_session(SessionClient& client, SessionLock& lock, std::string text);

// The delay after `failures` consecutive renewal failures: base × 2^min(failures, 6), at most 60 s.
runtime::Duration retry_delay(runtime::Duration base, std::uint32_t failures);

// Asks the service to revoke a refresh token; true for a 2xx reply.
bool revoke_tokens(SessionClient& client, const Secret& refresh_token);

// Revokes and forgets the session; fails only when the stored token cannot be deleted.
Result<void> sign_out_session(SessionClient& client);

bool is_signed_in(SessionClient& client);

// A signed request: a valid access token first (its failure ends the request before anything
// is sent), the bearer header, then the send. No reply gives kUnreachable; a 401 gives the
// failure of refresh_after_unauthorized and is never resent. Every other status is the
// caller's to read.
SessionResult<http::Response> send_signed(SessionClient& client, http::Request request, std::stop_token stop = {},
                                          const http::SinkChooser& choose_sink = {});

// The client together with one company's id, for the requests made for that company.
struct TenantClient {
  std::shared_ptr<SessionClient> client;
  std::string tenant_id;
};

}  // namespace kelpo::account
