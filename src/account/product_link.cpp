/*
 * Checks a link by parsing it and hands back the parser's own spelling; a missing link, an
 * unparsable one and a refused one all come out as none.
 */
#include "account/product_link.hpp"

#include "base/url.hpp"

namespace kelpo::account {

std::optional<std::string> is_product_link(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  const auto parsed = url::parse(*link);
  if (!parsed || parsed->scheme != "https" || !parsed->username.empty() || !parsed->password.empty() || !parsed->host)
    return std::nullopt;
  // The reader gives the host percent-decoded and lower-cased already.
  const std::string_view host = *parsed->host;
  // "notkelpo.cloud" ends with the domain too, but "t" precedes it instead of a dot.
  const bool on_domain =
      host == kProductWebDomain || (host.size() > kProductWebDomain.size() && host.ends_with(kProductWebDomain) &&
                                    host[host.size() - kProductWebDomain.size() - 1] == '.');
  if (!on_domain) return std::nullopt;
  return url::serialize(*parsed);
}

}  // namespace kelpo::account
