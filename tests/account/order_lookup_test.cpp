/*
 * Follows an order from its id to an OrderInfo, first on plain texts and then against the
 * development service. lookup_order_info asks for the order's summary; on a 404 it walks the order
 * pages of the records list and then, for the customer code, the customer pages. recheck_order
 * asks for the summary alone and sorts the outcome into a kind. fetch_order_info and
 * check_active_order do the same for the selected company after an access check. Many tests count
 * requests, so faults and clear_requests() must come before the call they belong to.
 */
#include "account/order_lookup.hpp"

#include <gtest/gtest.h>

#include "account/companies.hpp"
#include "account/records.hpp"
#include "account_harness.hpp"
#include "support/dev_service.hpp"
#include "support/service_client.hpp"

namespace kelpo::account {
namespace {

using json::Json;

constexpr std::string_view kFirstOrder = test::kCurrentOrder;

// Leaves out the members that tell of further pages, so a page read from it counts as the last
// order page.
std::string list_body(const Json& customers, const Json& orders, std::string_view tenant = test::kDemoCompany) {
  return json::dump_compact({{"tenantId", std::string(tenant)}, {"customers", customers}, {"orders", orders}});
}

std::string summary_path(std::string_view id) { return "/desktop/records/orders/" + std::string(id) + "/summary"; }

// The given members replace or add to a complete order, so a test names only what it is about.
Json list_order(Json members = Json::object()) {
  Json o = {{"id", "not-a-uuid"},
            {"customerId", "c"},
            {"orderNumber", "SP-1"},
            {"customerName", "Ege"},
            {"status", "Processing"}};
  for (auto& [k, v] : members.items()) o[k] = v;
  return o;
}

TEST(OrderList, ReadingTheListPage) {
  auto page = read_list_page(
      list_body(Json::array({{{"id", "c"}, {"accountCode", ""}, {"displayName", "x"}}}),
                Json::array({list_order({{"orderYear", nullptr}, {"previousOrderNumbers", Json::array()}})})));
  ASSERT_TRUE(page) << page.error().describe();
  EXPECT_EQ(page->orders[0].id, "not-a-uuid");  // no shape test here
  EXPECT_EQ(page->orders[0].order_year, std::nullopt);
  // An empty list and a missing one are kept apart: [] gives an empty vector, no member gives
  // nullopt.
  EXPECT_EQ(page->orders[0].previous_order_numbers, std::vector<std::string>{});
  EXPECT_EQ(page->orders[0].previous_customer_codes, std::nullopt);
  EXPECT_FALSE(page->orders_has_more);

  // One flaw per text: a year written 2024.0 is refused although it is a whole number, as are a
  // year in quotes, a null inside a list, a numeric code, a customer without accountCode, and text
  // after the page's end.
  const std::string unreadable[] = {
      list_body(Json::array(), Json::array({list_order({{"orderYear", 2024.0}})})),
      list_body(Json::array(), Json::array({list_order({{"orderYear", "2024"}})})),
      list_body(Json::array(), Json::array({list_order({{"previousOrderNumbers", {"a", nullptr}}})})),
      list_body(Json::array(), Json::array({list_order({{"customerCode", 12}})})),
      list_body(Json::array({{{"id", "c"}, {"displayName", "x"}}}), Json::array()),
      list_body(Json::array(), Json::array()) + "\n}",
  };
  for (const auto& body : unreadable) EXPECT_FALSE(read_list_page(body)) << body;
}

TEST(OrderList, OrderInfoFromTheList) {
  EXPECT_EQ(order_status_label("Processing"), "Hazırlanıyor");
  // Labels are found by exact spelling; an unknown status is passed on as it came.
  EXPECT_EQ(order_status_label("processing"), "processing");
  EXPECT_EQ(order_status_label("Cancelled"), "İptal");
  EXPECT_EQ(order_status_label(""), "");

  ListOrder order;
  order.id = "ID";
  order.status = "Completed";
  order.order_year = 1999;
  order.planned_delivery_date = "2026-12-01";
  order.previous_customer_codes = std::vector<std::string>{" A ", "A"};
  // The second argument is the customer's code; one made of blanks counts as none. The year 1999
  // is left out too, and the two previous codes become one entry once trimmed.
  const OrderInfo info = order_info_from_list(order, std::string("  "));
  EXPECT_EQ(info.status, "Tamamlandı");
  EXPECT_EQ(info.customer_code, std::nullopt);
  EXPECT_EQ(info.order_year, std::nullopt);
  EXPECT_EQ(info.previous_customer_codes, std::vector<std::string>{"A"});
  EXPECT_EQ(info.source, "records");
  EXPECT_FALSE(info.cancelled);
  EXPECT_EQ(info.item_summary, std::nullopt);
  EXPECT_EQ(info.links, SummaryLinks{});

  // The decision is taken from the text alone, so these messages serve as codes and must stay
  // distinct from the others.
  for (std::string_view definite : {kOrderCancelled, kSummaryForbidden, kAccessRefused, kOrderNotFound})
    EXPECT_TRUE(is_definite_order_text(definite));
  for (std::string_view other :
       {kUnreachable, kSessionRenewed, kSummaryUnreadable, std::string_view("Bu sipariş iptal edilmiş")})
    EXPECT_FALSE(is_definite_order_text(other));
}

class AgainstTheOrderService : public ::testing::Test {
 protected:
  test::DevServiceProcess& service = test::fresh_dev_service();
  test::SignedInClient demo = test::signed_in_client(service);
  TenantClient client = demo.tenant(test::kDemoCompany);
  std::vector<std::string> lines;
  DiagnosticLog log = [this](std::string_view line) { lines.emplace_back(line); };

  void SetUp() override {
    service.clear_faults();
    service.reset_records();
    // Signing in happened while the members were made; clearing here keeps its requests out of the
    // counts.
    service.clear_requests();
  }
  // The fixture only refers to the service, so faults and records left behind could outlast the
  // test.
  void TearDown() override {
    service.clear_faults();
    service.reset_records();
  }

  // The records requests seen, as "customerPage/orderPage".
  std::vector<std::string> list_requests() {
    std::vector<std::string> out;
    for (const auto& r : service.requests()) {
      if (r["path"] != "/desktop/records") continue;
      std::string pages;
      // Joins the query values in the order they were sent, so the text depends on the customer
      // page coming first.
      for (const auto& pair : r["query"]) pages += (pages.empty() ? "" : "/") + pair[1].get<std::string>();
      out.push_back(pages);
    }
    return out;
  }
};

TEST_F(AgainstTheOrderService, AListPage) {
  auto page = fetch_list_page(client, 3, 1);
  ASSERT_TRUE(page) << page.error().describe();
  EXPECT_EQ(page->customers.back().id, test::kLegacyCustomer);
  EXPECT_FALSE(page->customers_has_more);
  // Page 0 goes to the service as it is; it is not raised to 1 on the way.
  ASSERT_TRUE(fetch_list_page(client, 0, 0));
  EXPECT_EQ(list_requests(), (std::vector<std::string>{"3/1", "0/0"}));

  struct Case {
    const char* name;
    Json fault;
    std::string_view tenant;
    std::string_view text;
  };
  // Company ids are compared letter by letter: a page for the same id in capitals is refused as
  // another company's. Order ids, in contrast, match in either case.
  std::string upper(test::kDemoCompany);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  const Case cases[] = {
      {"403", nullptr, test::kOtherCompany, kOrderListUnavailable},
      {"404", nullptr, test::kSecondCompany, kOrderListUnavailable},
      {"503", {{"status", 503}}, test::kDemoCompany, kOrderListUnavailable},
      {"401", {{"status", 401}}, test::kDemoCompany, kSessionRenewed},
      {"unreachable", {{"drop", true}}, test::kDemoCompany, kUnreachable},
      {"unreadable", {{"body", list_body(Json::array(), Json::array()) + ","}}, test::kDemoCompany, kRecordsUnreadable},
      {"company in other letter case",
       {{"body", list_body(Json::array(), Json::array(), upper)}},
       test::kDemoCompany,
       kRecordsOfAnotherCompany},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.is_null()) {
      Json fault = c.fault;
      fault["path"] = "/desktop/records";
      service.fault(fault);
    }
    service.clear_requests();
    // A dropped reply on a connection of its own (resending on a kept one is the HTTP client's test).
    test::SignedInClient own = c.fault.contains("drop") ? test::signed_in_client(service) : demo;
    auto got = fetch_list_page(own.tenant(c.tenant), 1, 1);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, c.text);
    // A failed page is asked for once and not tried again.
    EXPECT_EQ(service.count("GET", "/desktop/records"), 1u);
  }
}

TEST_F(AgainstTheOrderService, TheSummaryAnswersFirst) {
  auto info = lookup_order_info(client, kFirstOrder, log);
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->source, "summary");
  EXPECT_TRUE(list_requests().empty());

  // A summary that is refused ends the lookup: the list is not searched.
  test::SignedInClient ayse = test::signed_in_client(service, test::kOtherUser);
  auto refused = lookup_order_info(ayse.tenant(test::kDemoCompany), test::kRestrictedOrder, log);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, kSummaryForbidden);
  EXPECT_TRUE(list_requests().empty());

  auto cancelled = lookup_order_info(client, test::kCancelledOrder, log);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text, kOrderCancelled);

  // The first id ends in g, which is no hex digit; the second has the right length, 36, but its
  // first dash one place late. Both are turned away before a request is made.
  for (const char* bad : {"9b0e2c6d-54a1-4f3b-8d27-6e1f0a9c3b7g", "9b0e2c6d5-4a1-4f3b-8d27-6e1f0a9c3b75", ""}) {
    service.clear_requests();
    auto invalid = lookup_order_info(client, bad, log);
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().text, kInvalidJobId);
    EXPECT_TRUE(service.requests().empty());
  }
}

TEST_F(AgainstTheOrderService, AnOrderWithoutSummaryIsFoundOnItsLatePage) {
  // The legacy order is the oldest (the last of six order pages); its customer is on the
  // third customer page. The id is asked in capitals and given back as the list has it.
  std::string upper(test::kLegacyOrder);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  auto info = lookup_order_info(client, upper, log);
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->id, test::kLegacyOrder);
  EXPECT_EQ(info->source, "records");
  EXPECT_EQ(info->order_number, "SP-2022-0001");
  EXPECT_EQ(info->customer_code, test::kLegacyCustomerCode);
  EXPECT_EQ(info->order_year, 2022);
  EXPECT_EQ(info->status, "Hazırlanıyor");
  EXPECT_EQ(info->previous_order_numbers, std::vector<std::string>{"ESK-2021-77"});
  EXPECT_EQ(lines, (std::vector<std::string>{"GET summary -> 404"}));
  // The first reply carries customer page 1 along with order page 1, so the customer search starts
  // at page 2, with the order page back at 1.
  EXPECT_EQ(list_requests(), (std::vector<std::string>{"1/1", "1/2", "1/3", "1/4", "1/5", "1/6", "2/1", "3/1"}));
}

TEST_F(AgainstTheOrderService, TheListSearchStopsAtItsLimits) {
  // Seven orders a page put the legacy order on page 20, the last page searched; one customer a
  // page puts its customer beyond page 50. One summary and 69 list requests, and no code.
  const Json counts = service.set_records_paging(test::kDemoCompany, 1, 7);
  const int orders = counts["orders"];
  // Rounds up: 134 to 140 orders at seven a page make 20 pages, and the oldest order is on the
  // last. A changed seed is caught here and not in the long comparison below.
  ASSERT_EQ((orders - 1) / 7 + 1, 20) << "the seed changed: " << orders << " orders";
  ASSERT_GT(counts["customers"].get<int>(), 50);

  auto info = lookup_order_info(client, test::kLegacyOrder, log);
  ASSERT_TRUE(info) << info.error().text;
  // Running out of customer pages is no failure; the order is given back without a code.
  EXPECT_EQ(info->customer_code, std::nullopt);
  std::vector<std::string> expected;
  // 20 order pages, then customer pages 2 to 50, which is 49 more, make the 69.
  for (int p = 1; p <= 20; ++p) expected.push_back("1/" + std::to_string(p));
  for (int c = 2; c <= 50; ++c) expected.push_back(std::to_string(c) + "/1");
  EXPECT_EQ(list_requests(), expected);
  EXPECT_EQ(service.count("GET", summary_path(test::kLegacyOrder)), 1u);

  // Seven newer orders push it to page 21, which is never asked for.
  for (int i = 0; i < 7; ++i)
    service.add_order(test::kDemoCompany, {{"customerId", std::string(test::kLegacyCustomer)}});
  service.clear_requests();
  auto missing = lookup_order_info(client, test::kLegacyOrder, log);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, kOrderNotFound);
  // The first 20 entries are the order pages. Without an order there is no customer to look for,
  // so that search does not start.
  EXPECT_EQ(list_requests(), std::vector<std::string>(expected.begin(), expected.begin() + 20));
}

TEST_F(AgainstTheOrderService, ListSearchFailures) {
  // A cancelled order found in the list is refused too.
  service.fault({{"path", summary_path(test::kCancelledOrder)}, {"status", 404}});
  // This order does have a summary, so the 404 hides it to bring the lookup to the list.
  auto cancelled = lookup_order_info(client, test::kCancelledOrder, log);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text, kOrderCancelled);

  // A failing list page fails the whole lookup with its text.
  service.fault({{"path", "/desktop/records"}, {"status", 500}});
  auto failed = lookup_order_info(client, test::kLegacyOrder, log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, kOrderListUnavailable);

  // The customer search fails the same way: the order is found on page 1 of a one-page list,
  // its customer is not on the first customer page, and customer page 2 breaks.
  const Json order = list_order({{"id", std::string(test::kLegacyOrder)}, {"customerId", "later"}});
  // Faults for one path are used in the order they were set: the first list request gets this
  // body, the second is dropped.
  service.fault({{"path", "/desktop/records"}, {"body", list_body(Json::array(), Json::array({order}))}});
  service.fault({{"path", "/desktop/records"}, {"drop", true}});
  auto broken = lookup_order_info(client, test::kLegacyOrder, log);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text, kUnreachable);

  // A blank code on the order, its customer on the first page with an empty account code: no
  // code, and no customer page is asked for.
  const Json blank_code =
      list_order({{"id", std::string(test::kLegacyOrder)}, {"customerId", "C1"}, {"customerCode", " "}});
  service.fault({{"path", "/desktop/records"},
                 {"body", list_body(Json::array({{{"id", "c1"}, {"accountCode", ""}}}), Json::array({blank_code}))}});
  service.clear_requests();
  auto no_code = lookup_order_info(client, test::kLegacyOrder, log);
  ASSERT_TRUE(no_code) << no_code.error().text;
  EXPECT_EQ(no_code->customer_code, std::nullopt);
  // C1 and c1 count as the same customer. Were letter case to matter, the customer would not be
  // found on page 1 and another request would follow.
  EXPECT_EQ(list_requests().size(), 1u);
}

TEST_F(AgainstTheOrderService, ReCheckingTheActiveOrder) {
  using Kind = ActiveOrderCheck::Kind;
  test::SignedInClient ayse = test::signed_in_client(service, test::kOtherUser);
  struct Case {
    const char* name;
    std::string id;
    Json fault;
    bool as_other_user;
    Kind kind;
    std::string_view text;
  };
  // A 404 is undecided and not definite because the legacy order does exist, just without a
  // summary. A refusal or a cancellation is about the order itself and carries its text; a dropped
  // connection, a 401 or an unreadable reply says nothing about it and counts as offline.
  const Case cases[] = {
      {"the order is there", std::string(kFirstOrder), nullptr, false, Kind::current, ""},
      {"no summary", std::string(test::kLegacyOrder), nullptr, false, Kind::undecided, ""},
      {"500", std::string(kFirstOrder), {{"status", 500}}, false, Kind::undecided, ""},
      {"unreachable", std::string(kFirstOrder), {{"drop", true}}, false, Kind::offline, ""},
      {"401", std::string(kFirstOrder), {{"status", 401}}, false, Kind::offline, ""},
      {"unreadable", std::string(kFirstOrder), {{"body", "[]"}}, false, Kind::offline, ""},
      {"cancelled", std::string(test::kCancelledOrder), nullptr, false, Kind::definite, kOrderCancelled},
      {"refused", std::string(test::kRestrictedOrder), nullptr, true, Kind::definite, kSummaryForbidden},
      {"not a UUID", "e3a91c5f-8b2d-4a7e-96f0", nullptr, false, Kind::undecided, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.is_null()) {
      Json fault = c.fault;
      fault["path"] = summary_path(c.id);
      service.fault(fault);
    }
    service.clear_requests();
    // A dropped reply on a connection of its own (resending on a kept one is the HTTP client's test).
    test::SignedInClient own =
        c.fault.contains("drop") ? test::signed_in_client(service) : (c.as_other_user ? ayse : demo);
    auto got = recheck_order(own.tenant(test::kDemoCompany), c.id, log);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.text, c.text);
    if (c.kind == Kind::current) {
      EXPECT_EQ(got.info.id, c.id);
    }
    EXPECT_TRUE(list_requests().empty());  // never the list
  }
}

// The lookup and the re-check with the account state: the company's client comes first.
class OrderOfTheSelectedCompany : public test::AccountHarness {
 protected:
  void select_demo() { select(test::kDemoCompany, "Kelpo Demo Matbaa"); }
  std::string access_path() const { return "/desktop/access/" + std::string(test::kDemoCompany); }
};

TEST_F(OrderOfTheSelectedCompany, FetchOrderInfo) {
  // Ids that are no UUIDs are refused before anything, signed in or not.
  const std::pair<std::string, std::string> bad_ids[] = {
      {std::string(test::kDemoCompany), "e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a5g"},
      {std::string(test::kDemoCompany), "e3a91c5f8-b2d-4a7e-96f0-1d4c7b3e8a52"},
      {std::string(test::kDemoCompany), "../records"},
      {"5d0c8a52-3f6e-4b8e-9a71-2c4f6b1d9e3", std::string(kFirstOrder)},
  };
  // Both ids are checked, the company's and the order's: in the last pair the company id is one
  // digit short and the order id is good.
  for (const auto& [tenant, job] : bad_ids) {
    auto got = fetch_order_info(auth, env.log, tenant, job);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, kInvalidJobId) << tenant << " " << job;
  }
  EXPECT_TRUE(service.requests().empty());

  // The next calls supply one missing step at a time, which shows the order of the checks: shape
  // of the ids, sign-in, selected company, access.
  auto signed_out = fetch_order_info(auth, env.log, test::kDemoCompany, kFirstOrder);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().text, kSignInFirst);
  sign_in();
  auto unselected = fetch_order_info(auth, env.log, test::kDemoCompany, kFirstOrder);
  ASSERT_FALSE(unselected);
  EXPECT_EQ(unselected.error().text, kSelectCompanyFirst);

  select_demo();
  std::string upper(test::kLegacyOrder);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  auto legacy = fetch_order_info(auth, env.log, test::kDemoCompany, upper);
  ASSERT_TRUE(legacy) << legacy.error().text;
  EXPECT_EQ(legacy->id, test::kLegacyOrder);
  EXPECT_EQ(legacy->source, "records");
  EXPECT_EQ(legacy->customer_code, test::kLegacyCustomerCode);
  // The list pages asked for after the 404 leave no line in the log.
  EXPECT_EQ(log(), (std::vector<std::string>{"GET desktop/access -> 200", "GET summary -> 404"}));

  auto cancelled = fetch_order_info(auth, env.log, test::kDemoCompany, test::kCancelledOrder);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().text, kOrderCancelled);

  // Membership is taken away after calls that got through, so the refusal shows that access is
  // asked again and not remembered.
  service.set_membership(test::kDemoUser, test::kDemoCompany, "none");
  service.clear_requests();
  auto refused = fetch_order_info(auth, env.log, test::kDemoCompany, kFirstOrder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, kAccessRefused);
  // Access comes first, so no order request goes out once it is refused.
  EXPECT_EQ(sent("GET", summary_path(kFirstOrder)), 0u);
}

TEST_F(OrderOfTheSelectedCompany, CheckActiveOrderSortsTheAccountFailures) {
  using Kind = ActiveOrderCheck::Kind;
  // Signed out, or with no company selected, nothing is learned about the order, so the answer is
  // undecided and not a refusal.
  EXPECT_EQ(check_active_order(auth, env.log, test::kDemoCompany, kFirstOrder).kind, Kind::undecided);
  sign_in();
  EXPECT_EQ(check_active_order(auth, env.log, test::kDemoCompany, kFirstOrder).kind, Kind::undecided);
  select_demo();

  auto current = check_active_order(auth, env.log, test::kDemoCompany, kFirstOrder);
  EXPECT_EQ(current.kind, Kind::current);
  EXPECT_EQ(current.info.id, kFirstOrder);
  EXPECT_EQ(check_active_order(auth, env.log, test::kDemoCompany, test::kCancelledOrder).text, kOrderCancelled);

  // A job id that is no UUID never reaches a path.
  service.clear_requests();
  // Unlike fetch_order_info, which turns a bad id away before any request, this call checks access
  // first and then finds the id unusable.
  EXPECT_EQ(check_active_order(auth, env.log, test::kDemoCompany, "../../objects").kind, Kind::undecided);
  EXPECT_EQ(service.requests().size(), 1u);  // the access check only

  service.fault({{"path", access_path()}, {"status", 500}});
  // A 500 from the access check is offline, while a 500 from the summary is undecided.
  EXPECT_EQ(check_active_order(auth, env.log, test::kDemoCompany, kFirstOrder).kind, Kind::offline);

  // Has to stay last: the refusal also drops the selected company, as the final check shows, and a
  // later call would find none selected.
  service.set_membership(test::kDemoUser, test::kDemoCompany, "none");
  auto refused = check_active_order(auth, env.log, test::kDemoCompany, kFirstOrder);
  EXPECT_EQ(refused.kind, Kind::definite);
  EXPECT_EQ(refused.text, kAccessRefused);
  EXPECT_FALSE(company().has_value());
}

}  // namespace
}  // namespace kelpo::account
