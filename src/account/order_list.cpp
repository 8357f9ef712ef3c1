/*
 * Fetches one page of the records endpoint and turns its JSON into a ListPage. fetch_list_page
 * sends the signed request and tests the reply in a fixed order: transport, status, completeness,
 * content, company. read_list_page hands each array element to a record reader, and the first
 * value that cannot be read ends the whole page, so a caller never gets a page with records
 * silently left out. Nothing is kept between calls; which pages to ask for, and when to stop, is
 * up to the caller.
 */
#include "account/order_list.hpp"

#include "account/endpoints.hpp"
#include "account/records.hpp"
#include "account/reply_fields.hpp"

namespace kelpo::account {
namespace {

using json::Json;

Result<ListCustomer> read_customer(const Json& value) {
  if (!value.is_object()) return fail(std::string(kRecordsUnreadable), "a customer is not an object");
  ListCustomer c;
  c.id = TRY(reply::text(reply::member(value, "id"), "customer id"));
  c.account_code = TRY(reply::text(reply::member(value, "accountCode"), "accountCode"));
  return c;
}

Result<ListOrder> read_order(const Json& value) {
  if (!value.is_object()) return fail(std::string(kRecordsUnreadable), "an order is not an object");
  ListOrder o;
  o.id = TRY(reply::text(reply::member(value, "id"), "order id"));
  o.customer_id = TRY(reply::text(reply::member(value, "customerId"), "customerId"));
  o.order_number = TRY(reply::text(reply::member(value, "orderNumber"), "orderNumber"));
  o.customer_name = TRY(reply::text(reply::member(value, "customerName"), "customerName"));
  o.status = TRY(reply::text(reply::member(value, "status"), "status"));
  // From here on a value may be absent, and that is kept as an empty optional; the values above
  // must be there or the order is refused.
  o.customer_code = TRY(reply::optional_text(reply::member(value, "customerCode"), "customerCode"));
  o.planned_delivery_date =
      TRY(reply::optional_text(reply::member(value, "plannedDeliveryDate"), "plannedDeliveryDate"));
  o.order_year = TRY(reply::optional_int32(reply::member(value, "orderYear"), "orderYear"));
  o.previous_order_numbers =
      TRY(reply::optional_text_list(reply::member(value, "previousOrderNumbers"), "previousOrderNumbers"));
  o.previous_customer_codes =
      TRY(reply::optional_text_list(reply::member(value, "previousCustomerCodes"), "previousCustomerCodes"));
  return o;
}

}  // namespace

Result<ListPage> read_list_page(std::string_view body) {
  const Json value = TRY(json::parse_object(body));
  ListPage page;
  page.tenant_id = TRY(reply::text(reply::member(value, "tenantId"), "tenantId"));
  for (const Json& c : *TRY(reply::list(reply::member(value, "customers"), "customers")))
    page.customers.push_back(TRY(read_customer(c)));
  for (const Json& o : *TRY(reply::list(reply::member(value, "orders"), "orders")))
    page.orders.push_back(TRY(read_order(o)));
  page.customers_has_more = TRY(reply::flag(reply::member(value, "customersHasMore"), "customersHasMore"));
  page.orders_has_more = TRY(reply::flag(reply::member(value, "ordersHasMore"), "ordersHasMore"));
  return page;
}

Result<ListPage> fetch_list_page(const TenantClient& client, std::uint32_t customer_page, std::uint32_t order_page) {
  SessionClient& session = *client.client;
  http::Request request = new_request(session, http::Method::get, records_url(session));
  // The endpoint gives a customer page and an order page together, so both numbers go out even
  // when the caller wants only one of the lists.
  request.query("customerPage", std::to_string(customer_page)).query("orderPage", std::to_string(order_page));
  add_tenant_header(request, client.tenant_id);
  auto reply = send_signed(session, std::move(request));
  if (!reply) return fail(reply.error().text);
  // Any status but 200 gives the same user text, 403 and 404 included; the number survives only in
  // the detail.
  if (reply->status != 200) return fail(std::string(kOrderListUnavailable), "status " + std::to_string(reply->status));
  // Tested before parsing, so that a body that was cut off is reported with the transfer's own
  // detail and not as a JSON error.
  if (!reply->body_complete()) return fail(std::string(kRecordsUnreadable), reply->detail);
  auto page = read_list_page(reply->body.reveal());
  // The reader's text is replaced by the one meant for the user; its detail, which tells what
  // could not be read, is kept.
  if (!page) return fail(std::string(kRecordsUnreadable), page.error().detail);
  // The company is known only once the body is read, so this comes last. It keeps another
  // company's records from reaching the caller.
  if (page->tenant_id != client.tenant_id) return fail(std::string(kRecordsOfAnotherCompany));
  return std::move(*page);
}

}  // namespace kelpo::account
