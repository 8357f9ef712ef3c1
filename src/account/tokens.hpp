#pragma once
// The token records of the service and what the client reads from them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/http.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/secret.hpp"

namespace kelpo::account {

// The reply of a renewal and of the sign-in exchange.
struct Tokens {
  Secret access_token;
  std::uint64_t expires_in = 0;  // seconds; 0 when the member was absent
  Secret refresh_token;
};

// Reads `Tokens`: `accessToken` and `refreshToken` texts are required, `accessTokenExpiresIn`
// an unsigned integer or absent; other members are ignored. Anything else (wrong types,
// repeated members, invalid JSON, trailing text) is unreadable.
Result<Tokens> read_tokens(std::string_view body);

// How long an access token is used: 1 s for 0, otherwise the given seconds, at most 3,600 s.
std::chrono::seconds access_token_lifetime(std::uint64_t expires_in);

// The account's e-mail address from the access token's payload (the part between its first and
// second '.', base64url without padding, a JSON object): "email" when it is a non-empty text,
// else the WS-Federation e-mail address claim when that is one. None on any failure.
std::optional<std::string> email_from_access_token(std::string_view token);

// The Turkish text for the service's reason for ending a session (compared exactly).
std::string_view session_end_message(std::string_view code);

// The text member "code" of a JSON object reply; empty in every other case.
std::string read_error_code(const http::Response& reply);

// Overwrites every text inside a JSON value, so token copies do not linger in freed memory.
void wipe_json_strings(json::Json& value);

}  // namespace kelpo::account
