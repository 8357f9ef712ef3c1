#pragma once
// Which web links from the order service may be kept and opened: only https links on the
// product's web domain or one of its sub-domains.

#include <optional>
#include <string>
#include <string_view>

namespace kelpo::account {

// The product's web domain; the service's host lies under it.
inline constexpr std::string_view kProductWebDomain = "kelpo.cloud";

// The link unchanged when it is an https URL without user name or password whose host, lowered
// in ASCII, is the product's web domain or ends with "." and that domain; none otherwise. Port,
// path and query are not looked at. Links whose host could be read two ways (a backslash, a
// percent escape, blanks or control characters before the path) are refused.
std::optional<std::string> is_product_link(const std::optional<std::string>& link);

}  // namespace kelpo::account
