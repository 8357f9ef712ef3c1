// The order books written on first run: a demo company with enough customers and orders for
// several pages, in Turkish, with the gaps real records have (orders without a customer code,
// without a delivery date or without a year), a company whose records are not switched on, and
// a small company of the other user.

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "base/time.hpp"
#include "orders.hpp"
#include "records.hpp"

namespace kelpo::devservice {
namespace {

using json::Json;

// The total includes the fixed customer appended after the loop: 59 are generated and the 60th is
// kLegacyCustomer.
constexpr std::size_t kDemoCustomers = 60;
// Generated numbers run from 0130 down to 0001, and the named orders of 2026 go on from 0131, so
// raising this count makes their numbers collide.
constexpr std::size_t kDemoOrders = 130;  // beside the four named orders

// Both books build their customers here, so these share the same five fields, and the orders copy
// id, accountCode and displayName out of them.
Json customer(std::string id, std::string code, std::string name, double balance, const char* currency) {
  return {{"id", std::move(id)},
          {"accountCode", std::move(code)},
          {"displayName", std::move(name)},
          {"balance", balance},
          {"currency", currency}};
}

// A sys_days value is midnight UTC, so day plus 9 hours gives 09:00 UTC whatever the machine's
// time zone.
std::string created_at(std::chrono::sys_days day, int hour) {
  return timefmt::utc_seconds(std::chrono::sys_seconds(day) + std::chrono::hours(hour));
}

int year_of(std::chrono::sys_days day) { return static_cast<int>(std::chrono::year_month_day(day).year()); }

// Customers are built first because each order copies its customer's id and name. Everything
// derives from the loop index, with no clock or random source, so the content stays the same from
// run to run.
Json demo_book() {
  using namespace std::chrono;
  // The loop below uses the literals 20 and 3 for this table and the next two, so a changed length
  // must be changed there too.
  static constexpr std::array<const char*, 20> kFirst = {
      "Anadolu",  "Boğaziçi", "Çınar", "Dicle",   "Ege",  "Fırat", "Gökkuşağı", "Hisar", "Işıklar",  "İnci",
      "Kardelen", "Lale",     "Meriç", "Nilüfer", "Ömür", "Pınar", "Sönmez",    "Şahin", "Türkoğlu", "Üçler"};
  static constexpr std::array<const char*, 3> kTrade = {"Ambalaj", "Matbaacılık", "Yayıncılık"};
  static constexpr std::array<const char*, 3> kForm = {" Ltd. Şti.", " A.Ş.", ""};
  // Cancelled is left out on purpose of the cycle: in this book only the named kCancelledOrder has
  // that status.
  static constexpr std::array<const char*, 7> kStatus = {"Processing", "Confirmed",  "Draft",    "Completed",
                                                         "Completed",  "Processing", "Confirmed"};
  static constexpr std::array<const char*, 4> kProducts = {"Katalog baskısı", "Karton kutu", "Etiket rulosu", "Broşür"};
  static constexpr std::array<const char*, 3> kResponsible = {"Deniz Demir", "Ayşe Yılmaz", "Gökhan Çelik"};

  Json customers = Json::array();
  // Stops one short of kDemoCustomers, at index 58, to leave the last place for the customer added
  // below.
  for (std::size_t i = 0; i + 1 < kDemoCustomers; ++i) {
    // The first two customers need known ids because the named orders refer to them; the others
    // get an id from a text that is unique per index.
    const std::string id = i == 0   ? std::string(kFirstCustomer)
                           : i == 1 ? std::string(kSecondCustomer)
                                    : seed_uuid(fmt::format("demo-customer-{}", i));
    // The first word changes with each customer and the trade after every 20, so no two names
    // repeat within 60. Index 0 gives "Anadolu Ambalaj Ltd. Şti." and index 20 gives "Anadolu
    // Matbaacılık" without a company form. Balances wrap at 50,000: index 37 gives 50,801, which
    // becomes 801.5.
    customers.push_back(customer(id, fmt::format("120.01.{:03}", i + 1),
                                 fmt::format("{} {}{}", kFirst[i % 20], kTrade[i / 20 % 3], kForm[i % 3]),
                                 static_cast<double>((i * 1373) % 50'000) + 0.5, i % 9 == 4 ? "EUR" : "TRY"));
  }
  // The last customer: only found on a late customer page.
  customers.push_back(customer(std::string(kLegacyCustomer), "120.01.060",
                               "İğneada Işıklı Çiçekçilik ve Gönül Şişe Ürünleri", 1250.5, "TRY"));

  Json orders = Json::array();
  const sys_days newest = sys_days(year(2026) / November / 20);
  for (std::size_t i = 0; i < kDemoOrders; ++i) {
    // Orders lie nine days apart, newest first, so 130 of them reach back to 2023-09-16 and cover
    // several years. Index 35 falls on 2026-01-09 and index 36 on 2025-12-31.
    const sys_days day = newest - days(static_cast<int>(i) * 9);
    // Cycles through the 59 generated customers, so order 59 is back at customer 0. The last
    // customer is skipped and gets only the named orders below.
    const Json& c = customers[i % (kDemoCustomers - 1)];
    // The number takes its year from the order's own day while the counter runs on across years:
    // index 35 is SP-2026-0095 and index 36 is SP-2025-0094.
    Json o = {{"id", i == 0 ? std::string(kCurrentOrder) : seed_uuid(fmt::format("demo-order-{}", i))},
              {"customerId", c["id"]},
              {"orderNumber", fmt::format("SP-{}-{:04}", year_of(day), kDemoOrders - i)},
              {"customerName", c["displayName"]},
              {"status", kStatus[i % kStatus.size()]}};
    // The three gaps use different primes so that they fall on different orders and sometimes
    // meet: index 5 lacks only the customer code, index 20 lacks both date and year, and index 71
    // lacks both code and year. The key is left out altogether, not set to null.
    if (i % 11 != 5) o["customerCode"] = c["accountCode"];
    // Delivery is three weeks after the order day, and the first ten characters keep the date
    // without the time: index 0 gives 2026-12-11.
    if (i % 13 != 7) o["plannedDeliveryDate"] = timefmt::utc_seconds(sys_seconds(day + days(21))).substr(0, 10);
    if (i % 17 != 3) o["orderYear"] = year_of(day);
    // Every fifth order names a product. As 5 and 4 share no factor, indexes 2, 7, 12 and 17 still
    // reach all four products.
    if (i % 5 == 2) o["productName"] = kProducts[i % kProducts.size()];
    o["itemSummary"] = fmt::format("{} kalem", 1 + i % 6);
    o["responsible"] = kResponsible[i % kResponsible.size()];
    if (i % 19 == 6) o["previousOrderNumbers"] = Json::array({fmt::format("TK-{:04}", i)});
    // Hours run from 09:00 to 16:00, so the time never moves an order to another day.
    o["createdAtUtc"] = created_at(day, 9 + static_cast<int>(i % 8));
    o["createdBy"] = std::string(i % 4 == 0 ? kOtherUser : kDemoUser);
    orders.push_back(std::move(o));
  }

  // These references point into the customers array, which must not grow or be moved from until
  // the last named order is built.
  const Json& first = customers[0];
  const Json& second = customers[1];
  orders.push_back({{"id", std::string(kCancelledOrder)},
                    {"customerId", first["id"]},
                    {"orderNumber", "SP-2026-0131"},
                    {"customerName", first["displayName"]},
                    {"status", "Cancelled"},
                    {"customerCode", first["accountCode"]},
                    {"plannedDeliveryDate", "2026-12-18"},
                    {"orderYear", 2026},
                    {"itemSummary", "2 kalem"},
                    {"responsible", "Deniz Demir"},
                    {"createdAtUtc", "2026-11-21T10:15:00Z"},
                    {"createdBy", std::string(kDemoUser)}});
  // The one seeded order with a hiddenFrom list, which names the other user of this company.
  orders.push_back({{"id", std::string(kRestrictedOrder)},
                    {"customerId", second["id"]},
                    {"orderNumber", "SP-2026-0132"},
                    {"customerName", second["displayName"]},
                    {"status", "Confirmed"},
                    {"customerCode", second["accountCode"]},
                    {"plannedDeliveryDate", "2026-12-22"},
                    {"orderYear", 2026},
                    {"itemSummary", "1 kalem"},
                    {"responsible", "Gökhan Çelik"},
                    {"hiddenFrom", Json::array({std::string(kOtherUser)})},
                    {"createdAtUtc", "2026-11-22T13:40:00Z"},
                    {"createdBy", std::string(kDemoUser)}});
  const Json& legacy_customer = customers.back();
  // Has no customerCode, plannedDeliveryDate or orderYear at all. Its previous codes hold a pair
  // that differs only by a leading space, an empty text and one with a trailing space, and its
  // number contains a dotted capital İ, which is not ASCII.
  orders.push_back({{"id", std::string(kTurkishOrder)},
                    {"customerId", legacy_customer["id"]},
                    {"orderNumber", "SİP-2026-0133"},
                    {"customerName", legacy_customer["displayName"]},
                    {"status", "Processing"},
                    {"productName", "Düğün davetiyesi, gümüş yaldız"},
                    {"itemSummary", "3 kalem"},
                    {"responsible", "Ayşe Yılmaz"},
                    {"previousCustomerCodes", Json::array({" 120.01.060-ESKİ", "120.01.060-ESKİ", "", "Ç-17 "})},
                    {"createdAtUtc", "2026-11-23T08:05:00Z"},
                    {"createdBy", std::string(kOtherUser)}});
  // Older than every generated order, and without customerCode, itemSummary or responsible. It is
  // also the only seeded order that carries a summary flag, set to false.
  orders.push_back({{"id", std::string(kLegacyOrder)},
                    {"customerId", legacy_customer["id"]},
                    {"orderNumber", "SP-2022-0001"},
                    {"customerName", legacy_customer["displayName"]},
                    {"status", "Processing"},
                    {"plannedDeliveryDate", "2022-02-01"},
                    {"orderYear", 2022},
                    {"previousOrderNumbers", Json::array({"ESK-2021-77", " ESK-2021-77", ""})},
                    {"summary", false},
                    {"createdAtUtc", "2022-01-04T08:00:00Z"},
                    {"createdBy", std::string(kDemoUser)}});

  // The arrays are moved only here, after the last use of the references into customers; the
  // orders hold their own copies of the ids and names.
  return {{"tenantId", std::string(kDemoCompany)},
          {"recordsEnabled", true},
          {"financeUsers", Json::array({std::string(kDemoUser)})},
          {"customers", std::move(customers)},
          {"orders", std::move(orders)}};
}

Json other_book() {
  Json customers = Json::array({
      customer(seed_uuid("other-customer-0"), "320.10.001", "Kuzey Işık Reklamcılık", 820.0, "TRY"),
      customer(seed_uuid("other-customer-1"), "320.10.002", "Güney Çözüm Ofset", 0.0, "TRY"),
  });
  Json orders = Json::array();
  // Numbers and creation days fall as the index rises, so the newest comes first as in the demo
  // book: index 0 is YB-2026-003 of 20 November, index 2 is YB-2026-001 of 18 November. Customers
  // alternate 0, 1, 0.
  for (int i = 0; i < 3; ++i) {
    const Json& c = customers[static_cast<std::size_t>(i % 2)];
    orders.push_back({{"id", seed_uuid(fmt::format("other-order-{}", i))},
                      {"customerId", c["id"]},
                      {"orderNumber", fmt::format("YB-2026-{:03}", 3 - i)},
                      {"customerName", c["displayName"]},
                      {"status", i == 0 ? "Processing" : "Completed"},
                      {"customerCode", c["accountCode"]},
                      {"plannedDeliveryDate", fmt::format("2026-12-{:02}", 10 + i)},
                      {"orderYear", 2026},
                      {"itemSummary", "1 kalem"},
                      {"responsible", "Ayşe Yılmaz"},
                      {"createdAtUtc", fmt::format("2026-11-{:02}T11:00:00Z", 20 - i)},
                      {"createdBy", std::string(kOtherUser)}});
  }
  return {{"tenantId", std::string(kOtherCompany)},
          {"recordsEnabled", true},
          {"financeUsers", Json::array({std::string(kOtherUser)})},
          {"customers", std::move(customers)},
          {"orders", std::move(orders)}};
}

}  // namespace

// Returns an array with one book per company, each marked by its tenantId. The company with the
// ended subscription has no book here.
json::Json seed_order_books() {
  // The second company has not switched its customer and order link on yet.
  Json second = {{"tenantId", std::string(kSecondCompany)},
                 {"recordsEnabled", false},
                 {"financeUsers", Json::array()},
                 {"customers", Json::array()},
                 {"orders", Json::array()}};
  return Json::array({demo_book(), std::move(second), other_book()});
}

}  // namespace kelpo::devservice
