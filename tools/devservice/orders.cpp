/*
 * Answers for customers and orders out of one JSON array of company books, held in memory and
 * written out whole after each added record. load() has to run first, as until then the array is
 * empty and no company is found. Public methods take the mutex and then use company() to get a
 * pointer into the array, which is good only while the lock is held. records() and summary() build
 * fresh JSON from chosen members, so whatever else a stored record holds stays inside. Page sizes
 * are shared by all companies and are not saved.
 */
#include "orders.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "base/fileio.hpp"
#include "base/sha256.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "records.hpp"
#include "util.hpp"

namespace kelpo::devservice {
namespace {

using json::Json;

constexpr std::string_view kWebOrigin = "https://app.kelpo.cloud";
constexpr std::string_view kArchiveOrigin = "https://arsiv.kelpo.cloud";

// A missing member and one that is not a string both read as empty text, so callers compare
// without checking first.
std::string text_of(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing list counts as empty: without "hiddenFrom" an order is hidden from nobody, and without
// "financeUsers" a company shows balances to nobody.
bool listed(const Json& object, std::string_view key, std::string_view value) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return false;
  return std::ranges::any_of(*it, [&](const Json& v) { return v.is_string() && v.get<std::string>() == value; });
}

// A code not known here is passed through unchanged; summary() sends the raw code beside the label
// in any case.
std::string status_label(std::string_view code) {
  if (code == "Draft") return "Taslak";
  if (code == "Confirmed") return "Onaylandı";
  if (code == "Processing") return "Hazırlanıyor";
  if (code == "Completed") return "Tamamlandı";
  if (code == "Cancelled") return "İptal";
  return std::string(code);
}

// A member copied when the record has it; `null_when_absent` writes null instead of leaving
// it out, as the service does for some members.
void copy_member(Json& out, const Json& from, const char* key, bool null_when_absent = false) {
  auto it = from.find(key);
  if (it != from.end())
    out[key] = *it;
  else if (null_when_absent)
    out[key] = nullptr;
}

// The company's orders, newest first (records sorted on their creation time, ties in their
// stored order).
std::vector<const Json*> newest_first(const Json& orders) {
  std::vector<const Json*> out;
  // Pointers into the stored array, not copies, so the array must not change while the result is
  // in use.
  for (const Json& o : orders) out.push_back(&o);
  // Times are compared as text, which gives the right order only while they share one format with
  // the largest unit first. An order without a creation time reads as empty and sorts last.
  std::ranges::stable_sort(
      out, [](const Json* a, const Json* b) { return text_of(*a, "createdAtUtc") > text_of(*b, "createdAtUtc"); });
  return out;
}

}  // namespace

// Takes the first 32 hex digits of the seed's SHA-256 and shapes them like a version 4 UUID, so
// equal seeds give equal ids.
std::string seed_uuid(std::string_view seed) {
  const auto digest = sha256(seed);
  std::string hex = to_hex(digest).substr(0, 32);
  // Digits 12 and 16 open the third and fourth groups, where a UUID carries its version and its
  // variant.
  hex[12] = '4';
  // The variant digit must be 8, 9, a or b. The character code picks one: '7' is 55, 55 % 4 is 3,
  // which gives 'b'.
  hex[16] = "89ab"[static_cast<unsigned char>(hex[16]) % 4];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

Result<void> OrderBook::load() {
  std::lock_guard g(m_mutex);
  auto bytes = fileio::read_file(m_file);
  if (!bytes) {
    m_companies = seed_order_books();
    return save();
  }
  // A file that is there but does not parse is reported and left alone; seeding at this point
  // would overwrite its records.
  auto value = json::parse_strict(*bytes);
  if (!value || !value->is_array()) return fail("orders", m_file.string() + " is not a JSON array");
  m_companies = std::move(*value);
  return {};
}

Result<void> OrderBook::reset() {
  std::lock_guard g(m_mutex);
  m_companies = seed_order_books();
  // The page sizes live outside the file, so the seed alone would not undo an earlier
  // set_paging().
  m_customer_page_size = kDefaultPageSize;
  m_order_page_size = kDefaultPageSize;
  return save();
}

Result<void> OrderBook::save() {
  return fileio::replace_file(m_file, json::dump_pretty(m_companies) + "\n", fileio::Flush::no);
}

// Returns null for an unknown tenant. The pointer goes stale once load() or reset() replaces the
// array.
Json* OrderBook::company(std::string_view tenant) {
  for (Json& c : m_companies)
    if (text_of(c, "tenantId") == tenant) return &c;
  return nullptr;
}

OrderBook::Answer OrderBook::records(std::string_view tenant, std::string_view email, std::uint32_t customer_page,
                                     std::uint32_t order_page) {
  std::lock_guard g(m_mutex);
  const Json* book = company(tenant);
  if (!book || !book->value("recordsEnabled", false))
    return {404, {{"code", "not_enabled"}, {"message", "Customer and order records are not switched on."}}};
  // Widened to 64 bits so that multiplying a very large page number by the page size does not wrap
  // around to an early page.
  const std::uint64_t cp = std::max<std::uint32_t>(customer_page, 1);
  const std::uint64_t op = std::max<std::uint32_t>(order_page, 1);

  const Json& all_customers = (*book)["customers"];
  Json customers = Json::array();
  // Page 2 at size 25 covers 25 to 49; with 30 customers it stops after 29. A page past the end is
  // empty, not an error.
  for (std::uint64_t i = (cp - 1) * m_customer_page_size; i < all_customers.size() && i < cp * m_customer_page_size;
       ++i) {
    const Json& c = all_customers[i];
    customers.push_back({{"id", c["id"]}, {"accountCode", c["accountCode"]}, {"displayName", c["displayName"]}});
  }

  // Sorted before the page is cut, so pages run from newest to oldest across the whole book.
  // Customers keep their stored order.
  const auto sorted = newest_first((*book)["orders"]);
  Json orders = Json::array();
  for (std::uint64_t i = (op - 1) * m_order_page_size; i < sorted.size() && i < op * m_order_page_size; ++i) {
    const Json& o = *sorted[i];
    Json out = Json::object();
    // Reading with [] from a const value needs the member to exist. add_order() insists on
    // customerId and fills in the others, and a seeded order has to carry them too.
    for (const char* key : {"id", "customerId", "orderNumber", "customerName", "status"}) out[key] = o[key];
    copy_member(out, o, "customerCode");
    copy_member(out, o, "plannedDeliveryDate", true);
    copy_member(out, o, "orderYear", true);
    copy_member(out, o, "previousOrderNumbers");
    copy_member(out, o, "previousCustomerCodes");
    out["createdAtUtc"] = o["createdAtUtc"];
    // Tells the caller whether the order is theirs without giving away who else created it.
    out["createdByCurrentUser"] = text_of(o, "createdBy") == email;
    orders.push_back(std::move(out));
  }

  Json body = Json::object();
  body["tenantId"] = std::string(tenant);
  body["customers"] = std::move(customers);
  body["orders"] = std::move(orders);
  // With 60 customers at size 25, page 2 gives 50 < 60 and more follow; page 3 gives 75 < 60 and
  // is the last. Each list is judged by its own page number.
  body["customersHasMore"] = cp * m_customer_page_size < all_customers.size();
  body["ordersHasMore"] = op * m_order_page_size < sorted.size();
  return {200, std::move(body)};
}

OrderBook::Answer OrderBook::summary(std::string_view tenant, std::string_view email, std::string_view order_id) {
  std::lock_guard g(m_mutex);
  // One answer for an unknown company, records switched off, an unknown order and an order without
  // a summary, so the caller cannot tell them apart.
  const Answer not_found{404, {{"code", "not_found"}, {"message", "No summary for this order."}}};
  const Json* book = company(tenant);
  if (!book || !book->value("recordsEnabled", false)) return not_found;
  const Json* order = nullptr;
  for (const Json& o : (*book)["orders"])
    if (text::iequals_ascii(text_of(o, "id"), order_id)) order = &o;
  // An order has a summary unless its record says "summary": false.
  if (!order || !order->value("summary", true)) return not_found;
  if (listed(*order, "hiddenFrom", email))
    return {403, {{"code", "forbidden"}, {"message", "This order is not shared with you."}}};

  // Stays null when the order's customer is not in the list; account code, balance and currency
  // are then null and the summary is still given.
  const Json* customer = nullptr;
  for (const Json& c : (*book)["customers"])
    if (c["id"] == (*order)["customerId"]) customer = &c;

  // Taken from the record and not from `order_id`, which may differ in case, so the answer and its
  // links carry the stored spelling.
  const std::string id = text_of(*order, "id");
  const std::string customer_id = text_of(*order, "customerId");
  // Hides the balance alone. The flag is sent as well, since a null balance can also mean that
  // none is known.
  const bool finance_hidden = !listed(*book, "financeUsers", email);
  Json s = Json::object();
  s["id"] = id;
  s["orderNumber"] = (*order)["orderNumber"];
  s["customerName"] = (*order)["customerName"];
  s["customerAccountCode"] = customer ? (*customer)["accountCode"] : Json(nullptr);
  copy_member(s, *order, "customerCode");
  copy_member(s, *order, "orderYear", true);
  copy_member(s, *order, "itemSummary", true);
  copy_member(s, *order, "productName");
  s["status"] = status_label(text_of(*order, "status"));
  s["statusCode"] = (*order)["status"];
  copy_member(s, *order, "plannedDeliveryDate", true);
  copy_member(s, *order, "responsible");
  // Renames the member in the answer; an order without one gets neither name.
  if (auto it = s.find("responsible"); it != s.end()) {
    s["responsibleUserName"] = *it;
    s.erase("responsible");
  }
  s["customerBalance"] = customer && !finance_hidden ? customer->value("balance", Json(nullptr)) : Json(nullptr);
  s["currencyCode"] = customer ? customer->value("currency", Json(nullptr)) : Json(nullptr);
  s["finansYetkisiYok"] = finance_hidden;
  s["links"] = {{"orderDetail", std::string(kWebOrigin) + "/siparisler/" + id},
                {"statusChange", std::string(kWebOrigin) + "/siparisler/" + id + "/durum"},
                {"newOrder", std::string(kWebOrigin) + "/siparisler/yeni?musteri=" + customer_id},
                {"collection", std::string(kWebOrigin) + "/tahsilat/" + customer_id},
                {"archive", std::string(kArchiveOrigin) + "/siparisler/" + id}};
  copy_member(s, *order, "previousCustomerCodes");
  copy_member(s, *order, "previousOrderNumbers");
  return {200, std::move(s)};
}

// The sizes are set even when the tenant is unknown, in which case both counts are 0.
json::Json OrderBook::set_paging(std::string_view tenant, std::uint32_t customers, std::uint32_t orders) {
  std::lock_guard g(m_mutex);
  m_customer_page_size = customers ? customers : kDefaultPageSize;
  m_order_page_size = orders ? orders : kDefaultPageSize;
  const Json* book = company(tenant);
  return {{"customers", book ? (*book)["customers"].size() : 0}, {"orders", book ? (*book)["orders"].size() : 0}};
}

// The order must name a customer already in the company's list. Members given by the caller are
// kept, and the completed order is returned so that the caller learns the generated ones.
Result<json::Json> OrderBook::add_order(std::string_view tenant, json::Json order) {
  std::lock_guard g(m_mutex);
  Json* book = company(tenant);
  if (!book) return fail("orders", "no such company");
  if (!order.is_object() || !order.contains("customerId")) return fail("orders", "an order needs a customerId");
  const std::string customer_id = text_of(order, "customerId");
  const Json* customer = nullptr;
  for (const Json& c : (*book)["customers"])
    if (text_of(c, "id") == customer_id) customer = &c;
  if (!customer) return fail("orders", "no such customer");
  // The random text is hashed only to get the shape of a UUID; unlike the seed's ids, this one
  // differs on each call.
  if (!order.contains("id")) order["id"] = seed_uuid(random_hex(16));
  // Made before the save and in the text form that newest_first() compares, so a new order
  // normally lands on the first page.
  if (!order.contains("createdAtUtc")) order["createdAtUtc"] = timefmt::utc_seconds(std::chrono::system_clock::now());
  if (!order.contains("createdBy")) order["createdBy"] = std::string(kDemoUser);
  if (!order.contains("status")) order["status"] = "Draft";
  // A copy of the name as it is now; the order does not follow later changes to the customer.
  if (!order.contains("customerName")) order["customerName"] = (*customer)["displayName"];
  if (!order.contains("orderNumber")) order["orderNumber"] = "SP-" + random_hex(3, true);
  if (!order.contains("itemSummary")) order["itemSummary"] = "1 kalem";
  (*book)["orders"].push_back(order);
  TRY(save());
  return order;
}

// A displayName is the one member required. The customer goes to the end of the list, so records()
// shows it on the last page of customers.
Result<json::Json> OrderBook::add_customer(std::string_view tenant, json::Json customer) {
  std::lock_guard g(m_mutex);
  Json* book = company(tenant);
  if (!book) return fail("orders", "no such company");
  if (!customer.is_object() || !customer.contains("displayName"))
    return fail("orders", "a customer needs a displayName");
  Json& customers = (*book)["customers"];
  if (!customer.contains("id")) customer["id"] = seed_uuid(random_hex(16));
  // Numbered by position, so it must be worked out before the customer is appended: with 12 in the
  // list the new one gets "120.09.013".
  if (!customer.contains("accountCode")) customer["accountCode"] = fmt::format("120.09.{:03}", customers.size() + 1);
  if (!customer.contains("balance")) customer["balance"] = 0.0;
  if (!customer.contains("currency")) customer["currency"] = "TRY";
  customers.push_back(customer);
  TRY(save());
  return customer;
}

}  // namespace kelpo::devservice
