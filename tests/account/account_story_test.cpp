// The account commands as the page uses them, through the router of a whole application, against
// the dev service and the desktop keyring (run under scripts/keyring-session).

#include <set>

#include <gtest/gtest.h>

#include "account/token_store.hpp"
#include "platform/credentials.hpp"
#include "support/dev_service.hpp"
#include "support/headless_app.hpp"

namespace kelpo {
namespace {

using json::Json;

// Asked of the keyring directly, as another program would see it.
std::optional<std::string> stored_refresh_token() {
  // Made on the first call and used again by later ones.
  static const auto keyring = platform::make_keyring_store();
  auto found = keyring->read(account::kRefreshTokenTarget);
  // A failed read throws instead of giving nothing; otherwise a broken keyring would look like a
  // token deleted at sign-out.
  if (!found) throw std::runtime_error("the keyring could not be read: " + found.error().describe());
  if (!*found) return std::nullopt;
  return std::string((*found)->secret.reveal());
}

// Runs its own service and keeps one folder for the whole test, so a second application built from
// the same options finds what the first one left, as after a restart. Replies and secrets gather
// here across both runs and are compared at the end.
class AccountStory : public ::testing::Test {
 protected:
  test::DevServiceProcess service;
  test::TempDir dir;
  std::vector<std::string> replies;  // every answer the page got, as text
  std::set<std::string> secrets;     // every token, verifier and pairing id seen on the way

  test::HeadlessApp::Options options() {
    return {.root = dir.path(), .service_url = service.base_url(), .trust_pem = service.ca_pem(), .keyring = true};
  }

  core::Answer call(test::HeadlessApp& app, std::string_view command, const Json& args = Json::object()) {
    auto answer = app.call(command, args);
    // Failures are recorded as well, since an error text could also carry a secret.
    replies.push_back(std::string(command) + ": " + (answer ? answer->dump() : answer.error()));
    // Collected after each call, because tokens can be renewed between calls and the earlier ones
    // must be looked for too. The set drops repeats.
    note_secrets(app);
    return answer;
  }

  void note_secrets(test::HeadlessApp& app) {
    {
      // The session lock ends with this scope, before the keyring is read and the account state is
      // locked.
      auto session = app.auth().client().lock();
      if (session.state().access) secrets.insert(std::string(session.state().access->token.reveal()));
    }
    if (auto refresh = stored_refresh_token()) secrets.insert(*refresh);
    auto state = app.auth().lock();
    // The verifier and pairing id can be read only while a sign-in is pending, so they are caught
    // right after begin_login, before the browser confirms.
    if (state->pending) {
      secrets.insert(std::string(state->pending->verifier.reveal()));
      secrets.insert(state->pending->pairing_id);
    }
  }

  Json status(test::HeadlessApp& app) {
    auto answer = call(app, "auth_status");
    EXPECT_TRUE(answer.has_value()) << answer.error();
    return answer.value_or(Json());
  }
};

TEST_F(AccountStory, SignInChooseACompanyResumeAfterARestartAndSignOut) {
  const std::string company(test::kSecondCompany);
  std::string display_code;
  {
    // The scope is the program's first run; leaving it closes the application, and what follows
    // relies on the files and the keyring alone.
    test::HeadlessApp app(options());
    auto begun = call(app, "begin_login", {{"differentAccount", false}});
    ASSERT_TRUE(begun.has_value()) << begun.error();
    display_code = (*begun)["displayCode"].get<std::string>();
    EXPECT_EQ(display_code.size(), 8u);
    const std::string connect = app.browser().last();
    ASSERT_TRUE(connect.starts_with(service.base_url() + "/desktop/connect?id=")) << connect;
    EXPECT_EQ(status(app)["pending"], true);

    ASSERT_TRUE(service.confirm_in_browser(connect));
    // Starts as an object because `value` throws on a JSON null. Up to five status calls may pass
    // before the sign-in shows; if it never does, the comparison below fails with the last answer.
    Json signed_in = Json::object();
    for (int polls = 0; polls < 5 && signed_in.value("authenticated", false) != true; ++polls) signed_in = status(app);
    // The whole object is compared, so an additional or missing field fails as well.
    EXPECT_EQ(signed_in, (Json{{"selectedCompany", nullptr},
                               {"authenticated", true},
                               {"pending", false},
                               {"resuming", false},
                               {"email", std::string(test::kDemoUser)},
                               {"notice", nullptr},
                               {"resumeJob", nullptr},
                               {"resumeDrive", nullptr}}));
    ASSERT_TRUE(stored_refresh_token().has_value());

    auto companies = call(app, "list_companies");
    ASSERT_TRUE(companies.has_value()) << companies.error();
    ASSERT_EQ(companies->size(), 3u);
    EXPECT_EQ((*companies)[1], (Json{{"tenantId", company}, {"tenantName", "Örnek Reklam Ajansı"}}));

    auto selected = call(app, "select_company", {{"tenantId", company}});
    ASSERT_TRUE(selected.has_value()) << selected.error();
    EXPECT_EQ(*selected, (*companies)[1]);
    EXPECT_EQ(status(app)["selectedCompany"], (*companies)[1]);
    // Compared as text, which also fixes the order of the fields and the nulls written for no job
    // and no drive.
    EXPECT_EQ(
        test::read_text(app.data_dir() / "resume.json"),
        R"({"company":{"tenantId":")" + company + R"(","tenantName":"Örnek Reklam Ajansı"},"job":null,"drive":null})");
  }

  // A job was active when the program ended, and files of it are in the cache.
  const auto data = dir.path() / "local" / "KelpoDesktop";
  // Written while no application runs, so none can overwrite it. This stands in for opening a job,
  // which the test does not do.
  test::write_text(data / "resume.json",
                   R"({"company":{"tenantId":")" + company +
                       R"(","tenantName":"Örnek Reklam Ajansı"},"job":{"id":"e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52",)"
                       R"("orderNumber":"SP-2026-0141","customerName":"Anadolu Ambalaj"},"drive":"Y"})");
  // Gives the sign-out with deleteFiles something to remove; without it the later check on the
  // cache folder could pass for nothing.
  test::write_text(data / "cache" / company / "Müşteriler" / "Anadolu Ambalaj" / "2026" / "SP-2026-0141" / "a.pdf",
                   "pdf");

  {
    test::HeadlessApp app(options());
    // Kept in one variable, because the job to resume is in the first answer only: asking again
    // for the next field would give null. No sign-in is begun here, so the session has to come
    // from the stored token.
    const Json resumed = status(app);
    EXPECT_EQ(resumed["authenticated"], true);
    EXPECT_EQ(resumed["email"], test::kDemoUser);
    EXPECT_EQ(resumed["selectedCompany"]["tenantId"], company);
    EXPECT_EQ(resumed["resumeJob"]["orderNumber"], "SP-2026-0141");
    EXPECT_EQ(resumed["resumeDrive"], "Y");
    // Handed out once.
    EXPECT_EQ(status(app)["resumeJob"], nullptr);

    auto out = call(app, "sign_out", {{"deleteFiles", true}});
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, nullptr);
    // Checked in the keyring itself, not through the application's own view of the session.
    EXPECT_EQ(stored_refresh_token(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(data / "cache"));
    EXPECT_FALSE(std::filesystem::exists(data / "resume.json"));
    EXPECT_EQ(app.browser().last(), service.base_url() + "/desktop/signout");
    EXPECT_EQ(status(app)["authenticated"], false);
  }

  // Nothing secret reached the diagnostics log or a reply; the display code only the reply of
  // begin_login.
  const std::string log = test::read_text(data / "diagnostics.log");
  // Proves that the log was written and read; the searches below would pass on an empty one.
  EXPECT_NE(log.find("GET desktop/access -> 200"), std::string::npos);
  ASSERT_GE(secrets.size(), 4u);  // tokens of two sessions' renewals, verifier, pairing id
  for (const auto& secret : secrets) {
    // An empty secret would be found in any text and a very short one could match by chance, so
    // the length is checked before the search.
    ASSERT_GE(secret.size(), 16u);
    EXPECT_EQ(log.find(secret), std::string::npos);
    for (const auto& reply : replies) EXPECT_EQ(reply.find(secret), std::string::npos) << reply;
  }
  EXPECT_EQ(log.find(display_code), std::string::npos);
  // Starts at 1 because the first reply is begin_login's, the one place where the display code
  // belongs.
  for (std::size_t i = 1; i < replies.size(); ++i) EXPECT_EQ(replies[i].find(display_code), std::string::npos);
}

}  // namespace
}  // namespace kelpo
