/*
 * Tests the reading of a company's customers and orders, at three levels. read_records_reply,
 * validate_records and mark_new_order are tried on values built here; fetch_records is run against
 * a dev service with faults placed on its path; read_records is run as the full command, which
 * checks sign-in, selected company and access before it asks for records. Reading, validating and
 * flagging are separate steps, so a body can be well formed and still be refused for its company
 * or ids. The service's state outlives a single request, so the tests reset or clear it before
 * they count anything.
 */
#include "account/records.hpp"

#include <gtest/gtest.h>

#include "account/companies.hpp"
#include "account_harness.hpp"
#include "support/dev_service.hpp"
#include "support/service_client.hpp"

namespace kelpo::account {
namespace {

using namespace std::chrono_literals;
using json::Json;

constexpr std::string_view kCustomerA = "0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90";
constexpr std::string_view kOrderA = "e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52";

// Leaves out customersHasMore and ordersHasMore, which then read as false. The default company
// matches the one the tests ask for, so a body is refused for its company only when a case passes
// another.
std::string records_body(const Json& customers, const Json& orders, std::string_view tenant = test::kDemoCompany) {
  return json::dump_compact({{"tenantId", std::string(tenant)}, {"customers", customers}, {"orders", orders}});
}

// Has the five members without which an order cannot be read; the dates and createdByCurrentUser
// are optional and left out.
Json order(std::string_view id = kOrderA) {
  return {{"id", std::string(id)},
          {"customerId", std::string(kCustomerA)},
          {"orderNumber", "SP-1"},
          {"customerName", "Ege Ambalaj"},
          {"status", "Draft"}};
}

// Unknown members are passed over, so a service that adds some stays readable. Missing optional
// ones get a value: customersHasMore and createdByCurrentUser come out as false.
TEST(RecordsReply, ReadsTheRecordsAndWritesThemBackForThePage) {
  const std::string body = R"({"tenantId":"t","customers":[{"id":"c","accountCode":"","displayName":"Işık","x":1}],
    "orders":[{"id":"o","customerId":"c","orderNumber":"SP-1","customerName":"Işık","status":"Draft",
               "plannedDeliveryDate":null,"createdAtUtc":"2026-01-01T00:00:00Z","isNew":true,"extra":[1]}],
    "ordersHasMore":true})";
  auto records = read_records_reply(body);
  ASSERT_TRUE(records) << records.error().describe();
  EXPECT_FALSE(records->customers_has_more);
  EXPECT_TRUE(records->orders_has_more);
  EXPECT_FALSE(records->orders[0].is_new);  // never taken from the service
  // What goes to the page is built from the fields that were read, not copied from the body: x and
  // extra are gone, the missing flags are written out, and isNew is false although the body said
  // true.
  EXPECT_EQ(json::dump_compact(records_json(*records)),
            R"({"tenantId":"t","customers":[{"id":"c","accountCode":"","displayName":"Işık"}],)"
            R"("orders":[{"id":"o","customerId":"c","orderNumber":"SP-1","customerName":"Işık","status":"Draft",)"
            R"("plannedDeliveryDate":null,"createdAtUtc":"2026-01-01T00:00:00Z","createdByCurrentUser":false,)"
            R"("isNew":false}],"customersHasMore":false,"ordersHasMore":true})");
}

// One wrong member anywhere refuses the whole reply. Optional does not mean loose: ordersHasMore
// may be missing but not null, createdByCurrentUser may not be the text "true", and a date may not
// be a number.
TEST(RecordsReply, UnreadableAnswers) {
  // Changes a single member of an otherwise readable order, so a refusal can only come from that
  // member.
  auto with_order = [](const char* key, Json value) {
    Json o = order();
    o[key] = std::move(value);
    return records_body(Json::array(), Json::array({o}));
  };
  // Removes the member altogether, which is a different case from setting it to null.
  auto without = [](const char* key) {
    Json o = order();
    o.erase(key);
    return records_body(Json::array(), Json::array({o}));
  };
  // The bodies with a repeated member are raw text, since a Json object cannot hold one key twice.
  // A repeat is refused at the top level and inside an order alike.
  const std::string cases[] = {
      "",
      "{",
      "[]",
      records_body(Json::array(), Json::array()) + " x",
      R"({"tenantId":"t","tenantId":"t","customers":[],"orders":[]})",
      R"({"tenantId":"t","customers":[],"orders":[{"id":"o","id":"o","customerId":"c","orderNumber":"1",)"
      R"("customerName":"n","status":"s"}]})",
      R"({"tenantId":"t","orders":[]})",
      R"({"tenantId":null,"customers":[],"orders":[]})",
      R"({"tenantId":"t","customers":[],"orders":[],"ordersHasMore":null})",
      R"({"tenantId":"t","customers":[],"orders":[],"customersHasMore":"true"})",
      R"({"tenantId":"t","customers":[{"id":"c","accountCode":"1"}],"orders":[]})",
      R"({"tenantId":"t","customers":[null],"orders":[]})",
      with_order("orderNumber", 41),
      with_order("status", nullptr),
      with_order("createdByCurrentUser", "true"),
      with_order("plannedDeliveryDate", 20260101),
      without("customerName"),
  };
  for (const auto& body : cases) EXPECT_FALSE(read_records_reply(body)) << body;
}

// The company must match letter for letter, so the upper-case spelling of the right company is
// refused. Record ids only have to be well-formed UUIDs, and upper case is fine there.
TEST(RecordsReply, TheCompanyAndEveryIdAreChecked) {
  Records records;
  records.tenant_id = std::string(test::kDemoCompany);
  // Account code and display name are empty on purpose: validation looks at the ids and lets these
  // pass.
  records.customers.push_back({std::string(kCustomerA), "", ""});
  OrderRecord o;
  o.id = kOrderA;
  o.customer_id = kCustomerA;
  records.orders.push_back(o);
  EXPECT_TRUE(validate_records(records, test::kDemoCompany));
  EXPECT_FALSE(validate_records(records, test::kOtherCompany));
  std::string upper(test::kDemoCompany);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  EXPECT_FALSE(validate_records(records, upper));

  // In order: no hyphens, braces around it, a g that is no hex digit, a hyphen one place too far
  // right with the length still 36, and nothing at all. The fourth one shows that counting
  // characters and hyphens would not be enough.
  const std::string bad_ids[] = {"0b5e8f3a2c714d9ea6b43f8c1e7d2a90", "{0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90}",
                                 "0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a9g", "0b5e8f3a-2c714-d9e-a6b4-3f8c1e7d2a90", ""};
  for (const auto& bad : bad_ids) {
    // 0 is the customer's id, 1 the order's id, 2 the customer id held by the order.
    for (int field = 0; field < 3; ++field) {
      // A new copy for each round, so exactly one id is bad at a time.
      Records copy = records;
      (field == 0 ? copy.customers[0].id : field == 1 ? copy.orders[0].id : copy.orders[0].customer_id) = bad;
      EXPECT_FALSE(validate_records(copy, test::kDemoCompany)) << bad << " in field " << field;
    }
  }
  Records upper_ids = records;
  std::ranges::transform(upper_ids.orders[0].id, upper_ids.orders[0].id.begin(), ::toupper);
  EXPECT_TRUE(validate_records(upper_ids, test::kDemoCompany));
}

// At most one order is flagged: the latest one that the user made within the window. The window
// runs from 600 seconds before now to 60 seconds after it, both ends included, so a service clock
// slightly ahead does no harm. An order whose time is missing or has no time of day is passed
// over.
TEST(NewOrder, TheUsersLatestRecentOrderIsFlagged) {
  // A fixed instant, so cases on the very edge, such as 600.001 seconds ago, do not depend on how
  // fast the test runs.
  const auto now = *timefmt::parse_rfc3339("2026-03-01T10:00:00Z");
  struct Case {
    const char* name;
    std::vector<std::pair<std::optional<std::string>, bool>> orders;  // created, by the user
    // Index of the order that must be flagged, or nothing when none may be.
    std::optional<std::size_t> flagged;
  };
  // Times are compared as instants, not as text. 12:59:00+03:00 is 09:59:00Z and so beats
  // 09:58:00Z. When two orders name the same instant, the earlier one in the list wins.
  const Case cases[] = {
      {"5 and 2 minutes ago", {{"2026-03-01T09:55:00Z", true}, {"2026-03-01T09:58:00Z", true}}, 1},
      {"exactly 600 s ago", {{"2026-03-01T09:50:00Z", true}}, 0},
      {"600.001 s ago", {{"2026-03-01T09:49:59.999Z", true}}, std::nullopt},
      {"60 s ahead", {{"2026-03-01T10:01:00Z", true}}, 0},
      {"61 s ahead", {{"2026-03-01T10:01:01Z", true}}, std::nullopt},
      {"another user's", {{"2026-03-01T09:59:00Z", false}}, std::nullopt},
      {"an offset", {{"2026-03-01T12:59:00+03:00", true}, {"2026-03-01T09:58:00Z", true}}, 0},
      {"a blank for the T", {{"2026-03-01 09:59:00Z", true}}, 0},
      {"a date alone", {{"2026-03-01", true}}, std::nullopt},
      {"no time", {{std::nullopt, true}}, std::nullopt},
      {"equal instants: the first", {{"2026-03-01T09:59:00Z", true}, {"2026-03-01T12:59:00+03:00", true}}, 0},
  };
  for (const auto& c : cases) {
    std::vector<OrderRecord> orders;
    for (const auto& [created, mine] : c.orders) {
      OrderRecord o;
      o.created_at_utc = created;
      o.created_by_current_user = mine;
      o.is_new = true;  // cleared on every order first
      orders.push_back(o);
    }
    mark_new_order(orders, now);
    // An empty optional equals no index, so in the cases without a flagged order this demands
    // false for every one of them.
    for (std::size_t i = 0; i < orders.size(); ++i) EXPECT_EQ(orders[i].is_new, c.flagged == i) << c.name << " #" << i;
  }
}

// The records request against the dev service.
class RecordsRequest : public ::testing::Test {
 protected:
  // Comes before demo because members are initialised in this order and the sign-in needs the
  // service.
  test::DevServiceProcess& service = test::fresh_dev_service();
  test::SignedInClient demo = test::signed_in_client(service);

  // The sign-in of demo is over by now, so the tests count from an empty request log.
  void SetUp() override {
    service.clear_faults();
    service.reset_records();
    service.clear_requests();
  }
  void TearDown() override { service.clear_faults(); }

  // Calls the request layer directly: the selected company and the access check of read_records
  // play no part here, and page numbers are not clamped.
  std::expected<Records, RecordsFailure> fetch(std::string_view tenant = test::kDemoCompany,
                                               std::optional<std::uint32_t> customer_page = std::nullopt,
                                               std::optional<std::uint32_t> order_page = std::nullopt) {
    return fetch_records(*demo.client, tenant, customer_page, order_page);
  }
  std::string failure_of(std::expected<Records, RecordsFailure> got) {
    return got ? std::string("success") : got.error().text;
  }
  // Picks out the records requests alone, in the order they were sent, and gives each query as a
  // list of name and value pairs so that the order of the parameters can be checked too.
  Json queries() {
    Json out = Json::array();
    for (const auto& r : service.requests())
      if (r["path"] == "/desktop/records") out.push_back(r["query"]);
    return out;
  }
};

TEST_F(RecordsRequest, ReadsTheSeededPagesInTurkish) {
  auto first = fetch();
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_EQ(first->tenant_id, test::kDemoCompany);
  EXPECT_EQ(first->customers.size(), 25u);
  EXPECT_TRUE(first->customers_has_more);
  EXPECT_TRUE(first->orders_has_more);
  EXPECT_EQ(first->customers[1].display_name, "Boğaziçi Ambalaj A.Ş.");

  // Customer page 3 and order page 6 are the last ones of the seeded records, so both flags turn
  // false in the same reply.
  auto last = fetch(test::kDemoCompany, 3, 6);
  ASSERT_TRUE(last) << last.error().text;
  EXPECT_FALSE(last->customers_has_more);
  EXPECT_FALSE(last->orders_has_more);
  EXPECT_EQ(last->customers.back().display_name, "İğneada Işıklı Çiçekçilik ve Gönül Şişe Ürünleri");
  EXPECT_EQ(last->orders.back().id, test::kLegacyOrder);

  // The page numbers travel as given: none, one, both in their order.
  EXPECT_EQ(queries(), Json::parse(R"([[], [["customerPage","3"],["orderPage","6"]]])"));
}

TEST_F(RecordsRequest, AnOrderJustMadeByTheUserComesBackFlagged) {
  // Taken from the real clock because the flagging below compares with the real time as well; all
  // three orders lie well inside the ten minutes.
  const auto now = std::chrono::system_clock::now();
  for (auto age : {5min, 2min}) {
    service.add_order(test::kDemoCompany, {{"customerId", std::string(test::kLegacyCustomer)},
                                           {"createdAtUtc", timefmt::rfc3339_millis(now - age)}});
  }
  // The newest order of all, but made by someone else. It would take the flag if the author were
  // not looked at.
  service.add_order(test::kDemoCompany, {{"customerId", std::string(test::kLegacyCustomer)},
                                         {"createdAtUtc", timefmt::rfc3339_millis(now - 1min)},
                                         {"createdBy", std::string(test::kOtherUser)}});
  auto records = fetch();
  ASSERT_TRUE(records) << records.error().text;
  // fetch_records hands the orders over unflagged; marking them is the caller's step, which
  // read_records does by itself.
  mark_new_order(records->orders, std::chrono::system_clock::now());
  ASSERT_GE(records->orders.size(), 3u);
  // Newest first: the other user's, then the user's 2- and 5-minute-old orders.
  EXPECT_FALSE(records->orders[0].created_by_current_user);
  EXPECT_FALSE(records->orders[0].is_new);
  EXPECT_TRUE(records->orders[1].is_new);
  // The five-minute-old order is also the user's and inside the window, yet it stays unflagged
  // because a later one exists.
  EXPECT_EQ(std::ranges::count_if(records->orders, [](const auto& o) { return o.is_new; }), 1);
}

// Each way a fetch can fail has its own text, and the forbidden flag is set for 403 alone. The
// command relies on that difference: a 403 costs the user the selected company, a 404 does not. A
// redirect is not followed but treated like a 500.
TEST_F(RecordsRequest, EveryFailure) {
  struct Case {
    const char* name;
    // The two cases without a fault get their answer from the company asked for: one the user does
    // not belong to, one without records.
    Json fault;  // null: none
    std::string_view tenant;
    std::string_view text;
    bool forbidden = false;
  };
  // A complete, valid body followed by one more bracket: the reader must look past the end of the
  // object.
  const std::string broken_reply = records_body(Json::array(), Json::array()) + "]";
  // Written as text because a Json object would keep only one of the two account codes.
  const std::string twice_reply = R"({"tenantId":")" + std::string(test::kDemoCompany) +
                                  R"(","customers":[{"id":"0b5e8f3a-2c71-4d9e-a6b4-3f8c1e7d2a90","accountCode":"1",)"
                                  R"("accountCode":"2","displayName":"x"}],"orders":[]})";
  const Case cases[] = {
      {"unreachable", {{"drop", true}}, test::kDemoCompany, kUnreachable},
      {"401", {{"status", 401}}, test::kDemoCompany, kSessionRenewed},
      {"403: not a member", nullptr, test::kOtherCompany, kRecordsForbidden, true},
      {"404: records not switched on", nullptr, test::kSecondCompany, kRecordsNotEnabled},
      {"500", {{"status", 500}}, test::kDemoCompany, kRecordsUnavailable},
      {"302", {{"status", 302}, {"location", "https://example.test/"}}, test::kDemoCompany, kRecordsUnavailable},
      {"an empty body", {{"body", ""}}, test::kDemoCompany, kRecordsUnreadable},
      {"text after the object", {{"body", broken_reply}}, test::kDemoCompany, kRecordsUnreadable},
      {"a member given twice", {{"body", twice_reply}}, test::kDemoCompany, kRecordsUnreadable},
      {"a body that breaks off", {{"truncate", true}}, test::kDemoCompany, kRecordsUnreadable},
      {"another company's records",
       {{"body", records_body(Json::array(), Json::array(), test::kOtherCompany)}},
       test::kDemoCompany,
       kRecordsOfAnotherCompany},
      {"an id without hyphens",
       {{"body",
         records_body(
             Json::array({{{"id", "0b5e8f3a2c714d9ea6b43f8c1e7d2a90"}, {"accountCode", "1"}, {"displayName", "x"}}}),
             Json::array())}},
       test::kDemoCompany,
       kRecordsOfAnotherCompany},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.is_null()) {
      Json fault = c.fault;
      // Copied and completed here, as all the cases share one path.
      fault["path"] = "/desktop/records";
      service.fault(fault);
    }
    service.clear_requests();
    // A dropped reply is tried on a connection of its own: whether the HTTP client resends on a
    // kept connection that dies is that client's own test.
    test::SignedInClient own = c.fault.contains("drop") ? test::signed_in_client(service) : demo;
    auto got = fetch_records(*own.client, c.tenant, std::nullopt, std::nullopt);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, c.text);
    EXPECT_EQ(got.error().forbidden, c.forbidden);
    EXPECT_EQ(service.count("GET", "/desktop/records"), 1u);  // never sent twice
  }
}

TEST_F(RecordsRequest, NothingIsSentWithoutAToken) {
  // The token has to go from both places, the store and the client's own state, or the request
  // could still be signed.
  demo.store->set(std::nullopt);
  {
    // The inner braces release the lock before fetch uses the same client.
    auto lock = demo.client->lock();
    lock.state().access.reset();
  }
  auto got = fetch();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, "Kayıtlı oturum bulunamadı. Giriş yapın.");
  EXPECT_EQ(service.count("GET", "/desktop/records"), 0u);

  // A company id with a line feed cannot become a header: nothing is sent either.
  test::SignedInClient other = test::signed_in_client(service);
  auto bad = fetch_records(*other.client, "5d0c8a52\n", std::nullopt, std::nullopt);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text, kUnreachable);
  // Counts the records path rather than all requests, since the second client had to sign in
  // first.
  EXPECT_EQ(service.count("GET", "/desktop/records"), 0u);
}

// The same default page is read without trouble in the seeded-pages test; here the client is built
// with a limit of 4096. The failure is reported as an unreadable reply, not as an unreachable
// service.
TEST_F(RecordsRequest, AReplyAboveTheMemoryCapIsUnreadable) {
  test::SignedInClient small = test::signed_in_client(service, test::kDemoUser, runtime::real_clock(), 4096);
  auto got = fetch_records(*small.client, test::kDemoCompany, std::nullopt, std::nullopt);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text, kRecordsUnreadable);
}

// The command: the sign-in, the company and its access come first, and the selection is cleared
// when the service refuses the company.
class ReadRecords : public test::AccountHarness {
 protected:
  // Id and name together, so comparing it with company() shows that the selection is wholly
  // untouched.
  const Company demo_company{std::string(test::kDemoCompany), "Kelpo Demo Matbaa"};

  // Empties the request log and the log lines before the call, so whatever a test checks
  // afterwards belongs to the latest read alone. Faults are left in place, because tests set them
  // just before calling this.
  Result<Records> read(std::string_view tenant = test::kDemoCompany,
                       std::optional<std::uint32_t> customer_page = std::nullopt,
                       std::optional<std::uint32_t> order_page = std::nullopt) {
    service.clear_requests();
    clear_log();
    return read_records(auth, env.log, tenant, customer_page, order_page, std::chrono::system_clock::now());
  }
  std::string access_path() const { return "/desktop/access/" + std::string(test::kDemoCompany); }
};

TEST_F(ReadRecords, PagesAreClampedAndTheUsersNewOrderIsFlagged) {
  sign_in();
  select(test::kDemoCompany, "Kelpo Demo Matbaa");
  const Json added = service.add_order(
      test::kDemoCompany, {{"customerId", std::string(test::kLegacyCustomer)},
                           {"createdAtUtc", timefmt::rfc3339_millis(std::chrono::system_clock::now() - 1min)}});

  auto first = read();
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_FALSE(first->orders.empty());
  // Made one minute ago, so it is the newest order and heads the first page.
  EXPECT_EQ(first->orders[0].id, added["id"]);
  EXPECT_TRUE(first->orders[0].is_new);
  EXPECT_EQ(sent("GET", access_path()), 1u);  // access confirmed on every call
  // The records request adds no line of its own when it succeeds; the one line comes from the
  // access check.
  EXPECT_EQ(log(), std::vector<std::string>{"GET desktop/access -> 200"});

  // Page numbers are forced into 1 to 100000: 0 becomes 1, and both 100001 and 4294967295 become
  // 100000. A page that is not given is left out of the query, not sent as 1.
  const struct {
    std::optional<std::uint32_t> customer_page, order_page;
    const char* query;
  } cases[] = {
      {std::nullopt, std::nullopt, ""},
      {0, std::nullopt, "customerPage=1"},
      {std::nullopt, 100'001, "orderPage=100000"},
      {4'294'967'295u, 2, "customerPage=100000&orderPage=2"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(read(test::kDemoCompany, c.customer_page, c.order_page));
    const Json requests = service.requests();
    // First the access check, then the records, hence index 1 below.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"], "/desktop/records");
    // The raw query also fixes the order, customerPage before orderPage.
    EXPECT_EQ(requests[1]["rawQuery"], c.query);
  }
}

// Walks through the checks in the order the command makes them: sign-in, selected company, access,
// records. The steps build on each other, because the sign-in and the selection carry over from
// one read to the next.
TEST_F(ReadRecords, FailuresBeforeAndAroundTheRequest) {
  auto signed_out = read();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error().text, kSignInFirst);
  EXPECT_TRUE(service.requests().empty());

  sign_in();
  auto unselected = read();
  ASSERT_FALSE(unselected);
  EXPECT_EQ(unselected.error().text, kSelectCompanyFirst);
  select(test::kDemoCompany, "Kelpo Demo Matbaa");
  std::string upper(test::kDemoCompany);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  // The company is compared with its letter case, so the upper-case spelling counts as not
  // selected.
  auto other_case = read(upper);
  ASSERT_FALSE(other_case);
  EXPECT_EQ(other_case.error().text, kSelectCompanyFirst);
  // The log is emptied by each read, so this speaks for the upper-case call; it was stopped before
  // even the access check.
  EXPECT_TRUE(service.requests().empty());

  // A temporary access failure keeps the selection; the records are not asked for.
  service.fault({{"path", access_path()}, {"status", 503}});
  auto temporary = read();
  ASSERT_FALSE(temporary);
  EXPECT_EQ(temporary.error().text, kAccessUnverified);
  // A 503 says nothing about the user's rights, so the user need not choose the company again.
  EXPECT_EQ(company(), demo_company);
  EXPECT_EQ(sent("GET", "/desktop/records"), 0u);
  EXPECT_EQ(log().back(), "read_records: access check temporary, selection kept");

  // 404: the records are not switched on; the selection stays.
  service.fault({{"path", "/desktop/records"}, {"status", 404}});
  auto not_enabled = read();
  ASSERT_FALSE(not_enabled);
  // Getting this text shows that the access check passed and the records request itself was
  // answered with 404.
  EXPECT_EQ(not_enabled.error().text, kRecordsNotEnabled);
  EXPECT_EQ(company(), demo_company);

  // 403 from the records: the line first, the selection cleared, and the next call stops at the
  // company test without sending anything.
  service.fault({{"path", "/desktop/records"}, {"status", 403}});
  auto forbidden = read();
  ASSERT_FALSE(forbidden);
  EXPECT_EQ(forbidden.error().text, kRecordsForbidden);
  EXPECT_EQ(log(), (std::vector<std::string>{"GET desktop/access -> 200",
                                             "GET desktop/records -> 403, company selection cleared"}));
  EXPECT_FALSE(company().has_value());
  auto after = read();
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().text, kSelectCompanyFirst);
  EXPECT_TRUE(service.requests().empty());

  // A refused access clears the selection too.
  select(test::kDemoCompany, "Kelpo Demo Matbaa");
  // The company was selected again just above because the 403 had cleared it; without that the
  // read would stop at kSelectCompanyFirst and never reach the access check. With the membership
  // gone the check is refused for good, unlike the 503 earlier, and so the selection is cleared.
  service.set_membership(test::kDemoUser, test::kDemoCompany, "none");
  auto refused = read();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, kAccessRefused);
  EXPECT_FALSE(company().has_value());
  EXPECT_EQ(log().back(), "read_records: access check refused, company selection cleared");
  EXPECT_EQ(sent("GET", "/desktop/records"), 0u);
}

}  // namespace
}  // namespace kelpo::account
