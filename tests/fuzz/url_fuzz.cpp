// The URL reader: a URL written back and read again is the same URL, and its text is stable.
// The product-link test keeps only text that passes the test again unchanged and that holds no
// blank or control character.

#include "account/product_link.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "fuzz.hpp"

using namespace kelpo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  if (auto parsed = url::parse(input)) {
    const std::string written = url::serialize(*parsed);
    FUZZ_CHECK(text::is_valid_utf8(written));
    const auto again = url::parse(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(url::serialize(*again) == written);
    FUZZ_CHECK(again->scheme == parsed->scheme && again->host == parsed->host && again->port == parsed->port);
  }
  if (auto kept = account::is_product_link(std::string(input))) {
    FUZZ_CHECK(account::is_product_link(kept) == kept);
    for (char c : *kept) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) != 0x7F);
  }
  return 0;
}
