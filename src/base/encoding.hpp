#pragma once
// Base64 in its URL-safe form without padding, and URL/form encoding of query strings.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpo::encoding {

std::string base64url_encode(std::span<const unsigned char> bytes);
inline std::string base64url_encode(std::string_view s) {
  return base64url_encode(std::span(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
}
// Accepts only the URL-safe alphabet without padding; nullopt otherwise.
std::optional<std::string> base64url_decode(std::string_view s);

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
std::string percent_encode(std::string_view s);
std::optional<std::string> percent_decode(std::string_view s, bool plus_is_space);

// application/x-www-form-urlencoded as the URL standard serializes it: A-Z, a-z, 0-9 and
// "*-._" stay, a space becomes '+', every other byte %XX; pairs joined by '&'.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);
// A query string (after '?') as name/value pairs, in order; nullopt on a bad escape.
std::optional<std::vector<std::pair<std::string, std::string>>> form_decode(std::string_view query);

std::string hex_lower(std::span<const unsigned char> bytes);

}  // namespace kelpo::encoding
