#pragma once
// Which web links from the order service may be kept and opened: only https links on the
// product's web domain or one of its sub-domains.

#include <optional>
#include <string>
#include <string_view>

namespace kelpo::account {

// The product's web domain: the order service's pages lie on it or on its sub-domains.
inline constexpr std::string_view kProductWebDomain = "kelpo.cloud";

// For an https address on the product's web domain (or a sub-domain) without user name or
// password, read as a browser reads it (blanks around it dropped, a blank in the path encoded):
// the address as the reader writes it back, which is what is kept and opened, so the browser
// gets exactly what was checked. Otherwise none. Port, path, query and fragment are not looked at.
std::optional<std::string> is_product_link(const std::optional<std::string>& link);

}  // namespace kelpo::account
