#include "account/product_link.hpp"

#include <algorithm>
#include <string>

#include "base/text.hpp"

namespace kelpo::account {
namespace {

bool host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool passes(std::string_view link) {
  constexpr std::string_view scheme = "https://";
  if (link.size() < scheme.size() || !text::iequals_ascii(link.substr(0, scheme.size()), scheme)) return false;
  // A browser skips or rewrites these where a strict reader would not; refuse rather than guess.
  if (std::ranges::any_of(link, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '\\'; }))
    return false;
  std::string_view authority = link.substr(scheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find_first_of("@%[]") != std::string_view::npos) return false;
  std::string_view host = authority;
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    const std::string_view port = authority.substr(colon + 1);
    if (!std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }) || port.size() > 5 ||
        (!port.empty() && std::stoul(std::string(port)) > 65535))
      return false;
  }
  const std::string lower = text::ascii_lower(host);
  if (lower.empty() || !std::ranges::all_of(lower, host_char)) return false;
  if (lower == kProductWebDomain) return true;
  return lower.size() > kProductWebDomain.size() + 1 && lower.ends_with(kProductWebDomain) &&
         lower[lower.size() - kProductWebDomain.size() - 1] == '.';
}

}  // namespace

std::optional<std::string> is_product_link(const std::optional<std::string>& link) {
  if (!link || !passes(*link)) return std::nullopt;
  return link;
}

}  // namespace kelpo::account
