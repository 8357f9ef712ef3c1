#pragma once
// Absolute URLs read the way a browser reads them (the WHATWG URL Standard's basic parser,
// without a base URL), so that a test of a link's host sees the same host that the browser will
// open. Hosts are limited to ASCII: a host that names an internationalised domain (non-ASCII
// after percent-decoding, or an ASCII-compatible "xn--" label) is refused instead of being
// converted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::url {

struct Url {
  std::string scheme;  // lower-case, without ":"
  std::string username;
  std::string password;
  // Serialised: a domain (lower-case), an IPv4 address in dotted decimal, an IPv6 address in
  // brackets, an opaque host (other schemes) or the empty host.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  // The path: segments, or one opaque text for URLs such as "mailto:x".
  std::vector<std::string> path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  friend bool operator==(const Url&, const Url&) = default;
};

// "http", "https", "ws", "wss", "ftp" and "file".
bool is_special_scheme(std::string_view scheme);

// None when the text is no absolute URL. Invalid UTF-8 is refused.
std::optional<Url> parse(std::string_view input);

// The URL's text as the standard serialises it (the "href").
std::string serialize(const Url& url);

}  // namespace kelpo::url
