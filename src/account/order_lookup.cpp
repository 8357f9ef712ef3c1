/*
 * Answers two questions about one order: the OrderInfo for a job about to open, and whether the
 * active job's order may still be worked on. Both ask for the summary first; only the lookup goes
 * on to the list pages, and only when the summary is unavailable. The outer functions get a
 * company client and pass it to the inner ones, which do the asking. Failure texts also carry
 * meaning here: they are compared with a fixed set to tell a final refusal from a passing failure.
 */
#include "account/order_lookup.hpp"

#include <optional>

#include "account/companies.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

namespace kelpo::account {
namespace {

// Compared as whole texts, so a failure must be built from these very constants. One with other
// wording would make recheck_order answer offline and check_active_order undecided instead of
// definite.
constexpr std::string_view kDefiniteTexts[] = {kOrderCancelled, kSummaryForbidden, kAccessRefused, kOrderNotFound};

// The customer's account code when the customer is in the list (blank or not).
std::optional<std::string> account_code_of(const std::vector<ListCustomer>& customers, std::string_view customer_id) {
  // Ids are compared without regard to ASCII case. A customer found with a blank code still
  // returns a value, which tells the callers to stop searching.
  for (const auto& c : customers)
    if (text::iequals_ascii(c.id, customer_id)) return c.account_code;
  return std::nullopt;
}

// Pages through customer pages 2 to 50 for the customer's account code. A failed page fails the
// lookup; a customer on none of them has no code.
Result<std::optional<std::string>> search_customer_pages(const TenantClient& client, std::string_view customer_id) {
  // Starts at 2 because search_order_list has kept page 1. The order page stays at 1 and its
  // orders are ignored.
  for (std::uint32_t page = 2; page <= kLastCustomerPage; ++page) {
    const ListPage list = TRY(fetch_list_page(client, page, 1));
    if (auto code = account_code_of(list.customers, customer_id)) return code;
    if (!list.customers_has_more) break;
  }
  return std::nullopt;
}

// Finds the order first and its customer's code second. At worst this costs 20 order pages and 49
// customer pages, 69 requests one after another; a failed page ends the search.
Result<OrderInfo> search_order_list(const TenantClient& client, std::string_view job_id) {
  std::vector<ListCustomer> first_customers;
  std::optional<ListOrder> found;
  for (std::uint32_t page = 1; page <= kLastOrderPage && !found; ++page) {
    ListPage list = TRY(fetch_list_page(client, 1, page));
    // Each request asks for customer page 1 again, so only the first copy is kept.
    if (page == 1) first_customers = std::move(list.customers);
    for (auto& order : list.orders) {
      if (text::iequals_ascii(order.id, job_id)) {
        // The element is moved from, so the loop must end here; the outer loop then stops because
        // found is set.
        found = std::move(order);
        break;
      }
    }
    if (!found && !list.orders_has_more) break;
  }
  if (!found) return fail(std::string(kOrderNotFound));

  std::optional<std::string> code;
  // The order's own code wins unless blank, then the customer on page 1, then the later pages. A
  // customer on page 1 with a blank code ends the search: the code is blank, and
  // order_info_from_list leaves it out.
  if (found->customer_code && !text::is_blank(*found->customer_code)) {
    code = found->customer_code;
  } else if (auto on_first = account_code_of(first_customers, found->customer_id)) {
    code = std::move(on_first);
  } else {
    code = TRY(search_customer_pages(client, found->customer_id));
  }
  OrderInfo info = order_info_from_list(*found, code);
  if (info.cancelled) return fail(std::string(kOrderCancelled));
  return info;
}

}  // namespace

std::string order_status_label(std::string_view code) {
  struct Label {
    std::string_view code;
    std::string_view label;
  };
  static constexpr Label kLabels[] = {
      {"Draft", "Taslak"},         {"Confirmed", "Onaylandı"}, {"Processing", "Hazırlanıyor"},
      {"Completed", "Tamamlandı"}, {"Cancelled", "İptal"},
  };
  for (const auto& l : kLabels)
    if (l.code == code) return std::string(l.label);
  return std::string(code);
}

bool is_definite_order_text(std::string_view text) {
  return std::ranges::find(kDefiniteTexts, text) != std::end(kDefiniteTexts);
}

OrderInfo order_info_from_list(const ListOrder& order, const std::optional<std::string>& customer_code) {
  OrderInfo info;
  info.id = order.id;
  info.order_number = order.order_number;
  info.customer_name = order.customer_name;
  if (customer_code && !text::is_blank(*customer_code)) info.customer_code = customer_code;
  // Both bounds count as valid: 2000 and 2999 are kept, 1999 and 3000 leave the year empty.
  // order_info_from_summary uses the same range.
  if (order.order_year && *order.order_year >= 2000 && *order.order_year <= 2999) info.order_year = order.order_year;
  info.status = order_status_label(order.status);
  info.planned_delivery_date = order.planned_delivery_date;
  // Tested on the service's code, since info.status already holds the Turkish label.
  info.cancelled = order.status == "Cancelled";
  info.previous_customer_codes = clean_text_list(order.previous_customer_codes);
  info.previous_order_numbers = clean_text_list(order.previous_order_numbers);
  info.source = order_source::records;
  return info;
}

Result<OrderInfo> lookup_order_info(const TenantClient& client, std::string_view job_id,
                                    const DiagnosticLog& diagnostic) {
  if (!is_uuid_shape(job_id)) return fail(std::string(kInvalidJobId));
  SummaryOutcome summary = fetch_order_summary(client, job_id, diagnostic);
  // Only unavailable falls through to the list. A summary refused with 403 is failed and ends
  // here, so the list is not used to get round the refusal; a 404 or 500 is unavailable and is
  // searched for.
  switch (summary.kind) {
    case SummaryOutcome::Kind::failed:
      return fail(std::move(summary.text));
    case SummaryOutcome::Kind::found:
      if (summary.info.cancelled) return fail(std::string(kOrderCancelled));
      return std::move(summary.info);
    case SummaryOutcome::Kind::unavailable:
      break;
  }
  return search_order_list(client, job_id);
}

ActiveOrderCheck recheck_order(const TenantClient& client, std::string_view job_id, const DiagnosticLog& diagnostic) {
  // An id that is no UUID never came from the service; nothing can be asked about it, and
  // nothing about the service's reachability is learnt.
  if (!is_uuid_shape(job_id)) return ActiveOrderCheck::undecided();
  SummaryOutcome summary = fetch_order_summary(client, job_id, diagnostic);
  switch (summary.kind) {
    case SummaryOutcome::Kind::unavailable:
      return ActiveOrderCheck::undecided();
    case SummaryOutcome::Kind::failed:
      if (is_definite_order_text(summary.text)) return ActiveOrderCheck::definite(summary.text);
      // Covers more than a missing connection: a summary that was unreadable or belonged to
      // another order also ends here, as its text is not in the definite set.
      return ActiveOrderCheck::offline();
    case SummaryOutcome::Kind::found:
      break;
  }
  if (summary.info.cancelled) return ActiveOrderCheck::definite(kOrderCancelled);
  return ActiveOrderCheck::current(std::move(summary.info));
}

Result<OrderInfo> fetch_order_info(Auth& auth, const DiagnosticLog& log, std::string_view tenant_id,
                                   std::string_view job_id) {
  if (!is_uuid_shape(tenant_id) || !is_uuid_shape(job_id)) return fail(std::string(kInvalidJobId));
  auto session = company_client(auth, tenant_id, log);
  if (!session) return fail(std::move(session.error().text));
  return lookup_order_info(TenantClient{std::move(session->client), std::string(tenant_id)}, job_id, log);
}

ActiveOrderCheck check_active_order(Auth& auth, const DiagnosticLog& log, std::string_view tenant_id,
                                    std::string_view job_id) {
  auto session = company_client(auth, tenant_id, log);
  // The flag is tested before the text: a failure not marked definite is offline whatever it says.
  // A definite one counts against the order only when its text is in the set; otherwise nothing
  // was learnt about the order.
  if (!session) {
    if (!session.error().definite) return ActiveOrderCheck::offline();
    if (is_definite_order_text(session.error().text)) return ActiveOrderCheck::definite(session.error().text);
    return ActiveOrderCheck::undecided();
  }
  return recheck_order(TenantClient{std::move(session->client), std::string(tenant_id)}, job_id, log);
}

}  // namespace kelpo::account
