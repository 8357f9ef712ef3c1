#pragma once
// What the order service says about one order: the `OrderInfo` of an order about to become a
// job (from its summary, or else found by paging through the order list), and the re-check of
// the active job's order with its four answers.

#include <cstdint>
#include <string>
#include <string_view>

#include "account/auth_state.hpp"
#include "account/order_info.hpp"
#include "account/order_list.hpp"
#include "account/order_summary.hpp"
#include "account/session.hpp"
#include "base/error.hpp"

namespace kelpo::account {

inline constexpr std::string_view kOrderCancelled = "Bu sipariş iptal edilmiş.";
inline constexpr std::string_view kOrderNotFound =
    "Sipariş Paltrex'ta bulunamadı (iptal edilmiş veya silinmiş olabilir).";

// The list search looks at order pages 1 to 20, then at customer pages 2 to 50.
inline constexpr std::uint32_t kLastOrderPage = 20;
inline constexpr std::uint32_t kLastCustomerPage = 50;

// The Turkish label of a status code (exact match); any other code is its own label.
std::string order_status_label(std::string_view code);

// A failure text that means the order may not be worked on any more.
bool is_definite_order_text(std::string_view text);

// The smaller `OrderInfo` that the order list gives.
OrderInfo order_info_from_list(const ListOrder& order, const std::optional<std::string>& customer_code);

// The order's summary, or when the service has none to give, the order found in the list pages.
// A cancelled order is refused. The client stands for a company whose access is confirmed.
Result<OrderInfo> lookup_order_info(const TenantClient& client, std::string_view job_id,
                                    const DiagnosticLog& diagnostic);

struct ActiveOrderCheck {
  enum class Kind {
    current,    // the order is there and not cancelled: `info` is fresh
    undecided,  // the service answered, but nothing definite about the order
    offline,    // no answer for now
    definite,   // the order may not be worked on any more: `text` says why
  };
  Kind kind = Kind::undecided;
  OrderInfo info;
  std::string text;

  static ActiveOrderCheck current(OrderInfo info) { return {Kind::current, std::move(info), {}}; }
  static ActiveOrderCheck undecided() { return {Kind::undecided, {}, {}}; }
  static ActiveOrderCheck offline() { return {Kind::offline, {}, {}}; }
  static ActiveOrderCheck definite(std::string_view text) { return {Kind::definite, {}, std::string(text)}; }
};

// Asks for the active job's summary again (never the list) and sorts the answer.
ActiveOrderCheck recheck_order(const TenantClient& client, std::string_view job_id, const DiagnosticLog& diagnostic);

// For a job about to open: both ids must have the UUID shape; the company's client comes from
// `company_client` (signed in, the selected company, its access confirmed).
Result<OrderInfo> fetch_order_info(Auth& auth, const DiagnosticLog& log, std::string_view tenant_id,
                                   std::string_view job_id);

// The re-check of the active job's order. A temporary access failure is `offline`, a refused
// access `definite`; no sign-in or another company selected is `undecided`.
ActiveOrderCheck check_active_order(Auth& auth, const DiagnosticLog& log, std::string_view tenant_id,
                                    std::string_view job_id);

}  // namespace kelpo::account
