/*
 * Keeps a sign-in session alive and signs requests with it. send_signed gets its token from
 * valid_access_token, which renews through refresh_tokens when the held one is missing or near its
 * expiry; a 401 leads to refresh_after_unauthorized. Unless a retry wait is running, a renewal
 * reads the stored refresh token and ends in store_session, retry_backoff or end_session. These
 * work under the SessionLock their caller already holds, so token, email, failure count and retry
 * time change together. The forced sign-out notice has its own mutex.
 */
#include "account/session.hpp"

#include <limits>

#include "account/trust_roots.hpp"

#ifndef KELPO_SERVICE_BASE_URL
#define KELPO_SERVICE_BASE_URL ""
#endif

namespace kelpo::account {
namespace {

constexpr std::string_view kRetryNotYet = "Kelpo sunucusuna şu an ulaşılamıyor. Yeniden denenecek.";
constexpr std::string_view kNoStoredSession = "Kayıtlı oturum bulunamadı. Giriş yapın.";
constexpr std::string_view kTokensUnreadable = "Oturum yanıtı doğrulanamadı. Yeniden denenecek.";
constexpr std::string_view kTooManyRequests = "Çok fazla istek yapıldı. Biraz sonra yeniden denenecek.";
constexpr std::string_view kServiceNotAnswering = "Kelpo sunucusu şu an yanıt vermiyor. Yeniden denenecek.";
constexpr std::string_view kStoreWriteEnded =
    "Oturum masaüstü anahtarlığına kaydedilemedi. Güvenlik için yeniden giriş yapın.";

// {"refreshToken": token}, the body of the renewal and of the revocation.
http::Request token_request(SessionClient& client, std::string_view path, const Secret& token) {
  json::Json body = json::Json::object();
  body["refreshToken"] = std::string(token.reveal());
  http::Request request = new_request(client, http::Method::post, client.url(path));
  request.json(body);
  // Must come after request.json, which still needs the token; this wipes the copy made for the
  // JSON body.
  wipe_json_strings(body);
  return request;
}

// Only builds the failure; unlike retry_backoff it neither counts it nor moves the retry time.
SessionFailure temporary(std::string_view text) { return {SessionFailure::Kind::temporary, std::string(text)}; }

}  // namespace

// --- SessionClient ---------------------------------------------------------------------

SessionClient::SessionClient(std::string base_url, std::shared_ptr<http::HttpClient> http,
                             std::shared_ptr<TokenStore> store, runtime::Clock& clock, runtime::Duration retry_base)
    : m_base_url(std::move(base_url)),
      m_http(std::move(http)),
      m_store(std::move(store)),
      m_clock(clock),
      m_retry_base(retry_base) {}

std::optional<std::string> SessionClient::take_forced_sign_out_notice() {
  std::lock_guard g(m_notice_mutex);
  // Taking the notice also clears it, so it is handed out once.
  return std::exchange(m_notice, std::nullopt);
}

void SessionClient::set_forced_sign_out_notice(std::optional<std::string> notice) {
  std::lock_guard g(m_notice_mutex);
  m_notice = std::move(notice);
}

Result<std::shared_ptr<SessionClient>> build_session_client(platform::CredentialStore& credentials) {
  http::HttpClient::Settings settings;
  settings.trust_pem = service_trust_anchors();
  settings.timeout = http::kRequestTimeout;
  auto http = http::HttpClient::create(std::move(settings));
  if (!http) return std::unexpected(std::move(http).error());
  return std::make_shared<SessionClient>(KELPO_SERVICE_BASE_URL, std::move(*http),
                                         std::make_shared<CredentialTokenStore>(credentials));
}

// --- Requests --------------------------------------------------------------------------

http::Request new_request(SessionClient&, http::Method method, std::string_view url) {
  return http::Request(method, url);
}

http::Request& add_tenant_header(http::Request& request, std::string_view tenant_id) {
  // Keeps the error already recorded in the request instead of replacing it with one about the
  // tenant id.
  if (request.in_error()) return request;
  if (!http::is_valid_header_value(tenant_id)) return request.set_error("x-tenant-id holds a control byte");
  return request.header("x-tenant-id", std::string(tenant_id));
}

SessionResult<http::Response> send_signed(SessionClient& client, http::Request request, std::stop_token stop,
                                          const http::SinkChooser& choose_sink) {
  // The session lock is released again when this returns, so it is not held while the request
  // itself runs.
  Secret token = TRY(valid_access_token(client));
  request.bearer(token);
  auto reply = client.http().send(request, choose_sink, std::move(stop));
  if (!reply)
    return std::unexpected(
        SessionFailure{SessionFailure::Kind::no_reply, std::string(kUnreachable), std::move(reply.error().detail)});
  // The request is not repeated here. Even after a successful renewal the caller gets a temporary
  // failure and has to send again.
  if (reply->status == 401) return std::unexpected(refresh_after_unauthorized(client, token));
  return std::move(*reply);
}

// --- Tokens ----------------------------------------------------------------------------

SessionResult<Secret> valid_access_token(SessionClient& client) {
  SessionLock lock = client.lock();
  SessionState& state = lock.state();
  // The token must outlast the present by more than the margin, so that it does not run out while
  // a request is under way.
  if (state.access && state.access->expiry > client.clock().now() + kAccessTokenMargin) return state.access->token;
  TRY(refresh_tokens(client, lock));
  // A renewal succeeds only through store_session, which sets state.access, so there is a token to
  // return here.
  return state.access->token;
}

RefreshOutcome refresh_tokens(SessionClient& client, SessionLock& lock) {
  SessionState& state = lock.state();
  // While the wait runs, neither the store nor the service is asked and the failure count stays as
  // it is. At exactly retry_at the renewal goes ahead.
  if (state.retry_at && client.clock().now() < *state.retry_at) return std::unexpected(temporary(kRetryNotYet));

  auto stored = client.token_store().read();
  // A store that cannot be read may work later, so the session survives; a store that answers but
  // holds no token ends it.
  if (!stored) return std::unexpected(retry_backoff(client, lock, std::string(kStoredReadFailed)));
  if (!*stored) return std::unexpected(end_session(client, lock, std::string(kNoStoredSession)));

  auto reply = client.http().send(token_request(client, "/desktop/token/refresh", **stored));
  if (!reply) return std::unexpected(retry_backoff(client, lock, std::string(kUnreachable)));

  switch (reply->status) {
    case 200: {
      if (!reply->body_complete()) return std::unexpected(retry_backoff(client, lock, std::string(kTokensUnreadable)));
      auto tokens = read_tokens(reply->body.reveal());
      if (!tokens) return std::unexpected(retry_backoff(client, lock, std::string(kTokensUnreadable)));
      return store_session(client, lock, *tokens);
    }
    // These two statuses refuse the refresh token itself, so the session ends and the stored token
    // is removed. Other failures keep it for a later try.
    case 401:
    case 403:
      return std::unexpected(end_session(client, lock, std::string(session_end_message(read_error_code(*reply)))));
    case 429:
      return std::unexpected(retry_backoff(client, lock, std::string(kTooManyRequests)));
    default:
      return std::unexpected(retry_backoff(client, lock, std::string(kServiceNotAnswering)));
  }
}

SessionFailure refresh_after_unauthorized(SessionClient& client, const Secret& refused) {
  SessionLock lock = client.lock();
  SessionState& state = lock.state();
  // Of several requests refused with one token only the first renews; the others find it replaced.
  if (state.access && state.access->token == refused) {
    // Dropped before the renewal, so that if it fails valid_access_token cannot hand out the
    // refused token again.
    state.access.reset();
    if (auto renewed = refresh_tokens(client, lock); !renewed) return renewed.error();
  }
  return temporary(kSessionRenewed);
}

RefreshOutcome store_session(SessionClient& client, SessionLock& lock, const Tokens& tokens) {
  // The new refresh token replaces the stored one before anything else changes.
  if (!client.token_store().write(tokens.refresh_token)) {
    // A token that cannot be kept must not stay valid at the service.
    (void)revoke_tokens(client, tokens.refresh_token);
    return std::unexpected(end_session(client, lock, std::string(kStoreWriteEnded)));
  }
  SessionState& state = lock.state();
  const auto now = client.clock().now();
  // A token that yields no email leaves the earlier one in place, and with it the answer of
  // is_signed_in.
  if (auto email = email_from_access_token(tokens.access_token.reveal())) state.email = std::move(*email);
  state.access = AccessToken{tokens.access_token, now + access_token_lifetime(tokens.expires_in)};
  state.retry_at.reset();
  // The next failure starts again from the shortest wait.
  state.failures = 0;
  return {};
}

// Doubles the wait with each failure up to the sixth. With a base of 5 s, one failure gives 10 s,
// three give 40 s, and six or more give 320 s, each cut to the ceiling if that is lower. A zero or
// negative base means no wait.
runtime::Duration retry_delay(runtime::Duration base, std::uint32_t failures) {
  const runtime::Duration ceiling = kRetryCeiling;
  const unsigned shift = std::min<std::uint32_t>(failures, 6);
  if (base <= runtime::Duration::zero()) return runtime::Duration::zero();
  // An overflowing product counts as the ceiling.
  if (base.count() > std::numeric_limits<runtime::Duration::rep>::max() >> shift) return ceiling;
  return std::min(base * (runtime::Duration::rep{1} << shift), ceiling);
}

SessionFailure retry_backoff(SessionClient& client, SessionLock& lock, std::string text) {
  SessionState& state = lock.state();
  // Stops at the largest value, since wrapping round to 0 would bring back the shortest wait.
  if (state.failures < std::numeric_limits<std::uint32_t>::max()) ++state.failures;
  // The count has already gone up, so even the first failure waits twice the base.
  state.retry_at = client.clock().now() + retry_delay(client.retry_base(), state.failures);
  return {SessionFailure::Kind::temporary, std::move(text)};
}

// The text is needed twice, as the notice to be picked up later and in the returned failure, so it
// is copied first and moved last.
SessionFailure end_session(SessionClient& client, SessionLock& lock, std::string text) {
  (void)client.token_store().remove();
  lock.state().clear();
  client.set_forced_sign_out_notice(text);
  return {SessionFailure::Kind::session_ended, std::move(text)};
}

// True for any 2xx status; no reply counts as false.
bool revoke_tokens(SessionClient& client, const Secret& refresh_token) {
  auto reply = client.http().send(token_request(client, "/desktop/token/revoke", refresh_token));
  return reply && reply->status >= 200 && reply->status <= 299;
}

Result<void> sign_out_session(SessionClient& client) {
  SessionLock lock = client.lock();
  // Revoking needs the stored token, so it comes before the removal. Sign-out goes on whether or
  // not the service accepts it.
  if (auto stored = client.token_store().read(); stored && *stored) (void)revoke_tokens(client, **stored);
  lock.state().clear();
  // A sign-out the user asked for also discards a forced sign-out notice still waiting.
  client.set_forced_sign_out_notice(std::nullopt);
  // Only this removal decides the reported result; the session state is cleared by then.
  return client.token_store().remove();
}

bool is_signed_in(SessionClient& client) {
  SessionLock lock = client.lock();
  // Judged by the email, not the access token, so a session whose token has expired or was dropped
  // still counts as signed in.
  return lock.state().email.has_value();
}

}  // namespace kelpo::account
