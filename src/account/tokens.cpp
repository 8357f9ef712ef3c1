/*
 * Reads the service's token replies and picks out what the session needs: the two tokens, their
 * lifetime, the e-mail address and the code of an error reply. Token replies are parsed into a
 * JSON value whose texts are overwritten before it is freed, on success and failure alike. The
 * other readers answer unreadable input with an empty result instead of an error.
 */
#include "account/tokens.hpp"

#include <string.h>

#include <vector>

#include "base/encoding.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::account {
namespace {

constexpr std::string_view kEmailClaim = "http://schemas.xmlsoap.org/ws/2005/05/identity/claims/emailaddress";

constexpr std::string_view kTokenReuse =
    "Güvenlik nedeniyle oturum kapatıldı (belirteç yeniden kullanıldı). Yeniden giriş yapın.";
constexpr std::string_view kSessionExpired = "Oturum süresi doldu. Yeniden giriş yapın.";
constexpr std::string_view kSessionRevoked =
    "Bu bilgisayarın oturumu Cihazlarım sayfasından kapatılmış. Yeniden giriş yapın.";
constexpr std::string_view kAccountInactive = "Hesabınız pasif olduğu için oturum kapatıldı.";
constexpr std::string_view kMembershipRequired =
    "Etkin bir firma üyeliğiniz veya aboneliğiniz bulunmuyor. Oturum kapatıldı.";
constexpr std::string_view kInvalidRefreshToken = "Kayıtlı oturum geçersiz. Yeniden giriş yapın.";

// Callers replace this with their own text for an unreadable reply.
constexpr std::string_view kTokensUnreadable = "token reply unreadable";

// A required text member, taken without leaving a copy behind in the JSON value.
Result<Secret> take_text(json::Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(std::string(kTokensUnreadable), std::string(key) + " is missing");
  if (!it->is_string()) return fail(std::string(kTokensUnreadable), std::string(key) + " is not a text");
  return Secret(it->get<std::string>());
}

}  // namespace

void wipe_json_strings(json::Json& value) {
  // With a stack of its own: a value of any depth is wiped without deep recursion.
  std::vector<json::Json*> pending{&value};
  while (!pending.empty()) {
    json::Json& item = *pending.back();
    // Popped before the children are pushed; `item` refers to the JSON value itself, so it stays
    // valid when the vector grows.
    pending.pop_back();
    if (item.is_string()) {
      auto& s = item.get_ref<std::string&>();
      // Unlike a plain memset before a free, explicit_bzero is not optimised away. The text keeps
      // its length and holds zero bytes.
      if (!s.empty()) explicit_bzero(s.data(), s.size());
    } else if (item.is_structured()) {
      // Iterating an object gives its member values, so member names are not wiped.
      for (auto& element : item) pending.push_back(&element);
    }
  }
}

Result<Tokens> read_tokens(std::string_view body) {
  // The reader's detail names only where the text broke, never what it held; even so a token
  // reply gets a fixed one, as the reply is made of secrets.
  auto parsed = json::parse_object(body);
  if (!parsed) return fail(std::string(kTokensUnreadable), "not one JSON object");
  json::Json object = std::move(*parsed);
  // Declared after `object`, so it is destroyed first and wipes the texts while they still exist.
  // As a destructor it also covers the early returns of TRY below.
  struct Wipe {
    json::Json& j;
    ~Wipe() { wipe_json_strings(j); }
  } wipe{object};
  Tokens tokens;
  tokens.access_token = TRY(take_text(object, "accessToken"));
  tokens.refresh_token = TRY(take_text(object, "refreshToken"));
  auto expires = json::optional_uint(object, "accessTokenExpiresIn");
  if (!expires) return fail(std::string(kTokensUnreadable), expires.error().detail);
  // An absent member becomes 0, which access_token_lifetime turns into 1 s.
  tokens.expires_in = expires->value_or(0);
  return tokens;
}

// The cap is applied to the unsigned value before the conversion, so a huge number cannot overflow
// the signed seconds: 900 stays 900, and 86400 becomes 3600.
std::chrono::seconds access_token_lifetime(std::uint64_t expires_in) {
  if (expires_in == 0) return std::chrono::seconds(1);
  return std::chrono::seconds(std::min<std::uint64_t>(expires_in, 3600));
}

std::optional<std::string> email_from_access_token(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view payload = token.substr(first + 1);
  // The second dot is optional: "h.p.s" and "h.p" both give "p".
  if (const auto second = payload.find('.'); second != std::string_view::npos) payload = payload.substr(0, second);
  const auto bytes = encoding::base64url_decode(payload);
  if (!bytes) return std::nullopt;
  auto object = json::parse_object(*bytes);
  if (!object) return std::nullopt;
  // In order of preference: an "email" that is missing, empty or not a text falls through to the
  // claim.
  for (std::string_view key : {std::string_view("email"), kEmailClaim}) {
    auto it = object->find(key);
    if (it != object->end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      return it->get<std::string>();
  }
  return std::nullopt;
}

// An unknown code, the empty one included, gets the general text for an ended session.
std::string_view session_end_message(std::string_view code) {
  if (code == "token_reuse") return kTokenReuse;
  if (code == "session_expired") return kSessionExpired;
  if (code == "session_revoked") return kSessionRevoked;
  if (code == "account_inactive") return kAccountInactive;
  if (code == "membership_required") return kMembershipRequired;
  if (code == "invalid_refresh_token") return kInvalidRefreshToken;
  return sync::kSessionEndedText;
}

std::string read_error_code(const http::Response& reply) {
  // A body cut short is not parsed, so its code counts as absent.
  if (!reply.body_complete()) return {};
  auto value = json::parse_strict(reply.body.reveal());
  if (!value || !value->is_object()) return {};
  auto it = value->find("code");
  if (it == value->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace kelpo::account
