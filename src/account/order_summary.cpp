/*
 * Fetches an order's summary, reads it and turns it into an OrderInfo, which can also be written
 * out as JSON. fetch_order_summary sorts the reply into found, failed or unavailable, and callers
 * rely on the difference: unavailable lets the lookup try the order list, failed does not. The
 * work is in two steps: read_summary checks only types and keeps values as sent, then
 * order_info_from_summary applies the rules on blanks, ranges, fallbacks and links. Fields lets
 * the same reading code take a record as an object or as an array of values.
 */
#include "account/order_summary.hpp"

#include <cmath>

#include "account/endpoints.hpp"
#include "account/product_link.hpp"
#include "account/reply_fields.hpp"
#include "base/text.hpp"

namespace kelpo::account {
namespace {

using json::Json;

// The members of a record in their order; an array form gives them by position.
class Fields {
 public:
  // An object passes with any members, leaving missing ones to the reading of each value; an array
  // must have exactly `count` values. Only a reference to the JSON is kept, so it must outlive
  // this object.
  Fields(const Json& value, std::size_t count) : m_value(value), m_array(value.is_array()) {
    m_ok = value.is_object() || (m_array && value.size() == count);
  }
  bool ok() const { return m_ok; }
  // Call only after ok() has returned true, with an index below the count: an array of another
  // length would be read past its end. Index and key must name the same member, or the two forms
  // would give different records.
  const Json* get(std::size_t index, std::string_view key) const {
    return m_array ? &m_value[index] : reply::member(m_value, key);
  }

 private:
  const Json& m_value;
  bool m_array;
  bool m_ok;
};

// Missing and null links both give no value, which is not a failure. The form is chosen anew here,
// so an array record may hold its links as an object, and the other way round.
Result<std::optional<SummaryLinks>> read_links(const Json* value) {
  if (!value || value->is_null()) return std::nullopt;
  Fields f(*value, 5);
  if (!f.ok()) return fail(std::string(kSummaryUnreadable), "links is neither an object nor 5 values");
  SummaryLinks links;
  links.order_detail = TRY(reply::optional_text(f.get(0, "orderDetail"), "orderDetail"));
  links.status_change = TRY(reply::optional_text(f.get(1, "statusChange"), "statusChange"));
  links.new_order = TRY(reply::optional_text(f.get(2, "newOrder"), "newOrder"));
  links.collection = TRY(reply::optional_text(f.get(3, "collection"), "collection"));
  links.archive = TRY(reply::optional_text(f.get(4, "archive"), "archive"));
  return links;
}

// An absent text becomes null, so the member is still written.
Json optional_json(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json text_list_json(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

}  // namespace

Result<Summary> read_summary(std::string_view body) {
  // Not parse_object as for the list page, because the record may be an array at the top.
  const Json value = TRY(json::parse_strict(body));
  // The indexes below run from 0 to 17. A new member needs this count raised and the next free
  // index; an array with the old length is then refused, while the object form does not depend on
  // the count.
  Fields f(value, 18);
  if (!f.ok()) return fail(std::string(kSummaryUnreadable), "neither an object nor 18 values");
  Summary s;
  s.id = TRY(reply::text(f.get(0, "id"), "id"));
  s.order_number = TRY(reply::text(f.get(1, "orderNumber"), "orderNumber"));
  s.customer_name = TRY(reply::text(f.get(2, "customerName"), "customerName"));
  s.customer_account_code = TRY(reply::optional_text(f.get(3, "customerAccountCode"), "customerAccountCode"));
  s.customer_code = TRY(reply::optional_text(f.get(4, "customerCode"), "customerCode"));
  s.order_year = TRY(reply::optional_int32(f.get(5, "orderYear"), "orderYear"));
  s.item_summary = TRY(reply::optional_text(f.get(6, "itemSummary"), "itemSummary"));
  s.product_name = TRY(reply::optional_text(f.get(7, "productName"), "productName"));
  s.status = TRY(reply::optional_text(f.get(8, "status"), "status"));
  s.status_code = TRY(reply::optional_text(f.get(9, "statusCode"), "statusCode"));
  s.planned_delivery_date = TRY(reply::optional_text(f.get(10, "plannedDeliveryDate"), "plannedDeliveryDate"));
  s.responsible_user_name = TRY(reply::optional_text(f.get(11, "responsibleUserName"), "responsibleUserName"));
  s.customer_balance = TRY(reply::optional_number(f.get(12, "customerBalance"), "customerBalance"));
  s.currency_code = TRY(reply::optional_text(f.get(13, "currencyCode"), "currencyCode"));
  s.finans_yetkisi_yok = TRY(reply::flag(f.get(14, "finansYetkisiYok"), "finansYetkisiYok"));
  s.links = TRY(read_links(f.get(15, "links")));
  s.previous_customer_codes =
      TRY(reply::optional_text_list(f.get(16, "previousCustomerCodes"), "previousCustomerCodes"));
  s.previous_order_numbers = TRY(reply::optional_text_list(f.get(17, "previousOrderNumbers"), "previousOrderNumbers"));
  return s;
}

// Keeps the first of equal texts and the order they came in: " A1 ", "", "A1", "B2" gives "A1",
// "B2". Equality is exact after trimming, so "a1" stays beside "A1". An absent list and an empty
// one give the same result.
std::vector<std::string> clean_text_list(const std::optional<std::vector<std::string>>& texts) {
  std::vector<std::string> out;
  if (!texts) return out;
  for (const auto& t : *texts) {
    const std::string_view trimmed = text::trim_unicode_space(t);
    if (trimmed.empty() || std::ranges::find(out, trimmed) != out.end()) continue;
    out.emplace_back(trimmed);
  }
  return out;
}

// Takes the summary by value so that its texts can be moved out; a member must not be read again
// after its move.
OrderInfo order_info_from_summary(Summary s) {
  OrderInfo info;
  info.id = std::move(s.id);
  info.order_number = std::move(s.order_number);
  info.customer_name = std::move(s.customer_name);
  // A customer code that is sent, even blank, decides; the account code stands in only when the
  // customer code is absent.
  auto code = s.customer_code ? std::move(s.customer_code) : std::move(s.customer_account_code);
  // With a blank customer code and a filled account code the result has no code at all, because
  // the choice was made above.
  if (code && !text::is_blank(*code)) info.customer_code = std::move(code);
  if (s.order_year && *s.order_year >= 2000 && *s.order_year <= 2999) info.order_year = s.order_year;
  // The product name wins unless it is absent or blank; the item summary is then taken as it is,
  // even if blank.
  info.item_summary =
      s.product_name && !text::is_blank(*s.product_name) ? std::move(s.product_name) : std::move(s.item_summary);
  // Must come before status is moved out just below. Either sign is enough, and an absent value
  // equals neither text, so a summary with neither counts as not cancelled.
  info.cancelled = s.status_code == "Cancelled" || s.status == "İptal";
  info.status = std::move(s.status);
  info.planned_delivery_date = std::move(s.planned_delivery_date);
  info.responsible = std::move(s.responsible_user_name);
  info.finance_hidden = s.finans_yetkisi_yok;
  // The balance is dropped when the flag is set, so an OrderInfo with finance_hidden never carries
  // one from here; the currency is still passed on.
  if (!s.finans_yetkisi_yok) info.customer_balance = s.customer_balance;
  info.currency = std::move(s.currency_code);
  if (s.links) {
    // What is_product_link returns is stored, never the link as it was sent. Each link is judged
    // by itself.
    info.links.order_detail = is_product_link(s.links->order_detail);
    info.links.status_change = is_product_link(s.links->status_change);
    info.links.new_order = is_product_link(s.links->new_order);
    info.links.collection = is_product_link(s.links->collection);
    info.links.archive = is_product_link(s.links->archive);
  }
  info.previous_customer_codes = clean_text_list(s.previous_customer_codes);
  info.previous_order_numbers = clean_text_list(s.previous_order_numbers);
  info.source = order_source::summary;
  return info;
}

// Every member is written each time, absent ones as null. This is not the form read_summary takes:
// responsible and currency, for example, are named responsibleUserName and currencyCode there.
Json order_info_json(const OrderInfo& info) {
  Json links = Json::object();
  links["orderDetail"] = optional_json(info.links.order_detail);
  links["statusChange"] = optional_json(info.links.status_change);
  links["newOrder"] = optional_json(info.links.new_order);
  links["collection"] = optional_json(info.links.collection);
  links["archive"] = optional_json(info.links.archive);

  Json out = Json::object();
  out["id"] = info.id;
  out["orderNumber"] = info.order_number;
  out["customerName"] = info.customer_name;
  out["customerCode"] = optional_json(info.customer_code);
  out["orderYear"] = info.order_year ? Json(*info.order_year) : Json(nullptr);
  out["itemSummary"] = optional_json(info.item_summary);
  out["status"] = optional_json(info.status);
  out["plannedDeliveryDate"] = optional_json(info.planned_delivery_date);
  out["responsible"] = optional_json(info.responsible);
  // JSON has no way to write infinity or NaN, so such a balance is written as null.
  out["customerBalance"] =
      info.customer_balance && std::isfinite(*info.customer_balance) ? Json(*info.customer_balance) : Json(nullptr);
  out["currency"] = optional_json(info.currency);
  out["financeHidden"] = info.finance_hidden;
  out["cancelled"] = info.cancelled;
  out["links"] = std::move(links);
  out["previousCustomerCodes"] = text_list_json(info.previous_customer_codes);
  out["previousOrderNumbers"] = text_list_json(info.previous_order_numbers);
  out["source"] = info.source;
  return out;
}

SummaryOutcome fetch_order_summary(const TenantClient& client, std::string_view order_id,
                                   const DiagnosticLog& diagnostic) {
  SessionClient& session = *client.client;
  auto url = order_summary_url(session, order_id);
  // No URL could be made from the id, so nothing is sent.
  if (!url) return SummaryOutcome::failed(kInvalidJobId);
  http::Request request = new_request(session, http::Method::get, *url);
  add_tenant_header(request, client.tenant_id);
  auto reply = send_signed(session, std::move(request));
  if (!reply) return SummaryOutcome::failed(reply.error().text);
  // Logged before the status is judged, so refusals and server errors show up too. The log may be
  // empty, and it gets the status but not the order's id.
  if (diagnostic) diagnostic("GET summary -> " + std::to_string(reply->status));
  if (reply->status == 403) return SummaryOutcome::failed(kSummaryForbidden);
  // A 403 is an answer about access and ends the lookup; every other status but 200 only means
  // that there is no summary to be had.
  if (reply->status != 200) return SummaryOutcome::unavailable();
  // From here on the service did answer with 200, so a bad body is failed and not unavailable, and
  // the list is not tried in its place.
  if (!reply->body_complete()) return SummaryOutcome::failed(kSummaryUnreadable);
  auto summary = read_summary(reply->body.reveal());
  if (!summary) return SummaryOutcome::failed(kSummaryUnreadable);
  // The reply must be about the order asked for; ASCII case does not matter. This has to be tested
  // while the summary still holds its id, which the conversion below moves away.
  if (text::ascii_lower(summary->id) != text::ascii_lower(order_id))
    return SummaryOutcome::failed(kSummaryOfAnotherOrder);
  return SummaryOutcome::found(order_info_from_summary(std::move(*summary)));
}

}  // namespace kelpo::account
