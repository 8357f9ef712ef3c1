#include "account/auth.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "account/companies.hpp"
#include "account/token_store.hpp"
#include "account_harness.hpp"

namespace kelpo::account {
namespace {

using namespace std::chrono_literals;
using json::Json;
using test::kDemoCompany;
using test::kDemoUser;

// These texts are compared in full with what auth_status returns, so a change of wording, even of
// a full stop, has to be made here too.
constexpr std::string_view kStoreWriteEnded =
    "Oturum masaüstü anahtarlığına kaydedilemedi. Güvenlik için yeniden giriş yapın.";
constexpr std::string_view kRevoked = "Bu bilgisayarın oturumu Cihazlarım sayfasından kapatılmış. Yeniden giriş yapın.";
constexpr std::string_view kReused =
    "Güvenlik nedeniyle oturum kapatıldı (belirteç yeniden kullanıldı). Yeniden giriş yapın.";
constexpr std::string_view kInactive = "Hesabınız pasif olduğu için oturum kapatıldı.";
constexpr std::string_view kNoMembership = "Etkin bir firma üyeliğiniz veya aboneliğiniz bulunmuyor. Oturum kapatıldı.";
constexpr std::string_view kRetryNotYet = "Kelpo sunucusuna şu an ulaşılamıyor. Yeniden denenecek.";
constexpr std::string_view kNotAnswering = "Kelpo sunucusu şu an yanıt vermiyor. Yeniden denenecek.";

using test::kDemo;
const workspace::ResumeJob kJob{"e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52", "SP-2026-0141", "Anadolu Ambalaj"};

// An empty text passes, which is why the callers also check the length. Both letter cases count as
// digits. The cast matters because std::isxdigit is undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
bool is_hex(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// The expected answer while nobody is signed in. Called without arguments it means plainly signed
// out; pending stands for a pairing that waits for the browser, resuming for a stored sign-in that
// will be tried again.
AuthStatusView early(bool pending = false, bool resuming = false, std::optional<std::string> notice = {}) {
  AuthStatusView v;
  v.pending = pending;
  v.resuming = resuming;
  v.notice = std::move(notice);
  return v;
}

// The expected answer for the demo user. With no arguments it also requires that no company,
// notice or resume offer is present, so a leftover from an earlier step makes the comparison fail.
AuthStatusView signed_in(std::optional<Company> company = {}, std::optional<std::string> notice = {},
                         std::optional<workspace::ResumeJob> job = {}, std::optional<std::string> drive = {}) {
  AuthStatusView v;
  v.selected_company = std::move(company);
  v.authenticated = true;
  v.email = std::string(kDemoUser);
  v.notice = std::move(notice);
  v.resume_job = std::move(job);
  v.resume_drive = std::move(drive);
  return v;
}

class SignIn : public test::AccountHarness {
 protected:
  // begin_login that must succeed; gives the display code.
  std::string begin(bool different_account = false) {
    // EXPECT is used because gtest's fatal ASSERT macros need a function returning void. After a
    // failure the test therefore goes on with an empty code.
    auto code = begin_login(auth, env, different_account);
    EXPECT_TRUE(code.has_value()) << (code ? "" : code.error().describe());
    return code.value_or("");
  }
  // Confirms the page opened last, so begin() has to come first. A failed ASSERT leaves only this
  // helper; the calling test continues.
  void confirm(std::string_view email = kDemoUser) { ASSERT_TRUE(service.confirm_in_browser(browser.last(), email)); }
  Result<AuthStatusView> status() { return auth_status(auth, env); }
  // An unexpected success becomes a text that equals no expected message, so the comparison fails
  // readably instead of asking a successful result for its error.
  std::string status_error() {
    auto s = status();
    return s ? std::string("(succeeded)") : s.error().text;
  }
  bool pending() { return auth.lock()->pending.has_value(); }
  bool session_signed_in() { return is_signed_in(*client); }
};

// Covers the whole successful path and pins how often the service is asked at each stage. Starting
// from an existing session with a company and a resume record shows that begin_login clears these
// before the new pairing begins.
TEST_F(SignIn, ThroughTheBrowser) {
  sign_in();  // an earlier account, whose sign-in begin_login ends
  const auto earlier = store->token();
  select(kDemoCompany, "Kelpo Demo Matbaa");
  write_resume({kDemo, kJob, "Y"});

  // From here on the earlier session has to be gone, although the new one is not confirmed yet:
  // jobs stopped once, company and record removed, and the old token both deleted here and revoked
  // at the service.
  const std::string code = begin();
  EXPECT_EQ(code.size(), 8u);
  EXPECT_TRUE(is_hex(code));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(notices_cleared, 1);
  EXPECT_FALSE(company().has_value());
  EXPECT_FALSE(std::filesystem::exists(resume_file()));
  EXPECT_FALSE(session_signed_in());
  EXPECT_FALSE(store->token().has_value());
  EXPECT_EQ(sent("POST", "/desktop/token/revoke"), 1u);
  // The connect page, built from the base URL and the pairing id only.
  const std::string prefix = service.base_url() + "/desktop/connect?id=";
  ASSERT_EQ(browser.urls().size(), 1u);
  ASSERT_TRUE(browser.last().starts_with(prefix));
  const std::string id = browser.last().substr(prefix.size());
  EXPECT_EQ(id.size(), 48u);
  EXPECT_TRUE(is_hex(id));

  // Waiting: the same pairing is asked again on every call.
  EXPECT_EQ(status().value(), early(true));
  // One second inside the pairing's lifetime: at 299 s the exchange is still sent and answered
  // with waiting, while ExchangeFailures shows that at 300 s the pairing has expired.
  clock.advance(299s);
  EXPECT_EQ(status().value(), early(true));
  EXPECT_EQ(sent("POST", "/desktop/pairings/exchange"), 2u);

  confirm();
  EXPECT_EQ(status().value(), signed_in());
  EXPECT_FALSE(pending());
  EXPECT_TRUE(auth.lock()->session_checked);
  EXPECT_TRUE(store->token().has_value());
  // The stored token must be the one from this sign-in; merely finding some token would not show
  // that the old one was replaced.
  EXPECT_NE(store->token(), earlier);
  EXPECT_EQ(status().value(), signed_in());
  // Two waiting calls and the one that succeeded make three. The status call after that sent no
  // exchange, because success had removed the pending pairing.
  EXPECT_EQ(sent("POST", "/desktop/pairings/exchange"), 3u);

  // Another account: the page asks the service for a fresh sign-in.
  begin(true);
  EXPECT_TRUE(browser.last().starts_with(prefix));
  EXPECT_TRUE(browser.last().ends_with("&prompt=login"));
  // 48 digits of the id plus the 13 characters of "&prompt=login". Together with the checks on
  // start and end, the length rules out any further parameter in the address.
  EXPECT_EQ(browser.last().size(), prefix.size() + 48 + 13);
}

// Linux sets no COMPUTERNAME: the service is told the host name, not "Windows".
TEST_F(SignIn, TheServiceIsToldTheHostNameWithoutComputerName) {
  env.computer_name = std::nullopt;
  env.host_name = "muhasebe-pc";
  begin();
  confirm();
  EXPECT_EQ(status().value(), signed_in());
  // Read from the service's own session file, so the test sees the name that arrived there. The
  // comparison also requires that exactly one session was created.
  const Json sessions = json::parse_strict(test::read_text(service.data_dir() / "sessions.json")).value();
  std::vector<std::string> names;
  for (const Json& session : sessions) names.push_back(session.at("deviceName").get<std::string>());
  EXPECT_EQ(names, std::vector<std::string>{"muhasebe-pc"});
}

// Each row breaks one step of begin_login and expects that step's message. Sign-out comes first in
// begin_login, so even a start that fails has already cost the user the old session and the
// selected company.
TEST_F(SignIn, BeginLoginFailures) {
  const std::string id47(47, 'a');
  const std::string id48(48, 'b');
  // Puts the reply together as raw text, so a row can carry an id or code of the wrong length or
  // with a wrong digit.
  auto started = [](const std::string& id, const std::string& code) {
    return R"({"id":")" + id + R"(","displayCode":")" + code + R"("})";
  };
  struct Case {
    const char* name;
    Json pairing_fault;  // null: none
    std::function<void()> arrange;
    std::string text;
  };
  // The lengths are tried on both sides of the limit for the id (47 and 49 digits) and one short
  // for the code. A redirect counts as a refusal, and a broken-off or ambiguous body, such as one
  // with a repeated member, counts as unreadable.
  const Case cases[] = {
      {"stored token not deletable", nullptr, [&] { store->fail_remove = true; },
       std::string(kRefreshTokenDeleteFailed)},
      {"no reply", {{"drop", true}}, {}, std::string(kUnreachable)},
      {"too many attempts", {{"status", 429}}, {}, std::string(kTooManySignIns)},
      {"not offered", {{"status", 404}}, {}, std::string(kDesktopSignInOff)},
      {"refused", {{"status", 500}}, {}, std::string(kSignInRefused)},
      {"redirected", {{"status", 302}, {"location", "https://example.com/"}}, {}, std::string(kSignInRefused)},
      {"47-digit id", {{"body", started(id47, "0123abcd")}}, {}, std::string(kSignInUnreadable)},
      {"49-digit id", {{"body", started(id48 + "c", "0123abcd")}}, {}, std::string(kSignInUnreadable)},
      {"code beyond f", {{"body", started(id48, "0123abcg")}}, {}, std::string(kSignInUnreadable)},
      {"7-digit code", {{"body", started(id48, "0123abc")}}, {}, std::string(kSignInUnreadable)},
      {"repeated member",
       {{"body", R"({"id":")" + id48 + R"(","id":")" + id48 + R"(","displayCode":"0123abcd"})"}},
       {},
       std::string(kSignInUnreadable)},
      {"missing code", {{"body", R"({"id":")" + id48 + R"("})"}}, {}, std::string(kSignInUnreadable)},
      {"id not a text", {{"body", R"({"id":5,"displayCode":"0123abcd"})"}}, {}, std::string(kSignInUnreadable)},
      {"text after the object", {{"body", started(id48, "0123abcd") + " x"}}, {}, std::string(kSignInUnreadable)},
      {"body broken off", {{"truncate", true}}, {}, std::string(kSignInUnreadable)},
      {"browser not started", nullptr, [&] { browser.fail = true; }, std::string(kBrowserFailed)},
      {"no random source", nullptr,
       [&] { env.random = [](std::span<unsigned char>) -> Result<void> { return fail("random", "test"); }; },
       std::string(kSecureConnectionFailed)},
  };
  for (const auto& c : cases) {
    // Signing in and selecting a company again gives every row something to lose; without that,
    // the checks for a cleared state would pass trivially after the first row.
    sign_in();
    select(kDemoCompany, "Kelpo Demo Matbaa");
    stops = 0;
    browser.clear();
    if (!c.pairing_fault.is_null()) {
      Json fault = c.pairing_fault;
      fault["path"] = "/desktop/pairings";
      service.fault(fault);
    }
    if (c.arrange) c.arrange();
    auto code = begin_login(auth, env, false);
    ASSERT_FALSE(code.has_value()) << c.name;
    EXPECT_EQ(code.error().text, c.text) << c.name;
    // What the command did before it failed stays done: signed out, no company, jobs stopped;
    // no sign-in waits.
    EXPECT_EQ(stops, 1) << c.name;
    EXPECT_FALSE(company().has_value()) << c.name;
    EXPECT_FALSE(pending()) << c.name;
    // The row whose token cannot be deleted is left out here, since its token is still in the
    // store by design of the row.
    if (c.text != kRefreshTokenDeleteFailed) {
      EXPECT_FALSE(session_signed_in()) << c.name;
      EXPECT_FALSE(store->token().has_value()) << c.name;
    }
    // Undone for all rows alike, because the next sign_in and begin_login need a working store,
    // browser, random source and service.
    store->fail_remove = false;
    browser.fail = false;
    env.random = platform::fill_random;
    service.clear_faults();
  }
  // A failed start leaves nothing to exchange.
  EXPECT_EQ(status().value(), early());
  EXPECT_EQ(sent("POST", "/desktop/pairings/exchange"), 0u);

  // Either letter case is a hexadecimal digit; the code goes to the page as received.
  service.fault({{"path", "/desktop/pairings"}, {"body", started(std::string(48, 'F'), "0A1b2C3d")}});
  EXPECT_EQ(begin(), "0A1b2C3d");
  EXPECT_EQ(browser.last(), service.base_url() + "/desktop/connect?id=" + std::string(48, 'F'));
}

// Here begin_login succeeds and the following status call fails. Whatever the cause, a failed
// exchange is final: the pairing is dropped instead of being retried, and the company goes with
// it.
TEST_F(SignIn, ExchangeFailures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;  // after begin_login
    Json exchange_fault;            // null: none
    std::string text;
    // False only for the expired pairing: at 300 s the expiry is found from the local clock,
    // before any request goes out.
    bool exchange_sent = true;
  };
  const Case cases[] = {
      {"expired", [&] { clock.advance(300s); }, nullptr, std::string(kSignInExpired), false},
      {"no reply", {}, {{"drop", true}}, std::string(kUnreachable)},
      {"refused", {}, {{"status", 500}}, std::string(kConfirmationFailed)},
      {"unreadable tokens", {}, {{"body", R"({"accessToken":"a"})"}}, std::string(kSignInUnreadable)},
      {"tokens broken off", {}, {{"truncate", true}}, std::string(kSignInUnreadable)},
      {"account switched off",
       [&] {
         confirm();
         service.set_active(kDemoUser, false);
       },
       nullptr, std::string(kConfirmationFailed)},
      {"account without a company", [&] { confirm(test::kLoneUser); }, nullptr, std::string(kConfirmationFailed)},
  };
  for (const auto& c : cases) {
    // The exact request counts below need a service that starts anew for each row. The clock is
    // not set back after the expired row; each pairing's lifetime runs from its own begin_login,
    // so the later rows are unaffected.
    service.reset();
    begin();
    // Has to come after begin(), which clears the company. Only a company selected while the
    // pairing waits can show that the failed exchange clears it.
    select(kDemoCompany, "Kelpo Demo Matbaa");
    if (c.arrange) c.arrange();
    if (!c.exchange_fault.is_null()) {
      Json fault = c.exchange_fault;
      fault["path"] = "/desktop/pairings/exchange";
      service.fault(fault);
    }
    EXPECT_EQ(status_error(), c.text) << c.name;
    EXPECT_EQ(sent("POST", "/desktop/pairings/exchange"), c.exchange_sent ? 1u : 0u) << c.name;
    EXPECT_FALSE(company().has_value()) << c.name;
    EXPECT_FALSE(pending()) << c.name;
    EXPECT_FALSE(session_signed_in()) << c.name;
    // The sign-in is over: the user starts again.
    EXPECT_EQ(status().value(), early()) << c.name;
  }
}

// The service has already issued tokens when the store refuses the write. The session is then
// given up rather than kept for this run only, and the user is told to sign in again.
TEST_F(SignIn, ASessionThatCannotBeStoredIsReportedOnce) {
  begin();
  confirm();
  store->fail_write = true;
  EXPECT_EQ(status_error(), kStoreWriteEnded);
  // The new refresh token was revoked at the service, since it could not be kept.
  EXPECT_EQ(sent("POST", "/desktop/token/revoke"), 1u);
  // Taken after the failed call, so whatever that call stopped is already counted. The next status
  // must add nothing to it.
  const int stops_after_begin = stops;
  // Written after the failure was reported, as a probe: if the second status ran the sign-out
  // steps again, this record would be gone.
  write_resume({kDemo, kJob, std::nullopt});
  EXPECT_EQ(status().value(), early());
  EXPECT_EQ(stops, stops_after_begin);
  EXPECT_TRUE(resume().company.has_value());
}

// Ends a working session from outside and checks that the next status fails with the matching
// reason, clears company, token and record, and stops the jobs exactly once.
TEST_F(SignIn, ForcedSignOutsAreReportedOnce) {
  struct Case {
    const char* name;
    std::function<void(const Tokens&)> end;
    std::string text;
  };
  const Case cases[] = {
      {"ended at the service",
       [&](const Tokens&) {
         service.end_sessions(kDemoUser, "session_revoked");
         // After 900 s the access token is due for renewal, so the next status has to contact the
         // service with the refresh token and learns there that the session is over.
         clock.advance(900s);
       },
       std::string(kRevoked)},
      {"refresh token used twice",
       [&](const Tokens& tokens) {
         // Someone else renews with a copy of the stored token first.
         http::Request renew(http::Method::post, service.base_url() + "/desktop/token/refresh");
         renew.json({{"refreshToken", std::string(tokens.refresh_token.reveal())}});
         // This renewal uses up the token the application still has stored. When the application
         // later presents the same token, the service sees a second use and ends the session.
         ASSERT_EQ(service.client()->send(renew)->status, 200);
         clock.advance(900s);
       },
       std::string(kReused)},
      {"account switched off",
       [&](const Tokens&) {
         service.set_active(kDemoUser, false);
         clock.advance(900s);
       },
       std::string(kInactive)},
      {"no company left",
       [&](const Tokens&) {
         // The demo user is listed in exactly these three companies, so all of them have to go.
         // Leaving one would make this a different case: EveryStatusChecksTheSelectedCompany
         // removes a single membership and the session survives it.
         for (auto tenant : {kDemoCompany, test::kSecondCompany, test::kLapsedCompany})
           service.set_membership(kDemoUser, tenant, "none");
         clock.advance(900s);
       },
       std::string(kNoMembership)},
      // The token is still fresh here: the access check's 401 ends the session.
      {"ended while the company is checked", [&](const Tokens&) { service.end_sessions(kDemoUser, "session_revoked"); },
       std::string(kRevoked)},
      // Another request ended the session and left its notice.
      {"notice left by another request",
       [&](const Tokens&) {
         service.end_sessions(kDemoUser, "session_expired");
         clock.advance(900s);
         // This call runs into the ended session first and fails, leaving the reason behind. The
         // following status returns that reason as its own error and still performs the sign-out
         // exactly once.
         EXPECT_FALSE(company_client(auth, kDemoCompany, env.log).has_value());
       },
       "Oturum süresi doldu. Yeniden giriş yapın."},
  };
  for (const auto& c : cases) {
    service.reset();
    const Tokens tokens = sign_in();
    select(kDemoCompany, "Kelpo Demo Matbaa");
    write_resume({kDemo, kJob, "Y"});
    // Set to zero after the preparation, so the count covers only the forced sign-out.
    stops = 0;
    c.end(tokens);
    EXPECT_EQ(status_error(), c.text) << c.name;
    EXPECT_EQ(stops, 1) << c.name;
    EXPECT_FALSE(std::filesystem::exists(resume_file())) << c.name;
    EXPECT_FALSE(company().has_value()) << c.name;
    EXPECT_FALSE(store->token().has_value()) << c.name;
    // Reported once: the next call answers signed out and stops nothing.
    EXPECT_EQ(status().value(), early()) << c.name;
    EXPECT_EQ(stops, 1) << c.name;
  }
}

// Plays the first status call of a new run: the refresh token comes from the store, the company
// and the job offer from the resume record. A refused company loses both, but the user stays
// signed in.
TEST_F(SignIn, TheStoredSignInIsResumedAndItsCompanyRestored) {
  struct Case {
    const char* name;
    std::string tenant;
    Json access_fault;  // on the first access check only; null: none
    std::optional<Company> company;
    // What the first status call logs. It checks access twice: once to restore the company and
    // once as the regular check of each status. In the second row the fault serves only the first
    // of these, so 500 is followed by 200 and the view carries no notice. A refusal leaves no
    // company for a second check.
    std::vector<std::string> log;
  };
  const Company lapsed{std::string(test::kLapsedCompany), "Eski Ofset"};
  const Case cases[] = {
      {"allowed",
       std::string(kDemoCompany),
       nullptr,
       kDemo,
       {"GET desktop/access -> 200", "GET desktop/access -> 200"}},
      {"check failed for now",
       std::string(kDemoCompany),
       {{"status", 500}},
       kDemo,
       {"GET desktop/access -> 500", "start-up: access check temporary, selection kept", "GET desktop/access -> 200"}},
      {"refused",
       std::string(test::kLapsedCompany),
       nullptr,
       std::nullopt,
       {"GET desktop/access -> 403", "start-up: access check refused, company selection cleared"}},
  };
  for (const auto& c : cases) {
    service.reset();
    clear_log();
    auth.lock()->session_checked = false;
    auth.lock()->resume_offer.reset();
    client->lock().state().clear();
    // Signs in at the service directly and keeps only the refresh token. With the memory state
    // cleared above, this is all a freshly started program would have.
    store->set(service.sign_in().refresh_token);
    // Forgets the sign-in just made, so that the counts below contain only what the resumption
    // sends.
    service.clear_requests();
    write_resume({c.tenant == kDemoCompany ? kDemo : lapsed, kJob, "Y"});
    if (!c.access_fault.is_null()) {
      Json fault = c.access_fault;
      fault["path"] = "/desktop/access/" + c.tenant;
      service.fault(fault);
    }
    // The job and drive are offered only together with their company; once the company is refused,
    // the view must carry neither.
    const bool offered = c.company.has_value();
    EXPECT_EQ(status().value(), signed_in(c.company, std::nullopt, offered ? std::optional(kJob) : std::nullopt,
                                          offered ? std::optional<std::string>("Y") : std::nullopt))
        << c.name;
    EXPECT_EQ(log(), c.log) << c.name;
    EXPECT_EQ(sent("POST", "/desktop/token/refresh"), 1u) << c.name;
    // The offer is handed out once; the stored sign-in is not tried again.
    EXPECT_EQ(status().value(), signed_in(c.company)) << c.name;
    EXPECT_EQ(sent("POST", "/desktop/token/refresh"), 1u) << c.name;
    EXPECT_EQ(stops, 0) << c.name;
  }
}

// Three failures that may pass leave the stored sign-in in place: an unreadable store, a call that
// comes too early and a lost reply. The view then says resuming, with the reason as a notice, and
// no error is returned.
TEST_F(SignIn, ResumptionThatFailsForNowIsTriedAgain) {
  store->set(service.sign_in().refresh_token);
  store->fail_read = true;
  EXPECT_EQ(status().value(), early(false, true, std::string(kStoredReadFailed)));
  store->fail_read = false;
  // The failure set the pacing: nothing is sent before it has passed.
  EXPECT_EQ(status().value(), early(false, true, std::string(kRetryNotYet)));
  EXPECT_EQ(sent("POST", "/desktop/token/refresh"), 0u);
  // The waiting time seems to the caller like any other failure, so the clock has to move before
  // the next attempt. 4 s are enough after the first failure and 8 s after the second; the test
  // does not pin the shortest wait.
  clock.advance(4s);
  service.fault({{"path", "/desktop/token/refresh"}, {"drop", true}});
  EXPECT_EQ(status().value(), early(false, true, std::string(kUnreachable)));
  // The flag stays false as long as the stored sign-in is undecided, which is what makes later
  // status calls try again. It turns true on success, and also when there is nothing stored or the
  // session has ended.
  EXPECT_FALSE(auth.lock()->session_checked);
  clock.advance(8s);
  EXPECT_EQ(status().value(), signed_in());
  EXPECT_TRUE(auth.lock()->session_checked);
}

TEST_F(SignIn, ResumptionWithoutOrWithAnEndedStoredSignIn) {
  // Nothing stored: signed out, and the store is not asked again.
  EXPECT_EQ(status().value(), early());
  // The number of reads shows that the empty store was remembered, which the equal view alone
  // could not tell.
  const int reads = store->reads;
  EXPECT_EQ(status().value(), early());
  EXPECT_EQ(store->reads, reads);

  // A stored token of a session the service ended: reported once, then signed out.
  auth.lock()->session_checked = false;
  // With the check open again, the next status reads the store as at start-up and finds this
  // token, whose session is ended before it is used.
  store->set(service.sign_in().refresh_token);
  service.end_sessions(kDemoUser, "session_revoked");
  write_resume({kDemo, kJob, "Y"});
  EXPECT_EQ(status_error(), kRevoked);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(std::filesystem::exists(resume_file()));
  EXPECT_TRUE(auth.lock()->session_checked);
  EXPECT_EQ(status().value(), early());
  EXPECT_EQ(stops, 1);
}

// Follows one session through the outcomes of the regular check: allowed, not verifiable, token
// not renewable and refused. Only the refusal takes the company away; the others keep it and at
// most add a notice.
TEST_F(SignIn, EveryStatusChecksTheSelectedCompany) {
  sign_in();
  select(kDemoCompany, "Kelpo Demo Matbaa");
  const std::string access = "/desktop/access/" + std::string(kDemoCompany);
  EXPECT_EQ(status().value(), signed_in(kDemo));
  EXPECT_EQ(status().value(), signed_in(kDemo));
  EXPECT_EQ(sent("GET", access), 2u);

  service.fault({{"path", access}, {"status", 502}});
  EXPECT_EQ(status().value(), signed_in(kDemo, std::string(kAccessUnverified)));

  // A token that cannot be renewed for now: the notice, and no company check.
  clock.advance(900s);
  service.fault({{"path", "/desktop/token/refresh"}, {"status", 503}});
  EXPECT_EQ(status().value(), signed_in(kDemo, std::string(kNotAnswering)));
  // Two successful checks and the 502 make three. The status with the failed renewal added none,
  // since without a valid token the company is not asked about.
  EXPECT_EQ(sent("GET", access), 3u);

  // A refusal clears the company without a failure.
  clock.advance(4s);
  // The 4 s above let the wait after the failed renewal pass. The user still belongs to another
  // active company, so the renewal succeeds and only the access check refuses.
  service.set_membership(kDemoUser, kDemoCompany, "none");
  EXPECT_EQ(status().value(), signed_in());
  EXPECT_EQ(log().back(), "periodic check: access check refused, company selection cleared");
  // Losing the company this way does not stop the jobs, unlike a forced sign-out, which stops them
  // once.
  EXPECT_EQ(stops, 0);

  // A session whose access token names no e-mail address signs nobody in.
  client->lock().state().email.reset();
  EXPECT_EQ(status().value(), early());
}

class SignOut : public SignIn {
 protected:
  std::filesystem::path cache() { return *env.cache_dir; }
  // The nested folder with a non-ASCII name makes deletion go through more than one level and
  // through names beyond plain ASCII.
  void fill_cache() { test::write_text(cache() / std::string(kDemoCompany) / "Müşteriler" / "a.txt", "x"); }
};

// Makes a folder's entries undeletable: without write permission for an ordinary user, with the
// immutable flag for root. False when neither can be had here.
bool make_undeletable(const std::filesystem::path& folder, bool on) {
  // On Linux, removing an entry needs write permission on the folder that holds it, not on the
  // entry itself. Root is not bound by permission bits, hence the other way below.
  if (::geteuid() != 0) return ::chmod(folder.c_str(), on ? 0555 : 0755) == 0;
  const std::string cmd = std::string("chattr ") + (on ? "+i" : "-i") + " '" + folder.string() + "' 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// The last argument of sign_out is false, which keeps the cached job files; everything else about
// the session has to go, here and at the service.
TEST_F(SignOut, EndsTheSignInHereAndAtTheService) {
  sign_in();
  select(kDemoCompany, "Kelpo Demo Matbaa");
  // An offer that no status call has handed out yet must not survive into the next user's session.
  auth.lock()->resume_offer = ResumeOffer{kJob, "Y"};
  write_resume({kDemo, kJob, "Y"});
  fill_cache();

  ASSERT_TRUE(sign_out(auth, env, false).has_value());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(notices_cleared, 1);
  EXPECT_FALSE(company().has_value());
  EXPECT_FALSE(auth.lock()->resume_offer.has_value());
  EXPECT_FALSE(session_signed_in());
  EXPECT_FALSE(store->token().has_value());
  EXPECT_EQ(sent("POST", "/desktop/token/revoke"), 1u);
  EXPECT_FALSE(std::filesystem::exists(resume_file()));
  EXPECT_TRUE(std::filesystem::exists(cache() / std::string(kDemoCompany) / "Müşteriler" / "a.txt"));
  EXPECT_EQ(browser.urls(), std::vector<std::string>{service.base_url() + "/desktop/signout"});

  // Signed out for the rest of the run: the store is not read again.
  const int reads = store->reads;
  EXPECT_EQ(status().value(), early());
  EXPECT_EQ(store->reads, reads);
}

// Signs out with deletion requested, for different states of the cache. The sign-out itself takes
// effect in each row; a file or token that could not be deleted only shows in the returned text. A
// cache path that is a link or a plain file is left alone without an error.
TEST_F(SignOut, DeletingTheJobFiles) {
  const std::filesystem::path elsewhere = dir.path() / "elsewhere";
  test::write_text(elsewhere / "keep.txt", "keep");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    bool remove_fails;
    // No text means that sign_out succeeds, which includes the row where the browser does not
    // start. When both deletions fail, the two messages are joined by a space, the token's first.
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"cache with jobs", [&] { fill_cache(); }, false, std::nullopt},
      {"no cache", [] {}, false, std::nullopt},
      {"cache is a link",
       [&] {
         std::filesystem::create_directories(cache().parent_path());
         std::filesystem::create_directory_symlink(elsewhere, cache());
       },
       false, std::nullopt},
      {"cache is a file", [&] { test::write_text(cache(), "x"); }, false, std::nullopt},
      {"files in use", [&] { fill_cache(); }, true, std::string(kFilesNotDeleted)},
      {"files in use and the stored token",
       [&] {
         fill_cache();
         store->fail_remove = true;
       },
       true, std::string(kRefreshTokenDeleteFailed) + " " + std::string(kFilesNotDeleted)},
      {"stored token only", [&] { store->fail_remove = true; }, false, std::string(kRefreshTokenDeleteFailed)},
      {"browser not started", [&] { browser.fail = true; }, false, std::nullopt},
  };
  for (const auto& c : cases) {
    sign_in();
    c.arrange();
    // The company's folder is the one locked, so its subfolder cannot be removed and the cache
    // folder above it has to remain.
    const auto held = cache() / std::string(kDemoCompany);
    if (c.remove_fails && !make_undeletable(held, true)) GTEST_SKIP() << "no way to make a folder undeletable here";
    auto out = sign_out(auth, env, true);
    // Unlocked before any check, because the remove_all at the end of the row would otherwise fail
    // as well.
    if (c.remove_fails) make_undeletable(held, false);
    EXPECT_EQ(out.has_value() ? std::nullopt : std::optional(out.error().text), c.text) << c.name;
    EXPECT_FALSE(session_signed_in()) << c.name;
    // symlink_status looks at the link itself. Following it would report the target's folder, and
    // the link row could not be told from an ordinary cache.
    const auto kind = std::filesystem::symlink_status(cache()).type();
    if (c.remove_fails) {
      EXPECT_EQ(kind, std::filesystem::file_type::directory) << c.name;
    } else if (std::string_view(c.name) == "cache is a link") {
      EXPECT_EQ(kind, std::filesystem::file_type::symlink) << c.name;
      EXPECT_EQ(test::read_text(elsewhere / "keep.txt"), "keep") << c.name;
    } else if (std::string_view(c.name) == "cache is a file") {
      EXPECT_EQ(kind, std::filesystem::file_type::regular) << c.name;
    } else {
      EXPECT_EQ(kind, std::filesystem::file_type::not_found) << c.name;
    }
    // For a link this removes only the link, so the folder it points to stays intact for later
    // rows.
    std::filesystem::remove_all(cache());
    store->fail_remove = false;
    browser.fail = false;
  }
}

// clear_login drops the waiting pairing and the selected company and stops the jobs, but leaves
// the session: the token stays stored and the next status still answers signed in.
TEST_F(SignOut, ClearingASignInKeepsTheSession) {
  sign_in();
  select(kDemoCompany, "Kelpo Demo Matbaa");
  // Placed by hand, since begin_login would have ended the session this test wants to keep. The
  // service knows no such pairing, so a status that still tried to exchange it could not answer
  // signed in.
  auth.lock()->pending = PendingSignIn{std::string(48, 'a'), Secret("v"), clock.now() + 300s};
  clear_login(auth, env);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(notices_cleared, 1);
  EXPECT_FALSE(pending());
  EXPECT_FALSE(company().has_value());
  EXPECT_TRUE(store->token().has_value());
  EXPECT_EQ(status().value(), signed_in());

  // Nothing waiting: the jobs are stopped all the same.
  clear_login(auth, env);
  EXPECT_EQ(stops, 2);
}

// The SHA-256 hash is 32 bytes long and gives 43 characters of URL-safe base64 without padding;
// the "-" in the expected text is from that alphabet.
TEST(ProofKey, TheChallengeIsTheS256OfTheVerifier) {
  // The example of the proof-key standard.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(DeviceName, CleanedCutAndTrimmed) {
  const std::string hundred(100, 'x');
  // The order of the steps shows in the numbers. Three blanks and 100 letters are cut to 80
  // characters, then trimmed to 77 letters; trimming first would leave 80. Likewise 79 letters, a
  // blank and "z" lose the "z" to the cut and then the blank. One literal is split because a hex
  // escape would otherwise take the following "c" or "d" as a further digit.
  const struct {
    std::optional<std::string> in;
    std::string out;
  } cases[] = {
      {std::nullopt, "Windows"},
      {"", "Windows"},
      {"\t\x01 \x7f \xc2\x85\u3000", "Windows"},  // control characters and blanks only
      {"OFİS-PC", "OFİS-PC"},
      {"a\nb\x1f"
       "c\xc2\x9f"
       "d",
       "abcd"},
      {hundred, std::string(80, 'x')},
      {"   " + hundred, std::string(77, 'x')},  // cut to 80 first, then trimmed
      {std::string(79, 'y') + " z", std::string(79, 'y')},
      {"\xff\xfe", "Windows"},  // not valid Unicode
  };
  // The same rules for COMPUTERNAME alone and for the host name alone.
  for (const auto& c : cases) {
    EXPECT_EQ(device_name(c.in, std::nullopt), c.out) << c.in.value_or("(unset)");
    EXPECT_EQ(device_name(std::nullopt, c.in), c.out) << c.in.value_or("(unset)");
  }
}

// The host name is used whenever cleaning leaves nothing of the computer name, not just when that
// is unset. A usable computer name wins, and if both come out empty the fixed name remains.
TEST(DeviceName, TheHostNameWhenComputerNameGivesNone) {
  const struct {
    std::optional<std::string> computer;
    std::optional<std::string> host;
    std::string out;
  } cases[] = {
      {std::nullopt, "ofis-pc", "ofis-pc"},
      {"", "ofis-pc", "ofis-pc"},
      {" \t\x01", "ofis-pc", "ofis-pc"},  // nothing left of COMPUTERNAME
      {"\xff", "ofis-pc", "ofis-pc"},     // COMPUTERNAME not valid Unicode
      {"MUHASEBE", "ofis-pc", "MUHASEBE"},
      {std::nullopt, "  ofis\n-pc ", "ofis-pc"},
      {"", "", "Windows"},
      {" ", "\t", "Windows"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(device_name(c.computer, c.host), c.out)
        << c.computer.value_or("(unset)") << " / " << c.host.value_or("(unset)");
}

}  // namespace
}  // namespace kelpo::account
