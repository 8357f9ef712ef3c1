#pragma once
// One page of a company's customers and one of its orders from the records endpoint, read with
// what a job needs of each order (customer code, year, earlier numbers and codes). Used by the
// order lookup when an order's summary cannot be had.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/session.hpp"
#include "base/error.hpp"

namespace kelpo::account {

inline constexpr std::string_view kOrderListUnavailable = "Sipariş bilgileri şu anda alınamıyor. Tekrar deneyin.";

struct ListCustomer {
  std::string id;
  std::string account_code;
};

struct ListOrder {
  std::string id;
  std::string customer_id;
  std::string order_number;
  std::string customer_name;
  std::string status;  // the service's status code
  std::optional<std::string> customer_code;
  std::optional<std::string> planned_delivery_date;
  std::optional<std::int32_t> order_year;
  std::optional<std::vector<std::string>> previous_order_numbers;
  std::optional<std::vector<std::string>> previous_customer_codes;
};

struct ListPage {
  std::string tenant_id;
  std::vector<ListCustomer> customers;
  std::vector<ListOrder> orders;
  bool customers_has_more = false;
  bool orders_has_more = false;
};

// Reads one list page reply (the whole body). No value is checked for its range or shape.
Result<ListPage> read_list_page(std::string_view body);

// GET of the records endpoint with both page numbers as given (0 included); the failure's text
// is for the user. The reply must name the client's company, byte for byte.
Result<ListPage> fetch_list_page(const TenantClient& client, std::uint32_t customer_page, std::uint32_t order_page);

}  // namespace kelpo::account
