/*
 * Pins down how token replies, access tokens and error replies are read and turned into lifetimes,
 * texts and delays. Strictness depends on the input: a malformed token reply is refused as a
 * whole, while an access token without a usable address or an error reply without a text code
 * simply yields nothing. Replies carry secrets, so further tests check that no token reaches an
 * error detail and that parsed texts are overwritten. The tests share no state and call the
 * functions directly.
 */
#include "account/tokens.hpp"

#include <gtest/gtest.h>

#include "account/session.hpp"
#include "base/encoding.hpp"

namespace kelpo::account {
namespace {

using namespace std::chrono_literals;

// expires_in is compared for readable rows; in the others it is a filler.
struct TokensCase {
  const char* body;
  bool readable;
  std::uint64_t expires_in;
};

TEST(ReadTokens, ReadsTheRecordAndRefusesAnythingElse) {
  // A lifetime that is left out reads as 0, which access_token_lifetime raises to one second. One
  // that is present but negative, fractional, a text or null refuses the whole reply, as do a
  // repeated member and text after the object.
  const TokensCase cases[] = {
      {R"({"accessToken":"a.b.c","accessTokenExpiresIn":900,"refreshToken":"r"})", true, 900},
      {R"({"refreshToken":"r","accessToken":"a","extra":{"x":[1]}})", true, 0},
      {R"({"accessToken":"a","accessTokenExpiresIn":0,"refreshToken":"r"}  )", true, 0},
      {R"({"accessTokenExpiresIn":900,"refreshToken":"r"})", false, 0},
      {R"({"accessToken":"a","accessTokenExpiresIn":900})", false, 0},
      {R"({"accessToken":"a","accessTokenExpiresIn":-1,"refreshToken":"r"})", false, 0},
      {R"({"accessToken":"a","accessTokenExpiresIn":1.5,"refreshToken":"r"})", false, 0},
      {R"({"accessToken":"a","accessTokenExpiresIn":"900","refreshToken":"r"})", false, 0},
      {R"({"accessToken":"a","accessTokenExpiresIn":null,"refreshToken":"r"})", false, 0},
      {R"({"accessToken":5,"refreshToken":"r"})", false, 0},
      {R"({"accessToken":"a","accessToken":"b","refreshToken":"r"})", false, 0},
      {R"({"accessToken":"a","refreshToken":"r"} x)", false, 0},
      {R"(["a","r"])", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto tokens = read_tokens(c.body);
    ASSERT_EQ(tokens.has_value(), c.readable);
    if (c.readable) {
      EXPECT_EQ(tokens->expires_in, c.expires_in);
      EXPECT_EQ(tokens->refresh_token.reveal(), "r");
    }
  }
}

TEST(ReadTokens, ADeeplyNestedReplyIsRefusedNotFatal) {
  // The brackets balance, so the body is well-formed JSON and depth alone is the reason to refuse
  // it. A reader that recursed once per level could run out of stack here.
  const std::string body =
      R"({"accessToken":"a","refreshToken":"r","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  auto tokens = read_tokens(body);
  ASSERT_FALSE(tokens.has_value());
  EXPECT_EQ(tokens.error().text, "token reply unreadable");
}

TEST(ReadTokens, ABrokenReplyNeverPutsItsTokensInTheDetail) {
  const std::string refresh = "rt-SECRET-7f3a9c";
  // Each row breaks at another point, with the token close by: an open string, a bad escape, a raw
  // line break, an unquoted value, trailing text, a repeated member, a lifetime of the wrong type
  // and a cut UTF-8 sequence.
  const std::string cases[] = {
      R"({"accessToken":"a","refreshToken":")" + refresh,
      R"({"accessToken":"a","refreshToken":")" + refresh + R"(\q"})",
      R"({"accessToken":"a","refreshToken":")" + refresh + "\n\"}",
      R"({"accessToken":"a","refreshToken":)" + refresh + "}",
      R"({"accessToken":"a","refreshToken":")" + refresh + R"("} )" + refresh,
      R"({"accessToken":"a","refreshToken":")" + refresh + R"(","refreshToken":")" + refresh + R"("})",
      R"({"accessToken":")" + refresh + R"(","accessTokenExpiresIn":")" + refresh + R"(","refreshToken":"r"})",
      R"({"accessToken":"a","refreshToken":")" + refresh + "\xC3\"}",
  };
  for (const auto& body : cases) {
    auto tokens = read_tokens(body);
    ASSERT_FALSE(tokens.has_value()) << body;
    // Searching for the middle of the token also finds an excerpt that lost its beginning or end.
    EXPECT_EQ(tokens.error().describe().find("SECRET"), std::string::npos) << tokens.error().describe();
  }
}

TEST(WipeJsonStrings, ReachesEveryTextAtAnyDepth) {
  json::Json deep = json::Json::array({"top"});
  // Builds from the inside out: every round wraps the value so far as element 0 and puts "level"
  // beside it. Moving avoids copying the growing value each time.
  for (int i = 0; i < 100'000; ++i) deep = json::Json::array({std::move(deep), "level"});
  deep = json::Json{{"token", "secret"}, {"deep", std::move(deep)}};
  wipe_json_strings(deep);
  // The text keeps its length and holds zero bytes, which shows that the characters were
  // overwritten and the string not merely emptied.
  EXPECT_EQ(deep["token"].get_ref<const std::string&>(), std::string(6, '\0'));
  const json::Json* inner = &deep["deep"];
  // Wrapping arrays have two elements and the innermost has one, which ends the walk. It is a loop
  // because 100,000 nested calls could exhaust the stack.
  while (inner->size() == 2) {
    EXPECT_EQ((*inner)[1].get_ref<const std::string&>(), std::string(5, '\0'));
    inner = &(*inner)[0];
  }
  EXPECT_EQ((*inner)[0].get_ref<const std::string&>(), std::string(3, '\0'));
}

// UINT64_MAX does not fit a signed count of seconds, so the upper bound has to apply before the
// conversion.
TEST(AccessTokenLifetime, IsOneSecondToAnHour) {
  EXPECT_EQ(access_token_lifetime(0), 1s);
  EXPECT_EQ(access_token_lifetime(1), 1s);
  EXPECT_EQ(access_token_lifetime(900), 900s);
  EXPECT_EQ(access_token_lifetime(3600), 3600s);
  EXPECT_EQ(access_token_lifetime(7200), 3600s);
  EXPECT_EQ(access_token_lifetime(UINT64_MAX), 3600s);
}

// Neither "hdr" nor the tail is a real header or signature, so finding the address cannot depend
// on them.
std::string token_with_payload(std::string_view payload, std::string_view tail = ".sig") {
  return "hdr." + encoding::base64url_encode(payload) + std::string(tail);
}

TEST(EmailFromAccessToken, FollowsTheClaimRules) {
  const std::string claim = "http://schemas.xmlsoap.org/ws/2005/05/identity/claims/emailaddress";
  struct Case {
    std::string token;
    std::optional<std::string> email;
  };
  // The plain claim wins if it is a text that is not empty; otherwise the long one is used. A
  // repeated member spoils the payload, and padding is refused because the segments of a token are
  // unpadded base64url.
  const Case cases[] = {
      {token_with_payload(R"({"email":"a@b.test"})"), "a@b.test"},
      {token_with_payload(R"({"email":"a@b.test"})", ""), "a@b.test"},  // no second dot
      {token_with_payload(R"({"email":" A@B.test "})"), " A@B.test "},  // taken unchanged
      {token_with_payload(R"({"email":"","x":1})"), std::nullopt},
      {token_with_payload(R"({"email":"",")" + claim + R"(":"c@d.test"})"), "c@d.test"},
      {token_with_payload(R"({")" + claim + R"(":"c@d.test"})"), "c@d.test"},
      {token_with_payload(R"({"email":5,")" + claim + R"(":"c@d.test"})"), "c@d.test"},
      {token_with_payload(R"(["a@b.test"])"), std::nullopt},
      {token_with_payload(R"({"email":"a@b.test","email":"x@y.test"})"), std::nullopt},
      {"no-dot-at-all", std::nullopt},
      {"hdr." + encoding::base64url_encode(R"({"email":"a@b.test"})") + "=.sig", std::nullopt},
      {"hdr.eyJlbWFpbCI6ImFAYi50ZXN0In0=.sig", std::nullopt},  // padded
      {"hdr.e$J9.sig", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(email_from_access_token(c.token), c.email);
  }
}

TEST(SessionEndMessage, MapsTheServiceCodesExactly) {
  // Codes match with their case, so "Token_Reuse" gets the general text, as do the empty and the
  // unknown code.
  const std::pair<const char*, const char*> cases[] = {
      {"token_reuse", "Güvenlik nedeniyle oturum kapatıldı (belirteç yeniden kullanıldı). Yeniden giriş yapın."},
      {"session_expired", "Oturum süresi doldu. Yeniden giriş yapın."},
      {"session_revoked", "Bu bilgisayarın oturumu Cihazlarım sayfasından kapatılmış. Yeniden giriş yapın."},
      {"account_inactive", "Hesabınız pasif olduğu için oturum kapatıldı."},
      {"membership_required", "Etkin bir firma üyeliğiniz veya aboneliğiniz bulunmuyor. Oturum kapatıldı."},
      {"invalid_refresh_token", "Kayıtlı oturum geçersiz. Yeniden giriş yapın."},
      {"Token_Reuse", "Oturum sona erdi. Yeniden giriş yapın."},
      {"", "Oturum sona erdi. Yeniden giriş yapın."},
      {"something_else", "Oturum sona erdi. Yeniden giriş yapın."},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(session_end_message(code), text) << code;
}

TEST(ReadErrorCode, TakesOnlyATextCodeOfAnObject) {
  // Whatever has no text code reads as an empty one, including a body that is no JSON; reading
  // does not fail.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"code":"session_revoked"})", "session_revoked"},
      {R"({"message":"x","code":"a"})", "a"},
      {R"({"code":5})", ""},
      {R"({"code":null})", ""},
      {R"(["code"])", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const auto& [body, code] : cases) {
    http::Response reply;
    reply.status = 401;
    reply.body = Secret(body);
    EXPECT_EQ(read_error_code(reply), code) << body;
  }
}

TEST(RetryDelay, DoublesFromFourSecondsUpToAMinute) {
  // The base of 2 s doubles once per failure: 4 s after the first, 32 s after the fourth, and the
  // fifth would give 64 s, which is cut to 60 s. The last row shows that the exponent has to be
  // bounded too.
  const std::pair<std::uint32_t, std::chrono::seconds> cases[] = {
      {1, 4s}, {2, 8s}, {3, 16s}, {4, 32s}, {5, 60s}, {6, 60s}, {7, 60s}, {UINT32_MAX, 60s},
  };
  for (const auto& [failures, delay] : cases) EXPECT_EQ(retry_delay(2s, failures), delay) << failures;
  // A base so large that the product overflows counts as the ceiling.
  EXPECT_EQ(retry_delay(runtime::Duration::max() / 2, 6), 60s);
}

}  // namespace
}  // namespace kelpo::account
