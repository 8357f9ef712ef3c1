#pragma once
// What the order service reports about a job's order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::account {

// Where an order's data came from: the order summary, or the order list standing in for it.
namespace order_source {
inline constexpr std::string_view summary = "summary";
inline constexpr std::string_view records = "records";
inline constexpr std::string_view all[] = {summary, records};
}  // namespace order_source

struct SummaryLinks {
  std::optional<std::string> order_detail;
  std::optional<std::string> status_change;
  std::optional<std::string> new_order;
  std::optional<std::string> collection;
  std::optional<std::string> archive;
  friend bool operator==(const SummaryLinks&, const SummaryLinks&) = default;
};

// A plain value that owns all its texts; copies are whole.
struct OrderInfo {
  std::string id;
  std::string order_number;
  std::string customer_name;
  std::optional<std::string> customer_code;
  std::optional<std::int32_t> order_year;
  std::optional<std::string> item_summary;
  std::optional<std::string> status;
  std::optional<std::string> planned_delivery_date;
  std::optional<std::string> responsible;
  std::optional<double> customer_balance;
  std::optional<std::string> currency;
  bool finance_hidden = false;
  bool cancelled = false;
  SummaryLinks links;
  std::vector<std::string> previous_customer_codes;
  std::vector<std::string> previous_order_numbers;
  std::string source = std::string(order_source::summary);
  friend bool operator==(const OrderInfo&, const OrderInfo&) = default;
};

}  // namespace kelpo::account
