/*
 * Tests how an order summary gets from a service reply into an OrderInfo: which links survive, how
 * members are chosen and cleaned, which bodies are refused and how a request ends. The mapping
 * tests lay a few members over a small valid summary and send it as text through read_summary and
 * then order_info_from_summary, so reading and mapping are exercised together. The request tests
 * call fetch_order_summary against a dev service process. Its faults, records and request log live
 * outside the fixture, so SetUp resets them before each test and TearDown clears the faults again.
 */
#include "account/order_summary.hpp"

#include <gtest/gtest.h>

#include "account/product_link.hpp"
#include "support/dev_service.hpp"
#include "support/service_client.hpp"

namespace kelpo::account {
namespace {

using json::Json;

// Serves both as the id inside the built summaries and as the id asked for in EveryOutcome, so a
// summary() left unchanged would match its request.
constexpr std::string_view kOrder = "e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52";

// Starts from three members that are enough for a readable summary. A given member is added or
// replaces the default of the same name. A null is stored as an explicit null and does not remove
// the member, so {"orderNumber", nullptr} tests a null order number, not a missing one.
Json summary(Json members = Json::object()) {
  Json s = {{"id", std::string(kOrder)}, {"orderNumber", "SP-1"}, {"customerName", "Ege Ambalaj"}};
  for (auto& [k, v] : members.items()) s[k] = v;
  return s;
}

// Throws when the text cannot be read, so a badly built case fails the test with the reader's own
// description instead of running its checks on an empty OrderInfo.
OrderInfo info_of(const Json& s) {
  auto read = read_summary(json::dump_compact(s));
  if (!read) throw std::runtime_error(read.error().describe());
  // The summary is moved out of read, which must not be used after this.
  return order_info_from_summary(std::move(*read));
}

TEST(ProductLink, OnlyHttpsLinksOnTheProductDomainWithoutUserInfoPass) {
  // A link that passes is kept as the reader writes it back: the browser opens the very address
  // that was checked.
  const std::optional<std::string> refused;
  const struct {
    std::optional<std::string> link;
    // Holds the exact text expected back, or nothing where the link must be refused.
    std::optional<std::string> kept;
  } cases[] = {
      {"https://kelpo.cloud/siparis/1", "https://kelpo.cloud/siparis/1"},
      {"https://app.kelpo.cloud/siparis/1?x=1#y", "https://app.kelpo.cloud/siparis/1?x=1#y"},
      {"https://a.b.app.kelpo.cloud/", "https://a.b.app.kelpo.cloud/"},
      {"https://app.kelpo.cloud:8443/x", "https://app.kelpo.cloud:8443/x"},
      {"https://app.kelpo.cloud:443/x", "https://app.kelpo.cloud/x"},
      {"https://APP.KELPO.CLOUD/x", "https://app.kelpo.cloud/x"},
      {"HTTPS://kelpo.cloud", "https://kelpo.cloud/"},
      {"https://kelpo.cloud./x", refused},
      {"https://app.kelpo.cloud", "https://app.kelpo.cloud/"},
      {"https://app%2Ekelpo.cloud/x", "https://app.kelpo.cloud/x"},
      {"https://kelpo%2ecloud/x", "https://kelpo.cloud/x"},
      {"https:\\\\app.kelpo.cloud\\x", "https://app.kelpo.cloud/x"},
      {"https:app.kelpo.cloud/x", "https://app.kelpo.cloud/x"},
      // Blanks around the link go, tabs and line feeds anywhere go, the rest is encoded.
      {" https://app.kelpo.cloud/ ", "https://app.kelpo.cloud/"},
      {"\x01https://app.kelpo.cloud/\x1f", "https://app.kelpo.cloud/"},
      {"https://app.kelpo.cloud/a b", "https://app.kelpo.cloud/a%20b"},
      {"https://app.kelpo.cloud/x?q=a b#f g", "https://app.kelpo.cloud/x?q=a%20b#f%20g"},
      {"https://app.kelpo.cloud/a\"<>`", "https://app.kelpo.cloud/a%22%3C%3E%60"},
      {"https://app.kelpo.cloud/\x7f", "https://app.kelpo.cloud/%7F"},
      {"https://app.kel\tpo.cloud/", "https://app.kelpo.cloud/"},
      {"https://evil.com\n.kelpo.cloud/", "https://evil.com.kelpo.cloud/"},
      // Not the product's domain, only alike.
      {"https://evilkelpo.cloud/x", refused},
      {"https://kelpo.cloud.evil.com/x", refused},
      {"https://kelpo.cloudx/x", refused},
      {"https://evil.com/kelpo.cloud", refused},
      {"https://evil.test/?kelpo.cloud", refused},
      {"https://evil.com\\@kelpo.cloud/", refused},
      {"https://kelpo.cloud@evil.com/", refused},
      {"https://app.kelpo.cloud%2F@evil.com/", refused},
      {"https://app.kelpo .cloud/", refused},
      // User info, another scheme, no URL at all.
      {"https://user@app.kelpo.cloud/", refused},
      {"https://user:pw@app.kelpo.cloud/", refused},
      {"https://:pw@app.kelpo.cloud/", refused},
      {"http://app.kelpo.cloud/", refused},
      {"https://app.kelpo.cloud:99999/", refused},
      {"javascript:alert(1)//kelpo.cloud", refused},
      {"javascript://app.kelpo.cloud/%0aalert(1)", refused},
      {"//app.kelpo.cloud/", refused},
      {"https://", refused},
      {"", refused},
      {" ", refused},
      {std::nullopt, refused},
      // A host that names an internationalised domain is refused, and so is text that is no UTF-8.
      {"https://k\xc3\xa9lpo.cloud/", refused},
      {"https://app.kelpo.cloud/\x89", refused},
  };
  for (const auto& c : cases) {
    // The link itself names the case; the one case without a link needs a text of its own here.
    SCOPED_TRACE(c.link.value_or("(none)"));
    const auto result = is_product_link(c.link);
    EXPECT_EQ(result, c.kept);
    if (result) {
      EXPECT_EQ(is_product_link(result), result);  // what is kept passes again as it stands
    }
  }
}

// The fallbacks do not share one condition. customerAccountCode stands in when customerCode is
// null, but a customerCode of two blanks counts as given and ends as no code at all. itemSummary
// stands in when productName is missing or blank, and a no-break space (U+00A0) is blank too.
// Years are kept from 2000 to 2999, both ends included; 1999 and 3000 become no year, without
// making the summary unreadable.
TEST(Summary, OrderInfoFromTheSummary) {
  struct Case {
    const char* name;
    // Laid over the defaults of summary(), so a case lists just the members it is about.
    Json members;
    // Looks at the fields the case is about and leaves the rest of the OrderInfo unchecked.
    std::function<void(const OrderInfo&)> check;
  };
  const Case cases[] = {
      {"blank customer code wins over the account code",
       {{"customerCode", "  "}, {"customerAccountCode", "C-17"}},
       [](const OrderInfo& i) { EXPECT_EQ(i.customer_code, std::nullopt); }},
      {"no customer code: the account code",
       {{"customerCode", nullptr}, {"customerAccountCode", "C-17"}},
       [](const OrderInfo& i) { EXPECT_EQ(i.customer_code, "C-17"); }},
      {"a code keeps its blanks",
       {{"customerCode", " C-9 "}},
       [](const OrderInfo& i) { EXPECT_EQ(i.customer_code, " C-9 "); }},
      {"blank product name: the item summary",
       {{"productName", " \u00a0"}, {"itemSummary", "3 kalem"}},
       [](const OrderInfo& i) { EXPECT_EQ(i.item_summary, "3 kalem"); }},
      {"no product name, empty item summary",
       {{"itemSummary", ""}},
       [](const OrderInfo& i) { EXPECT_EQ(i.item_summary, ""); }},
      {"product name first",
       {{"productName", "Davetiye"}, {"itemSummary", "3 kalem"}},
       [](const OrderInfo& i) { EXPECT_EQ(i.item_summary, "Davetiye"); }},
      {"year 1999", {{"orderYear", 1999}}, [](const OrderInfo& i) { EXPECT_EQ(i.order_year, std::nullopt); }},
      {"year 3000", {{"orderYear", 3000}}, [](const OrderInfo& i) { EXPECT_EQ(i.order_year, std::nullopt); }},
      {"year 2000", {{"orderYear", 2000}}, [](const OrderInfo& i) { EXPECT_EQ(i.order_year, 2000); }},
      {"year 2999", {{"orderYear", 2999}}, [](const OrderInfo& i) { EXPECT_EQ(i.order_year, 2999); }},
      {"status code cancelled in small letters",
       {{"statusCode", "cancelled"}, {"status", "Hazırlanıyor"}},
       [](const OrderInfo& i) {
         // The status code is compared with its letter case: "Cancelled" marks the order as
         // cancelled, "cancelled" does not. The status text "İptal" is enough by itself when there
         // is no code, which the next case shows.
         EXPECT_FALSE(i.cancelled);
         EXPECT_EQ(i.status, "Hazırlanıyor");
       }},
      {"status İptal alone", {{"status", "İptal"}}, [](const OrderInfo& i) { EXPECT_TRUE(i.cancelled); }},
      {"status code Cancelled", {{"statusCode", "Cancelled"}}, [](const OrderInfo& i) { EXPECT_TRUE(i.cancelled); }},
      {"finance hidden",
       {{"finansYetkisiYok", true}, {"customerBalance", 1250.5}, {"currencyCode", "TRY"}},
       [](const OrderInfo& i) {
         // The reply did carry a balance of 1250.5. The finansYetkisiYok flag makes the mapping
         // drop it, while the currency is passed on.
         EXPECT_EQ(i.customer_balance, std::nullopt);
         EXPECT_TRUE(i.finance_hidden);
         EXPECT_EQ(i.currency, "TRY");
       }},
      {"finance shown",
       {{"customerBalance", 1.25e3}, {"currencyCode", "EUR"}},
       [](const OrderInfo& i) { EXPECT_EQ(i.customer_balance, 1250.0); }},
      {"links: foreign ones dropped",
       {{"links",
         {{"orderDetail", "http://app.kelpo.cloud/1"},
          {"statusChange", "https://u@app.kelpo.cloud/1"},
          {"newOrder", "https://evil.test/1"},
          {"collection", "https://tahsilat.app.kelpo.cloud/1"},
          {"archive", nullptr}}}},
       [](const OrderInfo& i) {
         // SummaryLinks is filled by position: order detail, status change, new order, collection,
         // archive. The first link is plain http, the second has user info, the third is on a
         // foreign host and the last is null, so the collection link alone is left. One bad link
         // does not spoil the others.
         EXPECT_EQ(i.links, (SummaryLinks{std::nullopt, std::nullopt, std::nullopt,
                                          "https://tahsilat.app.kelpo.cloud/1", std::nullopt}));
       }},
      {"lists cleaned",
       {{"previousCustomerCodes", {" A1", "A1", "", "B2 "}}, {"previousOrderNumbers", nullptr}},
       [](const OrderInfo& i) {
         // " A1" is trimmed to "A1", the second "A1" is then a duplicate, the empty text is
         // dropped and "B2 " becomes "B2". Trimming belongs to these lists; customerCode keeps its
         // blanks, as " C-9 " above shows.
         EXPECT_EQ(i.previous_customer_codes, (std::vector<std::string>{"A1", "B2"}));
         // A null list reads as an empty one, but a null inside a list makes the whole summary
         // unreadable (see UnreadableAnswers).
         EXPECT_TRUE(i.previous_order_numbers.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case goes the whole way: members to JSON text, text to summary, summary to OrderInfo,
    // then the case's own checks.
    c.check(info_of(summary(c.members)));
  }
}

// The reader does not convert between types, and one bad member refuses the whole body. 2024.0 is
// no whole number to it, 2147483648 is one more than a signed 32-bit integer can hold, and "12" is
// no balance. finansYetkisiYok may be missing, as in most summaries here, but may not be null.
TEST(Summary, UnreadableAnswers) {
  // The body with status given twice is written by hand because a Json object holds each key once
  // and could not produce it.
  const std::string cases[] = {
      json::dump_compact(summary({{"orderYear", 2024.0}})),
      json::dump_compact(summary({{"orderYear", 2147483648LL}})),
      json::dump_compact(summary({{"finansYetkisiYok", nullptr}})),
      json::dump_compact(summary({{"previousOrderNumbers", {"a", nullptr}}})),
      json::dump_compact(summary({{"links", "https://app.kelpo.cloud/"}})),
      json::dump_compact(summary({{"links", {"a", "b"}}})),
      json::dump_compact(summary({{"customerBalance", "12"}})),
      json::dump_compact(summary({{"orderNumber", nullptr}})),
      R"({"id":"x","orderNumber":"1","customerName":"n","status":"a","status":"b"})",
      json::dump_compact(summary()) + "x",
      "[1,2,3]",
      "",
  };
  for (const auto& body : cases) EXPECT_FALSE(read_summary(body)) << body;
}

// A summary may also arrive as an array. Its eighteen values carry no names, so position alone
// tells which member each one is, and the links inside it are an array read in the same way. A
// null holds the place of an absent value.
TEST(Summary, TheArrayFormAndTheWrittenOrderInfo) {
  const Json values = Json::array({std::string(kOrder), "SP-1", "Işık Ofset", nullptr, "C-1", 2026, "2 kalem", nullptr,
                                   "Onaylandı", "Confirmed", nullptr, "Deniz", 10, "TRY", false,
                                   Json::array({"https://app.kelpo.cloud/1", nullptr, nullptr, nullptr, nullptr}),
                                   nullptr, Json::array({"SP-0"})});
  auto read = read_summary(json::dump_compact(values));
  ASSERT_TRUE(read) << read.error().describe();
  const OrderInfo info = order_info_from_summary(std::move(*read));
  // Comparing the whole text fixes the member order as well as the values. Absent values are
  // written as null and absent lists as [], so the keys are there in either case. The balance came
  // in as 10 and goes out as 10.0 because the field is a double.
  EXPECT_EQ(json::dump_compact(order_info_json(info)),
            R"({"id":"e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52","orderNumber":"SP-1","customerName":"Işık Ofset",)"
            R"("customerCode":"C-1","orderYear":2026,"itemSummary":"2 kalem","status":"Onaylandı",)"
            R"("plannedDeliveryDate":null,"responsible":"Deniz","customerBalance":10.0,"currency":"TRY",)"
            R"("financeHidden":false,"cancelled":false,"links":{"orderDetail":"https://app.kelpo.cloud/1",)"
            R"("statusChange":null,"newOrder":null,"collection":null,"archive":null},"previousCustomerCodes":[],)"
            R"("previousOrderNumbers":["SP-0"],"source":"summary"})");

  // Every value must be there in the array form.
  Json short_values = values;
  // Drops the trailing list of previous order numbers, leaving seventeen values. The same member
  // may be absent in the object form.
  short_values.erase(short_values.size() - 1);
  EXPECT_FALSE(read_summary(json::dump_compact(short_values)));

  OrderInfo empty;
  // JSON has no way to write infinity, so the balance is expected as null, just like a missing
  // one.
  empty.customer_balance = std::numeric_limits<double>::infinity();
  EXPECT_EQ(json::dump_compact(order_info_json(empty)),
            R"({"id":"","orderNumber":"","customerName":"","customerCode":null,"orderYear":null,)"
            R"("itemSummary":null,"status":null,"plannedDeliveryDate":null,"responsible":null,)"
            R"("customerBalance":null,"currency":null,"financeHidden":false,"cancelled":false,)"
            R"("links":{"orderDetail":null,"statusChange":null,"newOrder":null,"collection":null,"archive":null},)"
            R"("previousCustomerCodes":[],"previousOrderNumbers":[],"source":"summary"})");
}

// The summary request against the dev service.
class SummaryRequest : public ::testing::Test {
 protected:
  // Must stay declared before demo: members are initialised in this order, and demo signs in
  // through this service.
  test::DevServiceProcess& service = test::fresh_dev_service();
  test::SignedInClient demo = test::signed_in_client(service);
  std::vector<std::string> lines;
  // Copies each line into lines, because the view is only lent for the call. It captures this, so
  // the log must not be used after the fixture is gone.
  DiagnosticLog log = [this](std::string_view line) { lines.emplace_back(line); };

  // Runs after the members above are built, so the fixture's own sign-in is already over when the
  // request log is emptied.
  void SetUp() override {
    service.clear_faults();
    service.reset_records();
    service.clear_requests();
  }
  // Repeated here because a fault is kept by the service process and could outlast this test
  // object.
  void TearDown() override { service.clear_faults(); }

  // Used both to place a fault and to count requests, so the two agree on the address for an id.
  static std::string summary_path(std::string_view id) {
    return "/desktop/records/orders/" + std::string(id) + "/summary";
  }
  SummaryOutcome fetch(std::string_view id, const test::SignedInClient& as) {
    return fetch_order_summary(as.tenant(test::kDemoCompany), id, log);
  }
};

TEST_F(SummaryRequest, ASeededOrder) {
  auto page = service.set_records_paging(test::kDemoCompany, 0, 0);
  ASSERT_GT(page["orders"].get<int>(), 100);

  auto found = fetch(test::kTurkishOrder, demo);
  ASSERT_EQ(found.kind, SummaryOutcome::Kind::found) << found.text;
  const OrderInfo& info = found.info;
  EXPECT_EQ(info.customer_name, "İğneada Işıklı Çiçekçilik ve Gönül Şişe Ürünleri");
  EXPECT_EQ(info.order_number, "SİP-2026-0133");
  EXPECT_EQ(info.customer_code, test::kLegacyCustomerCode);  // the account code stands in
  EXPECT_EQ(info.order_year, std::nullopt);
  EXPECT_EQ(info.planned_delivery_date, std::nullopt);
  EXPECT_EQ(info.item_summary, "Düğün davetiyesi, gümüş yaldız");
  EXPECT_EQ(info.status, "Hazırlanıyor");
  EXPECT_EQ(info.customer_balance, 1250.5);
  EXPECT_FALSE(info.finance_hidden);
  EXPECT_EQ(info.previous_customer_codes, (std::vector<std::string>{"120.01.060-ESKİ", "Ç-17"}));
  EXPECT_EQ(info.links.order_detail, "https://app.kelpo.cloud/siparisler/" + std::string(test::kTurkishOrder));
  EXPECT_EQ(info.links.archive, "https://arsiv.kelpo.cloud/siparisler/" + std::string(test::kTurkishOrder));
  // One line for the whole fetch, and it holds neither the order id nor the customer.
  EXPECT_EQ(lines, (std::vector<std::string>{"GET summary -> 200"}));

  // The other user may see the order but not the finance data; the id may differ in letter case.
  test::SignedInClient ayse = test::signed_in_client(service, test::kOtherUser);
  std::string upper(test::kTurkishOrder);
  std::ranges::transform(upper, upper.begin(), ::toupper);
  auto hidden = fetch(upper, ayse);
  ASSERT_EQ(hidden.kind, SummaryOutcome::Kind::found) << hidden.text;
  // The result carries the lower-case id, not the upper-case spelling that was asked for. The
  // comparison of asked and received id therefore ignores letter case.
  EXPECT_EQ(hidden.info.id, test::kTurkishOrder);
  EXPECT_TRUE(hidden.info.finance_hidden);
  EXPECT_EQ(hidden.info.customer_balance, std::nullopt);
  EXPECT_EQ(hidden.info.currency, "TRY");
}

// Unavailable and failed are different ends. A 404 or 500 is unavailable and has no text, while a
// failed fetch carries a message. Replies with status 200, 403, 404 and 500 are logged; a 401, a
// dropped connection and an invalid id leave no line.
TEST_F(SummaryRequest, EveryOutcome) {
  using Kind = SummaryOutcome::Kind;
  test::SignedInClient ayse = test::signed_in_client(service, test::kOtherUser);
  const std::string order(kOrder);
  const std::string another = json::dump_compact(summary({{"id", "1c7e9a3f-2b8d-4e60-a5f1-9d3c7b2e8a46"}}));
  // Differs from the asked id by one trailing blank. It must still count as another order, so the
  // received id is not trimmed before the comparison.
  const std::string blank = json::dump_compact(summary({{"id", order + " "}}));
  struct Case {
    const char* name;
    std::string id;
    Json fault;  // on the id's summary path; null: none
    bool as_other_user;
    Kind kind;
    std::string_view text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"404: no summary",
       std::string(test::kLegacyOrder),
       nullptr,
       false,
       Kind::unavailable,
       "",
       {"GET summary -> 404"}},
      {"500", order, {{"status", 500}}, false, Kind::unavailable, "", {"GET summary -> 500"}},
      {"403",
       std::string(test::kRestrictedOrder),
       nullptr,
       true,
       Kind::failed,
       kSummaryForbidden,
       {"GET summary -> 403"}},
      {"401", order, {{"status", 401}}, false, Kind::failed, kSessionRenewed, {}},
      {"unreachable", order, {{"drop", true}}, false, Kind::failed, kUnreachable, {}},
      {"unreadable", order, {{"body", "{\"id\":1}"}}, false, Kind::failed, kSummaryUnreadable, {"GET summary -> 200"}},
      {"another order's",
       order,
       {{"body", another}},
       false,
       Kind::failed,
       kSummaryOfAnotherOrder,
       {"GET summary -> 200"}},
      {"an id with a blank after it",
       order,
       {{"body", blank}},
       false,
       Kind::failed,
       kSummaryOfAnotherOrder,
       {"GET summary -> 200"}},
      {"not a UUID: nothing sent",
       "e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a5g",
       nullptr,
       false,
       Kind::failed,
       kInvalidJobId,
       {}},
      {"a path in the id: nothing sent",
       "../../../desktop/companies?x=123456",
       nullptr,
       false,
       Kind::failed,
       kInvalidJobId,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fault.is_null()) {
      // The case is const and its fault does not know its address yet; the path depends on the
      // case's id.
      Json fault = c.fault;
      fault["path"] = summary_path(c.id);
      service.fault(fault);
    }
    // Log and lines are emptied per case, since the counts below speak of a single fetch.
    service.clear_requests();
    lines.clear();
    // A dropped reply on a connection of its own (resending on a kept one is the HTTP client's test).
    test::SignedInClient own =
        c.fault.contains("drop") ? test::signed_in_client(service) : (c.as_other_user ? ayse : demo);
    auto got = fetch(c.id, own);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(lines, c.lines);
    // For a refused id the whole request log must be empty, not just the summary path: an id such
    // as ../../../desktop/companies?x=123456 could otherwise have reached a different address
    // unnoticed. These cases use clients that are already signed in, so no sign-in request gets
    // into the log.
    if (c.text == kInvalidJobId)
      EXPECT_EQ(service.requests().size(), 0u);
    else
      EXPECT_EQ(service.count("GET", summary_path(c.id)), 1u);
  }
}

}  // namespace
}  // namespace kelpo::account
