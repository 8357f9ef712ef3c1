/*
 * Fetches one page of a company's customers and orders for display. read_records holds the account
 * state's lock throughout, confirms the company's access, then has fetch_records send the request,
 * parse the body and check it against the company. Only records that pass get their newest order
 * flagged. Failures carry a text for the user, and a 403 also drops the selected company.
 * records_json turns records into JSON for the page.
 */
#include "account/records.hpp"

#include "account/companies.hpp"
#include "account/endpoints.hpp"
#include "account/reply_fields.hpp"
#include "base/uuid.hpp"

namespace kelpo::account {
namespace {

using json::Json;

constexpr auto kNewOrderAhead = std::chrono::seconds(60);
constexpr auto kNewOrderAge = std::chrono::seconds(600);

// The first member that cannot be read ends the reading, so a customer is complete or not there at
// all. The id is checked only as a text here; validate_records checks its shape.
Result<CustomerRecord> read_customer(const Json& value) {
  if (!value.is_object()) return fail(std::string(kRecordsUnreadable), "a customer is not an object");
  CustomerRecord c;
  c.id = TRY(reply::text(reply::member(value, "id"), "customer id"));
  c.account_code = TRY(reply::text(reply::member(value, "accountCode"), "accountCode"));
  c.display_name = TRY(reply::text(reply::member(value, "displayName"), "displayName"));
  return c;
}

// Both dates may be missing or null, and a missing createdByCurrentUser counts as false. is_new
// keeps its default here, since mark_new_order alone decides it.
Result<OrderRecord> read_order(const Json& value) {
  if (!value.is_object()) return fail(std::string(kRecordsUnreadable), "an order is not an object");
  OrderRecord o;
  o.id = TRY(reply::text(reply::member(value, "id"), "order id"));
  o.customer_id = TRY(reply::text(reply::member(value, "customerId"), "customerId"));
  o.order_number = TRY(reply::text(reply::member(value, "orderNumber"), "orderNumber"));
  o.customer_name = TRY(reply::text(reply::member(value, "customerName"), "customerName"));
  o.status = TRY(reply::text(reply::member(value, "status"), "status"));
  o.planned_delivery_date =
      TRY(reply::optional_text(reply::member(value, "plannedDeliveryDate"), "plannedDeliveryDate"));
  o.created_at_utc = TRY(reply::optional_text(reply::member(value, "createdAtUtc"), "createdAtUtc"));
  o.created_by_current_user = TRY(reply::flag(reply::member(value, "createdByCurrentUser"), "createdByCurrentUser"));
  return o;
}

// Writes none as JSON null, so the key is still present in the output.
Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

Result<Records> read_records_reply(std::string_view body) {
  const Json value = TRY(json::parse_object(body));
  Records r;
  r.tenant_id = TRY(reply::text(reply::member(value, "tenantId"), "tenantId"));
  // The list is a pointer into `value`, which must therefore outlive both loops. One bad element
  // fails the whole reply, not just its own entry.
  for (const Json& c : *TRY(reply::list(reply::member(value, "customers"), "customers")))
    r.customers.push_back(TRY(read_customer(c)));
  for (const Json& o : *TRY(reply::list(reply::member(value, "orders"), "orders")))
    r.orders.push_back(TRY(read_order(o)));
  r.customers_has_more = TRY(reply::flag(reply::member(value, "customersHasMore"), "customersHasMore"));
  r.orders_has_more = TRY(reply::flag(reply::member(value, "ordersHasMore"), "ordersHasMore"));
  return r;
}

// With both lists empty, the company comparison alone decides.
bool validate_records(const Records& records, std::string_view tenant_id) {
  if (records.tenant_id != tenant_id) return false;
  for (const auto& c : records.customers)
    if (!is_uuid_shape(c.id)) return false;
  for (const auto& o : records.orders)
    if (!is_uuid_shape(o.id) || !is_uuid_shape(o.customer_id)) return false;
  return true;
}

void mark_new_order(std::vector<OrderRecord>& orders, timefmt::SysTime now) {
  // Points into the vector, which must not grow or be reordered before the flag is set at the end.
  OrderRecord* winner = nullptr;
  timefmt::SysTime winner_at{};
  for (auto& order : orders) {
    // Cleared before any of the skips below, so a flag from an earlier call does not survive.
    order.is_new = false;
    if (!order.created_by_current_user || !order.created_at_utc) continue;
    const auto created = timefmt::parse_rfc3339(*order.created_at_utc);
    if (!created) continue;
    const auto age = now - *created;
    // The age is negative for an order stamped ahead of `now`: 45 s ahead gives -45 s and passes,
    // 61 s ahead is skipped. An age of exactly 600 s still passes.
    if (age < -kNewOrderAhead || age > kNewOrderAge) continue;
    // Strictly later, so with creation times 10:00:05, 10:00:09 and 10:00:09 the second order wins
    // and the third does not replace it.
    if (!winner || *created > winner_at) {
      winner = &order;
      winner_at = *created;
    }
  }
  if (winner) winner->is_new = true;
}

Json records_json(const Records& records) {
  Json customers = Json::array();
  for (const auto& c : records.customers)
    customers.push_back({{"id", c.id}, {"accountCode", c.account_code}, {"displayName", c.display_name}});
  Json orders = Json::array();
  for (const auto& o : records.orders) {
    orders.push_back({{"id", o.id},
                      {"customerId", o.customer_id},
                      {"orderNumber", o.order_number},
                      {"customerName", o.customer_name},
                      {"status", o.status},
                      {"plannedDeliveryDate", optional_json(o.planned_delivery_date)},
                      {"createdAtUtc", optional_json(o.created_at_utc)},
                      {"createdByCurrentUser", o.created_by_current_user},
                      {"isNew", o.is_new}});
  }
  Json out = Json::object();
  out["tenantId"] = records.tenant_id;
  out["customers"] = std::move(customers);
  out["orders"] = std::move(orders);
  out["customersHasMore"] = records.customers_has_more;
  out["ordersHasMore"] = records.orders_has_more;
  return out;
}

std::expected<Records, RecordsFailure> fetch_records(SessionClient& client, std::string_view tenant_id,
                                                     std::optional<std::uint32_t> customer_page,
                                                     std::optional<std::uint32_t> order_page) {
  auto failed = [](std::string_view text, bool forbidden = false) {
    return std::unexpected(RecordsFailure{std::string(text), forbidden});
  };
  http::Request request = new_request(client, http::Method::get, records_url(client));
  if (customer_page) request.query("customerPage", std::to_string(*customer_page));
  if (order_page) request.query("orderPage", std::to_string(*order_page));
  add_tenant_header(request, tenant_id);
  // send_signed adds the access token and turns a 401 into a failure itself, so the switch below
  // does not see that status.
  auto reply = send_signed(client, std::move(request));
  if (!reply) return failed(reply.error().text);
  switch (reply->status) {
    case 200:
      break;
    // The one failure marked forbidden, which makes read_records clear the selection; the others
    // leave it alone.
    case 403:
      return failed(kRecordsForbidden, true);
    case 404:
      return failed(kRecordsNotEnabled);
    default:
      return failed(kRecordsUnavailable);
  }
  // A body that did not arrive whole is refused before parsing, with the same text as one that
  // cannot be read.
  if (!reply->body_complete()) return failed(kRecordsUnreadable);
  auto records = read_records_reply(reply->body.reveal());
  if (!records) return failed(kRecordsUnreadable);
  if (!validate_records(*records, tenant_id)) return failed(kRecordsOfAnotherCompany);
  return std::move(*records);
}

Result<Records> read_records(Auth& auth, const DiagnosticLog& log, std::string_view tenant_id,
                             std::optional<std::uint32_t> customer_page, std::optional<std::uint32_t> order_page,
                             timefmt::SysTime now) {
  // A page number that was not given stays that way, and its key is then left out of the request;
  // 250000 is sent as 100000.
  if (customer_page) customer_page = clamp_records_page(*customer_page);
  if (order_page) order_page = clamp_records_page(*order_page);
  // Held to the end: the access check, a token renewal and the request run under it.
  auto state = auth.lock();
  if (!is_signed_in(*state->client)) return fail(std::string(kSignInFirst));
  // The caller must name the company that is selected now, so a page still showing an earlier
  // company gets an error instead of records.
  if (!state->company || state->company->tenant_id != tenant_id) return fail(std::string(kSelectCompanyFirst));
  const AccessResult access =
      apply_access_result(state->company, check_company_access(*state->client, tenant_id, log), "read_records", log);
  if (!access) return fail(strip_temporary_prefix(access.error()));
  auto records = fetch_records(*state->client, tenant_id, customer_page, order_page);
  if (!records) {
    if (records.error().forbidden) {
      log("GET desktop/records -> 403, company selection cleared");
      // Later calls stop at kSelectCompanyFirst until a company is selected again.
      state->company.reset();
    }
    return fail(std::move(records.error().text));
  }
  // Comes after validation, so the flag is set only on records of the requested company.
  mark_new_order(records->orders, now);
  return std::move(*records);
}

}  // namespace kelpo::account
