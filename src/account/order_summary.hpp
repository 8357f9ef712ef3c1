#pragma once
// The order summary of one order and the `OrderInfo` built from it, and how an `OrderInfo` is
// written for the page.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_env.hpp"
#include "account/order_info.hpp"
#include "account/session.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::account {

inline constexpr std::string_view kSummaryForbidden = "Bu siparişi görme izniniz bulunmuyor.";
inline constexpr std::string_view kSummaryUnreadable = "Sipariş özeti doğrulanamadı.";
inline constexpr std::string_view kSummaryOfAnotherOrder = "Sipariş özeti başka bir siparişe ait.";
inline constexpr std::string_view kInvalidJobId = "İş kimliği geçersiz.";

// The summary reply, member for member.
struct Summary {
  std::string id;
  std::string order_number;
  std::string customer_name;
  std::optional<std::string> customer_account_code;
  std::optional<std::string> customer_code;
  std::optional<std::int32_t> order_year;
  std::optional<std::string> item_summary;
  std::optional<std::string> product_name;
  std::optional<std::string> status;
  std::optional<std::string> status_code;
  std::optional<std::string> planned_delivery_date;
  std::optional<std::string> responsible_user_name;
  std::optional<double> customer_balance;
  std::optional<std::string> currency_code;
  bool finans_yetkisi_yok = false;
  std::optional<SummaryLinks> links;
  std::optional<std::vector<std::string>> previous_customer_codes;
  std::optional<std::vector<std::string>> previous_order_numbers;
};

// Reads a summary written as an object, or as an array of exactly its 18 values (its links
// likewise as an object or an array of exactly 5).
Result<Summary> read_summary(std::string_view body);

// Trimmed, non-empty, distinct texts in the order they first came; none gives an empty list.
std::vector<std::string> clean_text_list(const std::optional<std::vector<std::string>>& texts);

OrderInfo order_info_from_summary(Summary summary);

// Every member always present, in order; none as null, the balance only when finite.
json::Json order_info_json(const OrderInfo& info);

struct SummaryOutcome {
  enum class Kind { found, unavailable, failed };
  Kind kind = Kind::unavailable;
  OrderInfo info;    // found
  std::string text;  // failed: the text for the user

  static SummaryOutcome found(OrderInfo info) { return {Kind::found, std::move(info), {}}; }
  static SummaryOutcome unavailable() { return {Kind::unavailable, {}, {}}; }
  static SummaryOutcome failed(std::string_view text) { return {Kind::failed, {}, std::string(text)}; }
};

// GET of the order's summary. A status other than 200, 401 and 403 is `unavailable` (nothing
// is known about the order); every answered status but 401 writes the line "GET summary -> N".
// An `order_id` that is not a UUID fails with kInvalidJobId before anything is sent.
SummaryOutcome fetch_order_summary(const TenantClient& client, std::string_view order_id,
                                   const DiagnosticLog& diagnostic);

}  // namespace kelpo::account
