#include "account/auth.hpp"

#include <array>
#include <vector>

#include <string.h>

#include "account/companies.hpp"
#include "base/encoding.hpp"
#include "base/sha256.hpp"
#include "base/text.hpp"
#include "platform/files.hpp"

namespace kelpo::account {
namespace {

using json::Json;

constexpr std::size_t kPairingIdLength = 48;
constexpr std::size_t kDisplayCodeLength = 8;
constexpr std::size_t kVerifierBytes = 32;
constexpr std::size_t kDeviceNameLimit = 80;

// A name without control characters, its first 80 characters, trimmed; empty when it is not
// set or not valid Unicode.
std::string cleaned_name(std::optional<std::string_view> name) {
  std::string kept;
  if (name && text::is_valid_utf8(*name)) {
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < name->size() && count < kDeviceNameLimit) {
      const char32_t cp = text::next_code_point(*name, pos);
      if (cp < 32 || (cp >= 127 && cp <= 159)) continue;
      text::append_utf8(kept, cp);
      ++count;
    }
  }
  return std::string(text::trim_unicode_space(kept));
}

bool is_hex_text(std::string_view s, std::size_t length) {
  if (s.size() != length) return false;
  for (const char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// The answer to the pairing start: `id` of 48 and `displayCode` of 8 hexadecimal digits.
struct Started {
  std::string id;
  std::string display_code;
};

std::optional<Started> read_started(std::string_view body) {
  auto object = json::parse_object(body);
  if (!object) return std::nullopt;
  auto id = object->find("id");
  auto code = object->find("displayCode");
  if (id == object->end() || code == object->end() || !id->is_string() || !code->is_string()) return std::nullopt;
  Started started{id->get<std::string>(), code->get<std::string>()};
  if (!is_hex_text(started.id, kPairingIdLength) || !is_hex_text(started.display_code, kDisplayCodeLength))
    return std::nullopt;
  return started;
}

// 32 bytes from the system's random source in base64url: 43 characters.
Result<Secret> new_verifier(const AccountEnv& env) {
  std::array<unsigned char, kVerifierBytes> bytes{};
  if (auto filled = env.random(bytes); !filled) {
    explicit_bzero(bytes.data(), bytes.size());
    // Never a weaker source in its place: without randomness there is no sign-in.
    return fail(std::string(kSecureConnectionFailed), filled.error().describe());
  }
  Secret verifier(encoding::base64url_encode(bytes));
  explicit_bzero(bytes.data(), bytes.size());
  return verifier;
}

// The reply of every case but the signed-in one.
AuthStatusView early_reply(bool pending, bool resuming, std::optional<std::string> notice) {
  AuthStatusView view;
  view.pending = pending;
  view.resuming = resuming;
  view.notice = std::move(notice);
  return view;
}

// Finishes a forced sign-out: lets the Auth lock go (waiting for the operation lock while holding
// it would break the lock order), stops every job and deletes the resume record.
std::unexpected<Error> after_forced_sign_out(std::string text, Auth::Locked& state, const AccountEnv& env) {
  state.unlock();
  {
    std::lock_guard operation(env.jobs.operation_lock);
    env.jobs.stop_all_jobs();
  }
  env.resume.remove();
  return std::unexpected(Error(std::move(text)));
}

// Asks the service whether the browser has confirmed the pairing (Branch 1 of the status).
// Gives true when the sign-in is complete, false for the early reply of a waiting one.
Result<bool> exchange_pairing(Auth::Locked& state, const AccountEnv& env) {
  SessionClient& client = *state->client;
  if (client.clock().now() >= state->pending->expiry) {
    clear_company_and_sign_in(*state);
    return fail(std::string(kSignInExpired));
  }
  Json body = Json::object();
  body["deviceName"] = device_name(env.computer_name, env.host_name);
  body["id"] = state->pending->pairing_id;
  body["verifier"] = std::string(state->pending->verifier.reveal());
  http::Request request = new_request(client, http::Method::post, client.url("/desktop/pairings/exchange"));
  request.json(body);
  wipe_json_strings(body);
  auto reply = client.http().send(request);
  if (!reply) {
    clear_company_and_sign_in(*state);
    return fail(std::string(kUnreachable), reply.error().detail);
  }
  if (reply->status == 202) return false;
  if (reply->status != 200) {
    clear_company_and_sign_in(*state);
    return fail(std::string(kConfirmationFailed), "exchange answered " + std::to_string(reply->status));
  }
  Result<Tokens> tokens = fail(std::string(kSignInUnreadable), "the body broke off");
  if (reply->body_complete()) tokens = read_tokens(reply->body.reveal());
  if (!tokens) {
    clear_company_and_sign_in(*state);
    // Not the reader's own cause: a parser's message may quote the body, tokens and all.
    return fail(std::string(kSignInUnreadable), "the tokens could not be read");
  }
  RefreshOutcome stored;
  {
    SessionLock session = client.lock();
    session.state().clear();
    stored = store_session(client, session, *tokens);
  }
  if (!stored) {
    clear_company_and_sign_in(*state);
    // The store step ended the session and left its notice; this failure reports it, so the
    // next call must not report it again.
    (void)client.take_forced_sign_out_notice();
    return fail(stored.error().text);
  }
  state->pending.reset();
  state->session_checked = true;
  return true;
}

// Branch 3: signed in or not, a forced sign-out, the token check, the company check and the
// resume offer.
Result<AuthStatusView> signed_in_status(Auth::Locked& state, const AccountEnv& env) {
  SessionClient& client = *state->client;
  if (auto notice = client.take_forced_sign_out_notice()) {
    clear_company_and_sign_in(*state);
    return after_forced_sign_out(std::move(*notice), state, env);
  }
  std::optional<std::string> email;
  {
    SessionLock session = client.lock();
    email = session.state().email;
  }
  if (!email) return early_reply(false, false, std::nullopt);

  std::optional<std::string> notice;
  if (auto token = valid_access_token(client); !token) {
    if (token.error().kind == SessionFailure::Kind::session_ended) {
      (void)client.take_forced_sign_out_notice();
      clear_company_and_sign_in(*state);
      return after_forced_sign_out(token.error().text, state, env);
    }
    notice = token.error().text;
  } else if (state->company) {
    const std::string tenant_id = state->company->tenant_id;
    const AccessResult access = apply_access_result(state->company, check_company_access(client, tenant_id, env.log),
                                                    "periodic check", env.log);
    if (!access) {
      if (is_temporary_failure(access.error())) {
        notice = strip_temporary_prefix(access.error());
      } else if (auto forced = client.take_forced_sign_out_notice()) {
        clear_company_and_sign_in(*state);
        return after_forced_sign_out(std::move(*forced), state, env);
      }
      // A plain refusal has cleared the company; the page learns it from the reply.
    }
  }

  AuthStatusView view;
  view.selected_company = state->company;
  view.authenticated = true;
  view.email = std::move(email);
  view.notice = std::move(notice);
  if (auto offer = std::exchange(state->resume_offer, std::nullopt)) {
    view.resume_job = std::move(offer->job);
    view.resume_drive = std::move(offer->drive);
  }
  return view;
}

// Removes the local cache folder with everything in it. Only an absolute folder named "cache"
// is touched, and no symbolic link is followed: a link in its place is left alone.
Result<void> remove_cache_folder(const std::optional<std::filesystem::path>& cache) {
  if (!cache || !cache->is_absolute() || cache->filename() != "cache") return {};
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(*cache, ec);
  if (ec || status.type() != std::filesystem::file_type::directory) return {};
  if (auto removed = platform::remove_tree(*cache); !removed)
    return fail(std::string(kFilesNotDeleted), removed.error().message());
  return {};
}

}  // namespace

json::Json auth_status_json(const AuthStatusView& v) {
  Json o = Json::object();
  o["selectedCompany"] = company_json(v.selected_company);
  o["authenticated"] = v.authenticated;
  o["pending"] = v.pending;
  o["resuming"] = v.resuming;
  o["email"] = v.email ? Json(*v.email) : Json(nullptr);
  o["notice"] = v.notice ? Json(*v.notice) : Json(nullptr);
  o["resumeJob"] = resume_job_json(v.resume_job);
  o["resumeDrive"] = v.resume_drive ? Json(*v.resume_drive) : Json(nullptr);
  return o;
}

void clear_company_and_sign_in(AuthState& state) {
  state.company.reset();
  state.pending.reset();
}

std::string pkce_challenge(std::string_view verifier) {
  Digest digest = sha256(verifier);
  std::string challenge = encoding::base64url_encode(digest);
  explicit_bzero(digest.data(), digest.size());
  return challenge;
}

std::string device_name(std::optional<std::string_view> computer_name, std::optional<std::string_view> host_name) {
  if (std::string name = cleaned_name(computer_name); !name.empty()) return name;
  if (std::string name = cleaned_name(host_name); !name.empty()) return name;
  return "Windows";
}

Result<std::string> begin_login(Auth& auth, const AccountEnv& env, bool different_account) {
  std::lock_guard operation(env.jobs.operation_lock);
  env.jobs.stop_all_jobs();
  env.jobs.clear_dropped_job_notice();
  auto state = auth.lock();
  clear_company_and_sign_in(*state);
  SessionClient& client = *state->client;
  TRY(sign_out_session(client));
  env.resume.remove();

  // The pairing start goes through a client of its own, made like the session's.
  auto pairing_http = http::HttpClient::create(client.http().settings());
  if (!pairing_http) return fail(std::string(kUnreachable), pairing_http.error().describe());
  Secret verifier = TRY(new_verifier(env));

  Json body = Json::object();
  body["challenge"] = pkce_challenge(verifier.reveal());
  http::Request start = new_request(client, http::Method::post, client.url("/desktop/pairings"));
  start.json(body);
  auto reply = (*pairing_http)->send(start);
  if (!reply) return fail(std::string(kUnreachable), reply.error().detail);
  switch (reply->status) {
    case 200:
      break;
    case 429:
      return fail(std::string(kTooManySignIns));
    case 404:
      return fail(std::string(kDesktopSignInOff));
    default:
      return fail(std::string(kSignInRefused), "pairing answered " + std::to_string(reply->status));
  }
  auto started = reply->body_complete() ? read_started(reply->body.reveal()) : std::nullopt;
  if (!started) return fail(std::string(kSignInUnreadable));

  // Built only from the base URL and the id, whose 48 hexadecimal digits were checked above.
  const std::string connect =
      client.base_url() + "/desktop/connect?id=" + started->id + (different_account ? "&prompt=login" : "");
  if (auto opened = env.browser.open_url(connect); !opened)
    return fail(std::string(kBrowserFailed), opened.error().describe());

  state->pending =
      PendingSignIn{std::move(started->id), std::move(verifier), client.clock().now() + kPendingSignInLife};
  return std::move(started->display_code);
}

Result<AuthStatusView> auth_status(Auth& auth, const AccountEnv& env) {
  auto state = auth.lock();
  SessionClient& client = *state->client;

  if (state->pending) {
    if (!TRY(exchange_pairing(state, env))) return early_reply(true, false, std::nullopt);
    return signed_in_status(state, env);
  }

  if (!state->session_checked) {
    // The stored sign-in of an earlier run.
    RefreshOutcome outcome;
    bool signed_in = false;
    {
      SessionLock session = client.lock();
      if (session.state().access) {
        signed_in = true;
      } else if (auto stored = client.token_store().read(); !stored) {
        outcome = std::unexpected(retry_backoff(client, session, std::string(kStoredReadFailed)));
      } else if (*stored) {
        outcome = refresh_tokens(client, session);
        signed_in = outcome.has_value();
      }
    }
    if (!outcome) {
      if (outcome.error().kind != SessionFailure::Kind::session_ended)
        return early_reply(false, true, outcome.error().text);
      state->session_checked = true;
      // The notice holds the same text, reported by this call.
      (void)client.take_forced_sign_out_notice();
      return after_forced_sign_out(outcome.error().text, state, env);
    }
    state->session_checked = true;
    if (!signed_in) return early_reply(false, false, std::nullopt);

    const Resume resume = env.resume.read();
    if (resume.company) {
      const AccessResult access = apply_access_result(
          state->company, check_company_access(client, resume.company->tenant_id, env.log), "start-up", env.log);
      if (access || is_temporary_failure(access.error())) {
        state->company = resume.company;
        state->resume_offer = ResumeOffer{resume.job, resume.drive};
      }
    }
  }
  return signed_in_status(state, env);
}

void clear_login(Auth& auth, const AccountEnv& env) {
  std::lock_guard operation(env.jobs.operation_lock);
  env.jobs.stop_all_jobs();
  env.jobs.clear_dropped_job_notice();
  auto state = auth.lock();
  clear_company_and_sign_in(*state);
}

Result<void> sign_out(Auth& auth, const AccountEnv& env, bool delete_files) {
  std::lock_guard operation(env.jobs.operation_lock);
  env.jobs.stop_all_jobs();
  env.jobs.clear_dropped_job_notice();
  auto state = auth.lock();
  clear_company_and_sign_in(*state);
  state->session_checked = true;
  state->resume_offer.reset();

  std::vector<Error> failures;
  if (auto out = sign_out_session(*state->client); !out) failures.push_back(std::move(out).error());
  env.resume.remove();
  if (delete_files)
    if (auto removed = remove_cache_folder(env.cache_dir); !removed) failures.push_back(std::move(removed).error());
  // The browser's own sign-in ends on this page; a browser that does not start changes nothing.
  (void)env.browser.open_url(state->client->base_url() + "/desktop/signout");

  if (failures.empty()) return {};
  Error joined = failures.front();
  for (std::size_t i = 1; i < failures.size(); ++i) {
    joined.text += " " + failures[i].text;
    joined.detail += (joined.detail.empty() ? "" : "; ") + failures[i].detail;
  }
  return std::unexpected(std::move(joined));
}

}  // namespace kelpo::account
