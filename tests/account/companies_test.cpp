/*
 * Checks how companies are listed, selected and guarded by the service's access check.
 * select_company fetches the list anew, looks the id up in it, asks for access and only then
 * changes the selection, stops the jobs and rewrites the resume record; company_client repeats the
 * access check before it hands out the client. The tests keep two kinds of failure apart: a
 * definite refusal clears the selection, a temporary one keeps it. The selected company, the
 * record, the log and the count of stops are shared by the steps of a test, so their order
 * matters.
 */
#include "account/companies.hpp"

#include <gtest/gtest.h>

#include "account_harness.hpp"

namespace kelpo::account {
namespace {

using json::Json;
using test::kDemoCompany;
using test::kLapsedCompany;
using test::kOtherCompany;
using test::kSecondCompany;

using test::kDemo;
// Companies are compared by id and name, so these names have to match the service's data exactly.
const Company kSecond{std::string(kSecondCompany), "Örnek Reklam Ajansı"};
const Company kLapsed{std::string(kLapsedCompany), "Eski Ofset"};

std::string access_path(std::string_view tenant) { return "/desktop/access/" + std::string(tenant); }

class Companies : public test::AccountHarness {};

// One selection is followed through three cases: a new company, the same one again and the same
// one under a new name.
TEST_F(Companies, ListedInTheServicesOrderAndSelectedWithItsJobsStopped) {
  sign_in();
  auto listed = list_companies(auth);
  ASSERT_TRUE(listed.has_value()) << listed.error().text;
  // The company whose subscription has ended is listed as well. Being listed does not mean having
  // access, which only the later check decides.
  EXPECT_EQ(*listed, (std::vector<Company>{kDemo, kSecond, kLapsed}));
  EXPECT_FALSE(company().has_value());  // listing selects nothing

  write_resume({kDemo, workspace::ResumeJob{"j", "SP-1", "Müşteri"}, "Y"});
  auto chosen = select_company(auth, env, kSecondCompany);
  ASSERT_TRUE(chosen.has_value()) << chosen.error().text;
  EXPECT_EQ(*chosen, kSecond);
  EXPECT_EQ(company(), kSecond);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(notices_cleared, 1);
  // The record holds the new company and no job or drive, whatever it held before.
  EXPECT_EQ(test::read_text(resume_file()),
            R"({"company":{"tenantId":"a8e2f7c4-91b3-4d6a-8c05-7e3b2a1f6d48","tenantName":"Örnek Reklam Ajansı"},)"
            R"("job":null,"drive":null})");
  // Only the access check leaves a line in the log; the requests for the list do not.
  EXPECT_EQ(log(), std::vector<std::string>{"GET desktop/access -> 200"});

  // The same company again: nothing stopped, the record left alone.
  std::filesystem::remove(resume_file());
  // With the record deleted beforehand, a rewrite would bring the file back, so its absence below
  // shows that nothing was written.
  ASSERT_TRUE(select_company(auth, env, kSecondCompany).has_value());
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(std::filesystem::exists(resume_file()));

  // Renamed at the service meanwhile: a change of company like any other.
  service.update_company(kSecondCompany, {{"tenantName", "Yeni Ad"}});
  // Id and name together decide whether the company is the same. The id is unchanged here, but the
  // new name stops the jobs a second time and writes the record again.
  auto renamed = select_company(auth, env, kSecondCompany);
  ASSERT_TRUE(renamed.has_value());
  EXPECT_EQ(renamed->tenant_name, "Yeni Ad");
  EXPECT_EQ(company(), renamed.value());
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(resume().company, renamed.value());
}

// Each broken reply is tried on list_companies and then on select_company, which has to give the
// same message. One unusable entry makes the whole list unreadable instead of being skipped.
TEST_F(Companies, ListFailures) {
  // A company id has 36 characters; without its first one it is 35 long and no longer valid.
  const std::string id35 = std::string(kDemoCompany).substr(1);
  const struct {
    const char* name;
    Json fault;
    std::string text;
  } cases[] = {
      {"server error", {{"status", 500}}, std::string(kCompanyListFailed)},
      {"redirect", {{"status", 302}, {"location", "https://example.com/"}}, std::string(kCompanyListFailed)},
      {"no reply", {{"drop", true}}, std::string(kUnreachable)},
      {"refused token", {{"status", 401}}, std::string(kSessionRenewed)},
      {"not an array", {{"body", "{}"}}, std::string(kCompanyListUnreadable)},
      {"not JSON", {{"body", "[{"}}, std::string(kCompanyListUnreadable)},
      {"body broken off", {{"truncate", true}}, std::string(kCompanyListUnreadable)},
      {"short id",
       {{"body", R"([{"tenantId":")" + id35 + R"(","tenantName":"A"}])"}},
       std::string(kCompanyListUnreadable)},
      {"blank name",
       {{"body", R"([{"tenantId":")" + std::string(kDemoCompany) + R"(","tenantName":" \t"}])"}},
       std::string(kCompanyListUnreadable)},
      {"repeated member",
       {{"body", R"([{"tenantId":")" + std::string(kDemoCompany) + R"(","tenantName":"A","tenantName":"B"}])"}},
       std::string(kCompanyListUnreadable)},
      {"name not a text",
       {{"body", R"([{"tenantId":")" + std::string(kDemoCompany) + R"(","tenantName":5}])"}},
       std::string(kCompanyListUnreadable)},
  };
  sign_in();
  for (const auto& c : cases) {
    Json fault = c.fault;
    fault["path"] = "/desktop/companies";
    service.fault(fault);
    auto listed = list_companies(auth);
    ASSERT_FALSE(listed.has_value()) << c.name;
    EXPECT_EQ(listed.error().text, c.text) << c.name;
    // select_company reads the same fresh list and fails alike, leaving everything as it was.
    service.fault(fault);
    // The fault is set a second time because one fault serves a single request and list_companies
    // has used the first. The company selected here is the state that the failing select_company
    // must not touch.
    select(kDemoCompany, "Kelpo Demo Matbaa");
    auto chosen = select_company(auth, env, kDemoCompany);
    ASSERT_FALSE(chosen.has_value()) << c.name;
    EXPECT_EQ(chosen.error().text, c.text) << c.name;
    EXPECT_EQ(company(), kDemo) << c.name;
    EXPECT_EQ(stops, 0) << c.name;
  }
  // Names are taken as sent; an empty list is a list.
  service.fault({{"path", "/desktop/companies"},
                 {"body", R"([{"tenantId":")" + std::string(kDemoCompany) + R"(","tenantName":" A ","x":1}])"}});
  // The blanks around the name are kept, although a name of blanks alone was refused above. The
  // unknown member "x" is ignored.
  EXPECT_EQ(list_companies(auth).value(), (std::vector<Company>{{std::string(kDemoCompany), " A "}}));
  service.fault({{"path", "/desktop/companies"}, {"body", "[]"}});
  EXPECT_TRUE(list_companies(auth).value().empty());
}

// Covers the failures after the list was read: an id that is not in it, a refused access and an
// access that cannot be verified.
TEST_F(Companies, SelectionFailures) {
  std::string upper(kSecondCompany);
  // Gives the listed id in capital letters. Ids are compared exactly, so this one counts as not
  // listed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct {
    const char* name;
    std::string tenant;
    Json access_fault;  // null: the service's own answer
    std::string text;
    // False only for the refusal. There the selection is cleared although it named the demo
    // company and not the refused one.
    bool selection_kept;
    // Empty for ids that are not in the list: those fail before an access request is sent.
    std::vector<std::string> log;
  } cases[] = {
      {"another letter case", upper, nullptr, std::string(kNotAMember), true, {}},
      {"not listed", std::string(kOtherCompany), nullptr, std::string(kNotAMember), true, {}},
      {"subscription ended",
       std::string(kLapsedCompany),
       nullptr,
       std::string(kAccessRefused),
       false,
       {"GET desktop/access -> 403", "select_company: access check refused, company selection cleared"}},
      {"access not verifiable",
       std::string(kSecondCompany),
       {{"status", 500}},
       std::string(kAccessUnverified),
       true,
       {"GET desktop/access -> 500", "select_company: access check temporary, selection kept"}},
      {"access unreachable",
       std::string(kSecondCompany),
       {{"drop", true}},
       std::string(kUnreachable),
       true,
       {"GET desktop/access: (cause)", "select_company: access check temporary, selection kept"}},
      {"access token refused",
       std::string(kSecondCompany),
       {{"status", 401}},
       std::string(kSessionRenewed),
       true,
       {"select_company: access check temporary, selection kept"}},
  };
  sign_in();
  for (const auto& c : cases) {
    // Selection, record and log are set up again for each row, because a refusal clears the
    // selection and each row compares the whole log.
    select(kDemoCompany, "Kelpo Demo Matbaa");
    write_resume({kDemo, workspace::ResumeJob{"j", "SP-1", "M"}, "Y"});
    clear_log();
    if (!c.access_fault.is_null()) {
      Json fault = c.access_fault;
      fault["path"] = access_path(c.tenant);
      service.fault(fault);
    }
    auto chosen = select_company(auth, env, c.tenant);
    ASSERT_FALSE(chosen.has_value()) << c.name;
    EXPECT_EQ(chosen.error().text, c.text) << c.name;
    EXPECT_EQ(company(), c.selection_kept ? std::optional(kDemo) : std::nullopt) << c.name;
    // A request without a reply logs the transport's cause, whose wording is curl's.
    auto seen = log();
    for (auto& line : seen)
      if (line.starts_with("GET desktop/access: ")) line = "GET desktop/access: (cause)";
    EXPECT_EQ(seen, c.log) << c.name;
    // The jobs of the company selected before go on, and the record is as it was.
    EXPECT_EQ(stops, 0) << c.name;
    EXPECT_EQ(resume().job, (workspace::ResumeJob{"j", "SP-1", "M"})) << c.name;
  }
}

// The conditions are tested in the order company_client applies them: signed in, this company
// selected, access granted. The definite flag tells a caller whether the failure stands or may
// pass on a later try.
TEST_F(Companies, CompanyClientNeedsTheSignedInUsersSelectedCompanyWithAccess) {
  // Signed out: that comes first, whatever is selected.
  auto signed_out = company_client(auth, kDemoCompany, env.log);
  ASSERT_FALSE(signed_out.has_value());
  EXPECT_TRUE(signed_out.error().definite);
  EXPECT_EQ(signed_out.error().text, kSignInFirst);

  sign_in();
  // The first pass asks for the demo company with nothing selected, the second for another company
  // while the demo company is selected. Both have to end in the same message.
  for (const auto& tenant : {std::string(kDemoCompany), std::string(kSecondCompany)}) {
    if (tenant == kSecondCompany) select(kDemoCompany, "Kelpo Demo Matbaa");
    auto unselected = company_client(auth, tenant, env.log);
    ASSERT_FALSE(unselected.has_value());
    EXPECT_TRUE(unselected.error().definite);
    EXPECT_EQ(unselected.error().text, kSelectCompanyFirst);
  }
  // Neither attempt got as far as the service, so the selection is checked locally before any
  // access request.
  EXPECT_EQ(sent("GET", access_path(kDemoCompany)), 0u);

  auto session = company_client(auth, kDemoCompany, env.log);
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->email, test::kDemoUser);
  // The session carries the same client object, not one of its own, so its requests use the one
  // shared sign-in state.
  EXPECT_EQ(session->client, client);
  EXPECT_EQ(sent("GET", access_path(kDemoCompany)), 1u);

  // A 503 says nothing about the membership, so the failure is not definite and the selection
  // stays. The removed membership below is definite and clears it.
  service.fault({{"path", access_path(kDemoCompany)}, {"status", 503}});
  auto temporary = company_client(auth, kDemoCompany, env.log);
  ASSERT_FALSE(temporary.has_value());
  EXPECT_FALSE(temporary.error().definite);
  EXPECT_EQ(temporary.error().text, kAccessUnverified);
  EXPECT_EQ(company(), kDemo);

  service.set_membership(test::kDemoUser, kDemoCompany, "none");
  auto refused = company_client(auth, kDemoCompany, env.log);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().definite);
  EXPECT_EQ(refused.error().text, kAccessRefused);
  EXPECT_FALSE(company().has_value());
  EXPECT_EQ(log().back(), "sync_client: access check refused, company selection cleared");
}

TEST_F(Companies, AccessCheckOutcomes) {
  sign_in();
  // An id of the wrong form is turned away before a request is built. The id becomes part of the
  // request path, so "/x" at its end would otherwise address something else.
  EXPECT_EQ(check_company_access(*client, "not-a-company", env.log).error(), kCompanyIdInvalid);
  EXPECT_EQ(check_company_access(*client, std::string(kDemoCompany) + "/x", env.log).error(), kCompanyIdInvalid);
  EXPECT_EQ(service.requests().size(), 0u);

  EXPECT_TRUE(check_company_access(*client, kDemoCompany, env.log).has_value());
  // An owner and a member both have access; a listed member of a company whose subscription
  // ended has none.
  service.set_membership(test::kDemoUser, kDemoCompany, "member");
  EXPECT_TRUE(check_company_access(*client, kDemoCompany, env.log).has_value());
  EXPECT_EQ(check_company_access(*client, kLapsedCompany, env.log).error(), kAccessRefused);
  // The membership is unchanged; the active subscription alone turns the refusal above into
  // access.
  service.update_company(kLapsedCompany, {{"subscriptionActive", true}});
  EXPECT_TRUE(check_company_access(*client, kLapsedCompany, env.log).has_value());

  // The "Geçici: " at the start of the expected text marks a failure that may pass. The refusals
  // carry no such mark, and strip_temporary_prefix takes it off again.
  service.fault({{"path", access_path(kDemoCompany)}, {"status", 500}});
  EXPECT_EQ(check_company_access(*client, kDemoCompany, env.log).error(),
            "Geçici: Firma erişimi şu anda doğrulanamıyor. Tekrar deneyin.");
  // A session the service has ended is a refusal, not a passing failure.
  service.end_sessions(test::kDemoUser, "session_revoked");
  // After 900 s the token has to be renewed before the access check, and the renewal reveals the
  // ended session.
  clock.advance(std::chrono::seconds(900));
  EXPECT_EQ(check_company_access(*client, kDemoCompany, env.log).error(),
            "Bu bilgisayarın oturumu Cihazlarım sayfasından kapatılmış. Yeniden giriş yapın.");
}

// Marks are removed only while the text starts with one, and spaces are trimmed afterwards.
// "Geçici:Geçici:  kelime " loses both marks, then its blanks. In "Geçici: Geçici: kelime" a blank
// follows the first mark, so the second is not at the start and stays. The mark is case-sensitive,
// and the no-break and ideographic spaces count as space.
TEST(StripTemporaryPrefix, RemovesRepeatedMarksThenOuterSpace) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Geçici:Geçici:  kelime ", "kelime"},
      {"Geçici: Geçici: kelime", "Geçici: kelime"},
      {"Geçici: Firma erişimi şu anda doğrulanamıyor. Tekrar deneyin.",
       "Firma erişimi şu anda doğrulanamıyor. Tekrar deneyin."},
      {"\u00a0 düz metin \u3000", "düz metin"},
      {"geçici: küçük harf", "geçici: küçük harf"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_temporary_prefix(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kelpo::account
