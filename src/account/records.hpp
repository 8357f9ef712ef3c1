#pragma once
// The customer and order records that the page lists: one page of customers and one of orders
// per request, read from the records endpoint, checked, and the user's newest order flagged.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_env.hpp"
#include "account/auth_state.hpp"
#include "account/session.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace kelpo::account {

inline constexpr std::string_view kRecordsUnreadable = "Kayıtlar doğrulanamadı.";
inline constexpr std::string_view kRecordsOfAnotherCompany = "Kayıtların firma bilgisi doğrulanamadı.";
inline constexpr std::string_view kRecordsForbidden = "Bu firmanın kayıtlarına erişim izniniz bulunmuyor.";
inline constexpr std::string_view kRecordsNotEnabled = "Müşteri ve sipariş bağlantısı sunucuda henüz etkin değil.";
inline constexpr std::string_view kRecordsUnavailable =
    "Müşteri ve sipariş kayıtları şu anda alınamıyor. Tekrar deneyin.";

// Page numbers the records request sends: 0 becomes 1, above this becomes this.
inline constexpr std::uint32_t kLargestRecordsPage = 100'000;

struct CustomerRecord {
  std::string id;
  std::string account_code;
  std::string display_name;
  friend bool operator==(const CustomerRecord&, const CustomerRecord&) = default;
};

struct OrderRecord {
  std::string id;
  std::string customer_id;
  std::string order_number;
  std::string customer_name;
  std::string status;
  std::optional<std::string> planned_delivery_date;
  std::optional<std::string> created_at_utc;
  bool created_by_current_user = false;
  bool is_new = false;  // never read from the reply
  friend bool operator==(const OrderRecord&, const OrderRecord&) = default;
};

struct Records {
  std::string tenant_id;
  std::vector<CustomerRecord> customers;
  std::vector<OrderRecord> orders;
  bool customers_has_more = false;
  bool orders_has_more = false;
};

// Reads the records reply (the whole body).
Result<Records> read_records_reply(std::string_view body);

// The reply's company is `tenant_id` (byte for byte) and every customer and order id, and every
// order's customer id, has the UUID shape.
bool validate_records(const Records& records, std::string_view tenant_id);

// Flags at most one order: the current user's latest, created no more than 60 s ahead of `now`
// and no more than 600 s before it; the earlier of equal instants wins.
void mark_new_order(std::vector<OrderRecord>& orders, timefmt::SysTime now);

// The reply to the page: compact members in their order, none as null.
json::Json records_json(const Records& records);

inline std::uint32_t clamp_records_page(std::uint32_t page) {
  return page == 0 ? 1 : (page > kLargestRecordsPage ? kLargestRecordsPage : page);
}

struct RecordsFailure {
  std::string text;
  bool forbidden = false;  // the service refused this company's records (403)
};

// The records request and the reading of its answer: the token, the GET with the page numbers
// given (already clamped; a key only when given), the status, the body and its check against
// the company. No order is flagged here.
std::expected<Records, RecordsFailure> fetch_records(SessionClient& client, std::string_view tenant_id,
                                                     std::optional<std::uint32_t> customer_page,
                                                     std::optional<std::uint32_t> order_page);

// The command: one page of the selected company's customers and one of its orders (page
// numbers clamped), after the company's access is confirmed; the user's newest order flagged
// against `now`. A refused access or a 403 clears the selected company.
Result<Records> read_records(Auth& auth, const DiagnosticLog& log, std::string_view tenant_id,
                             std::optional<std::uint32_t> customer_page, std::optional<std::uint32_t> order_page,
                             timefmt::SysTime now);

}  // namespace kelpo::account
