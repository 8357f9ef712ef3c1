// The order service's replies: the records, an order list page (and the order built from it,
// as the lookup builds it), an order summary and the company list. Every reader gets the whole
// input; what it accepts is turned into what the page receives.

#include "account/companies.hpp"
#include "account/order_list.hpp"
#include "account/order_lookup.hpp"
#include "account/order_summary.hpp"
#include "account/records.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "fuzz.hpp"

using namespace kelpo;

namespace {

void check_shown(const json::Json& value) {
  const std::string shown = json::dump_compact(value);
  FUZZ_CHECK(text::is_valid_utf8(shown));
  FUZZ_CHECK(json::parse_strict(shown).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::text(data, size);

  if (auto records = account::read_records_reply(body)) {
    (void)account::validate_records(*records, records->tenant_id);
    check_shown(account::records_json(*records));
  }

  if (auto page = account::read_list_page(body)) {
    for (const auto& order : page->orders) {
      const auto info = account::order_info_from_list(order, order.customer_code);
      FUZZ_CHECK(!info.order_year || (*info.order_year >= 2000 && *info.order_year <= 2999));
      FUZZ_CHECK(info.cancelled == (order.status == "Cancelled"));
      check_shown(account::order_info_json(info));
    }
  }

  if (auto summary = account::read_summary(body))
    check_shown(account::order_info_json(account::order_info_from_summary(std::move(*summary))));

  if (auto companies = account::read_companies_reply(body)) {
    for (const auto& company : *companies) FUZZ_CHECK(!text::is_blank(company.tenant_name));
  }
  return 0;
}
