// Browser sign-in by pairing with a proof key, the browser pages, token renewal with rotation
// and reuse detection, and revocation.

#include <algorithm>

#include "base/encoding.hpp"
#include "base/sha256.hpp"
#include "base/text.hpp"
#include "routes.hpp"
#include "util.hpp"

namespace kelpo::devservice::routes {
namespace {

using json::Json;
using Kind = Records::Kind;

// An empty string passes and the padding sign '=' does not, so a caller that needs a certain
// length must check the size itself, as start_pairing does.
bool is_base64url(std::string_view s) {
  return std::ranges::all_of(s, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The text members of a JSON request body; none when the body is not such an object.
std::optional<std::vector<std::string>> text_members(const httplib::Request& req,
                                                     std::initializer_list<const char*> names) {
  // The values come back in the order of names, not of the body, and callers pick them by index.
  // One missing member fails the whole call, so a returned vector has an entry for each name.
  auto body = json::parse_object(req.body);
  if (!body) return std::nullopt;
  std::vector<std::string> out;
  for (const char* name : names) {
    auto value = json::optional_string(*body, name);
    if (!value || !*value) return std::nullopt;
    out.push_back(std::move(**value));
  }
  return out;
}

// The last moment is already outside the lifetime: with createdAt 1000 and a pairing_ttl of 300, a
// pairing is good at 1299 and expired at 1300.
bool expired(const Json& pairing, const Options& options) {
  return pairing["createdAt"].get<std::int64_t>() + options.pairing_ttl <= unix_now();
}

// Drops expired pairings (records locked).
void prune_pairings(Records& records, const Options& options) {
  auto& all = records.all(Kind::pairings);
  // erase hands back the iterator after the removed element, so the loop steps forward itself only
  // when the pairing stays.
  for (auto it = all.begin(); it != all.end();) it = expired(*it, options) ? all.erase(it) : it + 1;
}

void remove_pairing(Records& records, std::string_view id) {
  auto& all = records.all(Kind::pairings);
  for (auto it = all.begin(); it != all.end(); ++it)
    if ((*it)["id"] == std::string(id)) {
      all.erase(it);
      return;
    }
}

// A fresh refresh token for the session (records locked): only its hash is kept.
Json issue_tokens(DevService& service, Json& session) {
  const std::string refresh = Issuer::new_refresh_token();
  // This overwrites the session's current hash. A renewal must first put the old one into
  // usedHashes, or a replayed token would look unknown instead of reused. Saving the session is
  // also left to the caller.
  session["refreshHash"] = Issuer::refresh_hash(refresh);
  const std::string access = service.issuer().mint_access(
      session["email"].get<std::string>(), session["id"].get<std::string>(), service.options().access_ttl);
  return {{"accessToken", access}, {"accessTokenExpiresIn", service.options().access_ttl}, {"refreshToken", refresh}};
}

// Why a user may not hold a session, or empty (records locked).
std::string account_refusal(Records& records, std::string_view email) {
  // An unknown user and one without an "active" member are both answered as inactive. The check
  // runs at sign-in and again at each renewal, so a change to the account takes effect without
  // ending the session.
  const Json* user = records.user(email);
  if (!user || !user->value("active", false)) return "account_inactive";
  if (!records.has_membership(email)) return "membership_required";
  return {};
}

// The pointer leads into the records' own array: use it only while the lock is held and before
// sessions are added or removed. Null means no session ever had the token.
struct Found {
  Json* session = nullptr;
  bool reused = false;  // the token was one that a renewal already replaced
};

// Compares hashes, as the token itself is not stored. Ended sessions are found too, so callers
// must look at "ended" before they act on a match.
Found find_by_refresh_token(Records& records, std::string_view token) {
  const std::string hash = Issuer::refresh_hash(token);
  for (Json& session : records.all(Kind::sessions)) {
    if (session["refreshHash"] == hash) return {&session, false};
    for (const Json& used : session["usedHashes"])
      if (used == hash) return {&session, true};
  }
  return {};
}

}  // namespace

void start_pairing(Context& ctx) {
  auto members = text_members(ctx.req, {"challenge"});
  // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character that makes 43 characters
  // without padding. Any other length could never match the digest computed in exchange_pairing.
  if (!members || (*members)[0].size() != 43 || !is_base64url((*members)[0]))
    return reply_error(ctx.res, 400, "invalid_request", "challenge must be 43 characters of base64url.");
  Records& records = ctx.service.records();
  auto lock = records.lock();
  // Pairings that nobody came back for are dropped here, whenever a new one starts.
  prune_pairings(records, ctx.service.options());
  Json pairing = {{"id", random_hex(24)},
                  {"displayCode", random_hex(4, true)},
                  {"challenge", (*members)[0]},
                  {"createdAt", unix_now()},
                  {"confirmedBy", nullptr}};
  // With auto_confirm set the pairing is born confirmed, so the first exchange can succeed without
  // the browser page.
  if (const auto& who = ctx.service.options().auto_confirm) pairing["confirmedBy"] = *who;
  records.all(Kind::pairings).push_back(pairing);
  if (!records.save(Kind::pairings)) return reply_error(ctx.res, 500, "internal_error");
  reply_json(ctx.res, 200, {{"id", pairing["id"]}, {"displayCode", pairing["displayCode"]}});
}

// The client repeats this call until the pairing is confirmed: 202 means ask again, while success,
// expiry or a wrong verifier uses the pairing up. The verifier is checked before the confirmation,
// so the pending state is told only to the one who started it.
void exchange_pairing(Context& ctx) {
  auto members = text_members(ctx.req, {"deviceName", "id", "verifier"});
  if (!members) return reply_error(ctx.res, 400, "invalid_request", "deviceName, id and verifier are required.");
  const auto& [device, id, verifier] = std::tie((*members)[0], (*members)[1], (*members)[2]);
  Records& records = ctx.service.records();
  auto lock = records.lock();
  Json* pairing = records.pairing(id);
  if (!pairing) return reply_error(ctx.res, 404, "pairing_not_found");
  if (expired(*pairing, ctx.service.options())) {
    remove_pairing(records, id);
    (void)records.save(Kind::pairings);
    return reply_error(ctx.res, 410, "pairing_expired");
  }
  // The proof key: only the one who started the pairing knows the verifier.
  const auto digest = sha256(verifier);
  // A wrong verifier also removes the pairing, which leaves one guess for each pairing.
  if (encoding::base64url_encode(digest) != (*pairing)["challenge"].get<std::string>()) {
    remove_pairing(records, id);
    (void)records.save(Kind::pairings);
    return reply_error(ctx.res, 400, "invalid_verifier");
  }
  if ((*pairing)["confirmedBy"].is_null()) return reply_json(ctx.res, 202, {{"status", "pending"}});

  // Copied out first, because remove_pairing destroys the object that pairing points to.
  const std::string email = (*pairing)["confirmedBy"].get<std::string>();
  // Removed before the account check, so a confirmed pairing works once even when the account is
  // then refused; the next try needs a new pairing.
  remove_pairing(records, id);
  (void)records.save(Kind::pairings);
  if (auto refusal = account_refusal(records, email); !refusal.empty()) return reply_error(ctx.res, 403, refusal);

  std::string name(text::trim_unicode_space(device));
  if (name.size() > 80) name.resize(80);
  Json session = {{"id", random_hex(16)},    {"email", email},         {"deviceName", name},
                  {"createdAt", unix_now()}, {"refreshHash", nullptr}, {"usedHashes", Json::array()},
                  {"ended", nullptr}};
  // Fills in refreshHash, null until now, before the session moves into the records. The refresh
  // token in clear exists only in this reply.
  Json tokens = issue_tokens(ctx.service, session);
  records.all(Kind::sessions).push_back(std::move(session));
  if (!records.save(Kind::sessions)) return reply_error(ctx.res, 500, "internal_error");
  reply_json(ctx.res, 200, tokens);
}

void connect_page(Context& ctx) {
  const std::string id = ctx.req.get_param_value("id");
  // prompt=login leaves every account unmarked, where otherwise the demo user is preselected.
  const bool choose = ctx.req.get_param_value("prompt") == "login";
  Records& records = ctx.service.records();
  auto lock = records.lock();
  const Json* pairing = records.pairing(id);
  if (!pairing || expired(*pairing, ctx.service.options()))
    return reply_html(ctx.res, 404, "Kelpo", "<h1>Giriş isteği bulunamadı</h1><p>İstek yok ya da süresi doldu.</p>");
  const std::string code = (*pairing)["displayCode"].get<std::string>();
  if (!(*pairing)["confirmedBy"].is_null())
    return reply_html(ctx.res, 200, "Kelpo",
                      "<h1>Bu giriş zaten onaylandı</h1><p class=\"code\">" + html_escape(code) + "</p>");

  std::string options;
  for (const Json& user : records.all(Kind::users)) {
    if (!user.value("active", false)) continue;
    const std::string email = user["email"].get<std::string>();
    const bool selected = !choose && email == kDemoUser;
    options += "<option value=\"" + html_escape(email) + "\"" + (selected ? " selected" : "") + ">" +
               html_escape(user.value("name", email)) + " (" + html_escape(email) + ")</option>";
  }
  reply_html(ctx.res, 200, "Kelpo Desktop girişi",
             "<h1>Kelpo Desktop girişi</h1><p>Uygulamadaki kod bununla aynı mı?</p><p class=\"code\">" +
                 html_escape(code) +
                 "</p><form method=\"post\" action=\"/desktop/connect/confirm\">"
                 "<input type=\"hidden\" name=\"id\" value=\"" +
                 html_escape(id) + "\"><p><label>Hesap <select name=\"email\">" + options +
                 "</select></label></p><p><button type=\"submit\">Onayla</button></p></form>");
}

void confirm_pairing(Context& ctx) {
  const std::string id = ctx.req.get_param_value("id");
  const std::string email = ctx.req.get_param_value("email");
  Records& records = ctx.service.records();
  auto lock = records.lock();
  Json* pairing = records.pairing(id);
  // Checked again although connect_page did so, since the page may have stayed open past the
  // pairing's lifetime.
  if (!pairing || expired(*pairing, ctx.service.options()))
    return reply_html(ctx.res, 404, "Kelpo", "<h1>Giriş isteği bulunamadı</h1><p>İstek yok ya da süresi doldu.</p>");
  // The form's email is looked up anew and not taken from the list shown. Membership is left to
  // account_refusal at the exchange.
  const Json* user = records.user(email);
  if (!user || !user->value("active", false)) return reply_html(ctx.res, 400, "Kelpo", "<h1>Hesap bulunamadı</h1>");
  (*pairing)["confirmedBy"] = email;
  if (!records.save(Kind::pairings)) return reply_error(ctx.res, 500, "internal_error");
  reply_html(ctx.res, 200, "Kelpo", "<h1>Giriş onaylandı</h1><p>Kelpo Desktop'a dönebilirsiniz.</p>");
}

void signout_page(Context& ctx) {
  reply_html(ctx.res, 200, "Kelpo", "<h1>Oturum kapatıldı</h1><p>Bu tarayıcıdaki Kelpo oturumu sona erdi.</p>");
}

void refresh_tokens(Context& ctx) {
  auto members = text_members(ctx.req, {"refreshToken"});
  if (!members) return reply_error(ctx.res, 400, "invalid_request", "refreshToken is required.");
  Records& records = ctx.service.records();
  auto lock = records.lock();
  Found found = find_by_refresh_token(records, (*members)[0]);
  if (!found.session) return reply_error(ctx.res, 401, "invalid_refresh_token");
  Json& session = *found.session;
  if (found.reused && session["ended"].is_null()) {
    // A replaced token came back: someone holds a copy. The whole session ends.
    session["ended"] = "token_reuse";
    (void)records.save(Kind::sessions);
  }
  // Catches both a session ended just above and one that ended earlier; the stored reason becomes
  // the error code.
  if (!session["ended"].is_null()) return reply_error(ctx.res, 401, session["ended"].get<std::string>());
  // Counted from createdAt, which a renewal does not touch, so renewing never lengthens a session.
  if (session["createdAt"].get<std::int64_t>() + ctx.service.options().session_ttl <= unix_now()) {
    session["ended"] = "session_expired";
    (void)records.save(Kind::sessions);
    return reply_error(ctx.res, 401, "session_expired");
  }
  // A refusal neither ends the session nor rotates the token, so the same token works again once
  // the account is in order.
  if (auto refusal = account_refusal(records, session["email"].get<std::string>()); !refusal.empty())
    return reply_error(ctx.res, 403, refusal);
  // Must come before issue_tokens replaces refreshHash. With current hash A, the session ends up
  // with A in usedHashes and B as refreshHash; if A's token returns, the lookup reports it as
  // reused and the session ends.
  session["usedHashes"].push_back(session["refreshHash"]);
  Json tokens = issue_tokens(ctx.service, session);
  if (!records.save(Kind::sessions)) return reply_error(ctx.res, 500, "internal_error");
  reply_json(ctx.res, 200, tokens);
}

// A token already replaced by a renewal revokes its session too, as reused is not looked at. A
// session that has ended keeps its first reason.
void revoke_tokens(Context& ctx) {
  auto members = text_members(ctx.req, {"refreshToken"});
  if (!members) return reply_error(ctx.res, 400, "invalid_request", "refreshToken is required.");
  Records& records = ctx.service.records();
  auto lock = records.lock();
  // An unknown token is answered like a known one: the caller learns nothing from it.
  if (Found found = find_by_refresh_token(records, (*members)[0]);
      found.session && (*found.session)["ended"].is_null()) {
    (*found.session)["ended"] = "session_revoked";
    if (!records.save(Kind::sessions)) return reply_error(ctx.res, 500, "internal_error");
  }
  reply_json(ctx.res, 200, Json::object());
}

}  // namespace kelpo::devservice::routes
