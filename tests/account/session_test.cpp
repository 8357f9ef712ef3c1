/*
 * Checks how a session is stored, renewed, used and ended, first with no service behind it and
 * then against a running dev service. Signing in puts a short-lived access token in the client's
 * locked state and a refresh token in the token store; valid_access_token hands out the first or
 * spends the second on a renewal, and send_signed builds on that. Failures are sorted by kind:
 * temporary ones leave the session in place, while ended ones wipe state and store and leave a
 * notice to be taken once. Time moves only when a test advances the fake clock, so lifetimes and
 * retry delays are checked exactly. A lock taken to inspect state must go out of scope before the
 * next call that takes it itself.
 */
#include "account/session.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "account/auth_state.hpp"
#include "account/trust_roots.hpp"
#include "base/encoding.hpp"
#include "runtime/fake_clock.hpp"
#include "support/dev_service.hpp"
#include "support/fake_token_store.hpp"

namespace kelpo::account {
namespace {

using namespace std::chrono_literals;
using Kind = SessionFailure::Kind;

// The wording is spelled out here, so a changed user text fails a test. kNotAnswering belongs to a
// renewal the service answered with an unsuitable status, kRetryNotYet to a call made before the
// retry time, when nothing is sent.
constexpr std::string_view kNotAnswering = "Kelpo sunucusu şu an yanıt vermiyor. Yeniden denenecek.";
constexpr std::string_view kRetryNotYet = "Kelpo sunucusuna şu an ulaşılamıyor. Yeniden denenecek.";
constexpr std::string_view kTooMany = "Çok fazla istek yapıldı. Biraz sonra yeniden denenecek.";
constexpr std::string_view kUnreadable = "Oturum yanıtı doğrulanamadı. Yeniden denenecek.";
constexpr std::string_view kStoredUnreadable = "Kayıtlı oturum okunamadı. Yeniden denenecek.";
constexpr std::string_view kNoStored = "Kayıtlı oturum bulunamadı. Giriş yapın.";
constexpr std::string_view kStoreWriteEnded =
    "Oturum masaüstü anahtarlığına kaydedilemedi. Güvenlik için yeniden giriş yapın.";

// Only the middle of the three dot-separated parts is real: base64url of compact JSON. The outer
// parts are fillers, so the tests using it rely on the e-mail being read without a signature
// check. An empty argument leaves the email key out altogether and gives the payload {}.
std::string token_with_email(std::string_view email) {
  json::Json payload = json::Json::object();
  if (!email.empty()) payload["email"] = std::string(email);
  return "h." + encoding::base64url_encode(json::dump_compact(payload)) + ".s";
}

// The session rules that need no service.
class SessionWithoutService : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, and the client is built from the clock
  // and the store, so it has to stay last.
  runtime::FakeClock clock;
  std::shared_ptr<test::FakeTokenStore> store = std::make_shared<test::FakeTokenStore>();
  // The tests count on nothing listening on this loopback port, so that a request fails in the
  // transport without leaving the machine.
  std::shared_ptr<SessionClient> client = std::make_shared<SessionClient>(
      "https://127.0.0.1:9", *http::HttpClient::create({std::string(embedded_trust_roots())}), store, clock);
};

// The lifetime is held between 1 second and 3600 seconds, whatever the service reports.
TEST_F(SessionWithoutService, StoreSessionSetsLifetimeAndEmail) {
  struct Case {
    std::uint64_t expires_in;
    std::string email_in_token;
    std::optional<std::string> email_before;
    std::chrono::seconds lifetime;
    std::optional<std::string> email_after;
  };
  // 900 lies within the limits and is kept, 0 is raised to 1 s, and 7200 is cut to 3600 s.
  const Case cases[] = {
      {900, "a@b.test", std::nullopt, 900s, "a@b.test"},
      {0, "a@b.test", std::nullopt, 1s, "a@b.test"},
      {7200, "a@b.test", "old@b.test", 3600s, "a@b.test"},
      {60, "", "old@b.test", 60s, "old@b.test"},  // a token without an e-mail keeps the one held
      {60, "", std::nullopt, 60s, std::nullopt},  // and a first sign-in without one signs nobody in
  };
  for (const auto& c : cases) {
    auto lock = client->lock();
    lock.state().clear();
    // The seeds follow clear(), so that they are what store_session finds. Three failures and a
    // retry time 10 s ahead stand for earlier trouble that a successful store has to wipe.
    lock.state().email = c.email_before;
    lock.state().failures = 3;
    lock.state().retry_at = clock.now() + 10s;
    Tokens tokens{Secret(token_with_email(c.email_in_token)), c.expires_in, Secret("refresh-" + c.email_in_token)};
    ASSERT_TRUE(store_session(*client, lock, tokens));
    // The fake clock stands still during the case, so the expiry can be compared exactly instead
    // of within a tolerance.
    EXPECT_EQ(lock.state().access->expiry, clock.now() + c.lifetime);
    EXPECT_EQ(lock.state().email, c.email_after);
    EXPECT_EQ(lock.state().failures, 0u);
    EXPECT_FALSE(lock.state().retry_at.has_value());
    EXPECT_EQ(store->token()->reveal(), "refresh-" + c.email_in_token);
  }
}

// A store that holds nothing and a store that cannot be read must stay distinct: the first ends
// the session, the second may pass and must not cost the user a sign-in.
TEST_F(SessionWithoutService, StoredTokenProblemsSendNothing) {
  // No stored token: the session ends.
  auto ended = valid_access_token(*client);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), (SessionFailure{Kind::session_ended, std::string(kNoStored)}));
  EXPECT_EQ(client->take_forced_sign_out_notice(), std::string(kNoStored));
  // The store is told to delete even though it held nothing. Only a lower bound is checked, so
  // further deletions would not fail the test.
  EXPECT_GE(store->removes.load(), 1);

  // An unreadable store is temporary and paced.
  store->set(Secret("stored"));
  // The token is present but reading it fails, which is the difference from the first half.
  store->fail_read = true;
  auto paced = valid_access_token(*client);
  ASSERT_FALSE(paced.has_value());
  EXPECT_EQ(paced.error(), (SessionFailure{Kind::temporary, std::string(kStoredUnreadable)}));
  {
    auto lock = client->lock();
    EXPECT_EQ(lock.state().failures, 1u);
    // The first failure in a row sets a delay of 4 s, the same first step as for failed renewals.
    EXPECT_EQ(lock.state().retry_at, clock.now() + 4s);
  }
  EXPECT_EQ(client->take_forced_sign_out_notice(), std::nullopt);
  EXPECT_EQ(store->token()->reveal(), "stored");
}

// With a stored token but no access token a renewal has to be tried, and it fails in the
// transport. The refresh token must survive, since it is what the next try will use.
TEST_F(SessionWithoutService, AnUnreachableServiceIsTemporary) {
  store->set(Secret("stored"));
  auto reply = valid_access_token(*client);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), (SessionFailure{Kind::temporary, std::string(kUnreachable)}));
  EXPECT_EQ(store->token()->reveal(), "stored");
}

TEST_F(SessionWithoutService, ASignedRequestWithoutReplyKeepsItsCauseForTheLog) {
  // An access token with an hour left needs no renewal, so the failure comes from the request
  // itself and is no_reply, not the temporary kind a failed renewal gives. The unnamed lock lives
  // until the end of this statement and is released before send_signed runs.
  client->lock().state().access = AccessToken{Secret("tok-3f9a"), clock.now() + 1h};
  auto reply = send_signed(*client, new_request(*client, http::Method::get, client->url("/desktop/companies")));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, Kind::no_reply);
  EXPECT_EQ(reply.error().text, kUnreachable);                          // what the user reads stays the one text
  EXPECT_FALSE(reply.error().detail.empty());                           // the transport's cause, for the log
  EXPECT_EQ(reply.error().detail.find("tok-3f9a"), std::string::npos);  // and never the token
  // The conversion has to carry both parts over: the text for the user and the cause for the log.
  const Error error = to_error(reply.error());
  EXPECT_EQ(error.text, kUnreachable);
  EXPECT_EQ(error.detail, reply.error().detail);
}

TEST_F(SessionWithoutService, TheAuthRecordSharesOneClient) {
  Auth auth(client);
  EXPECT_EQ(&auth.client(), client.get());
  EXPECT_EQ(auth.lock()->client.get(), client.get());
  EXPECT_FALSE(is_signed_in(auth));
  // The e-mail alone decides whether somebody is signed in; no access token is set here. The
  // change is made through the client and seen through the auth record, which shows that they
  // share one state.
  client->lock().state().email = "a@b.test";
  EXPECT_TRUE(is_signed_in(auth));
}

// --- Against the dev service ----------------------------------------------------------------

class SessionAgainstDevService : public ::testing::Test {
 protected:
  // The fixture refers to the service without owning it. The client again comes last because it is
  // built from the members above it.
  test::DevServiceProcess& service = test::fresh_dev_service();
  runtime::FakeClock clock;
  std::shared_ptr<test::FakeTokenStore> store = std::make_shared<test::FakeTokenStore>();
  std::shared_ptr<SessionClient> client =
      std::make_shared<SessionClient>(service.base_url(), service.client(), store, clock);

  // Signs in as the exchange does: the state cleared, then the tokens stored.
  Tokens sign_in(std::string_view email = test::kDemoUser) {
    Tokens tokens = service.sign_in(email);
    auto lock = client->lock();
    lock.state().clear();
    EXPECT_TRUE(store_session(*client, lock, tokens));
    // Clearing the log last makes the counts in a test start at zero after the sign-in.
    service.clear_requests();
    return tokens;
  }

  // Counts renewals that reached the service since the log was last cleared, including those it
  // answered with a fault.
  std::size_t refreshes() { return service.count("POST", "/desktop/token/refresh"); }

  http::Request list_request(std::string_view tenant = test::kDemoCompany) {
    auto request = new_request(*client, http::Method::get, client->url("/api/desktop/workspace/objects"));
    request.query("prefix", "").query("limit", "500");
    add_tenant_header(request, tenant);
    return request;
  }

  // Copies the token while the lock is held, so the result stays valid afterwards. An empty string
  // means that no access token is held.
  std::string held_access_token() {
    auto lock = client->lock();
    return lock.state().access ? std::string(lock.state().access->token.reveal()) : std::string();
  }
};

TEST_F(SessionAgainstDevService, SignInStoresTheSession) {
  Tokens tokens = sign_in();
  EXPECT_TRUE(is_signed_in(*client));
  auto lock = client->lock();
  EXPECT_EQ(lock.state().email, std::string(test::kDemoUser));
  EXPECT_EQ(lock.state().access->expiry, clock.now() + 900s);
  EXPECT_EQ(store->token(), tokens.refresh_token);
}

TEST_F(SessionAgainstDevService, TheAccessTokenIsReusedWhileMoreThan90SecondsRemain) {
  Tokens tokens = sign_in();
  // The service grants 900 s, so 900 - 809 leaves 91 s, just above the limit.
  clock.advance(809s);  // 91 s left
  auto reused = valid_access_token(*client);
  ASSERT_TRUE(reused.has_value());
  EXPECT_EQ(*reused, tokens.access_token);
  EXPECT_EQ(refreshes(), 0u);

  clock.advance(1s);  // exactly 90 s left: too little
  auto renewed = valid_access_token(*client);
  ASSERT_TRUE(renewed.has_value());
  EXPECT_NE(*renewed, tokens.access_token);
  EXPECT_EQ(refreshes(), 1u);
  // The renewal rotated the refresh token and the new one replaced the stored one.
  EXPECT_NE(store->token(), tokens.refresh_token);
  // The new lifetime runs from the moment of renewal: 810 s after sign-in plus 900 s, not from the
  // old expiry.
  EXPECT_EQ(client->lock().state().access->expiry, clock.now() + 900s);
}

TEST_F(SessionAgainstDevService, ConcurrentCallersShareOneRenewal) {
  sign_in();
  // The whole lifetime has passed, so none of the eight callers can be served with the held token.
  clock.advance(900s);
  std::vector<std::string> seen(8);
  {
    // The threads are joined when this vector is destroyed at the end of the block, so the count
    // and the results are read only after every caller has finished.
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < seen.size(); ++i)
      callers.emplace_back([&, i] {
        // Each thread writes only its own element, which needs no lock. The index is captured by
        // value because the loop goes on changing it. A failed caller leaves its element empty,
        // which the comparison below catches.
        auto token = valid_access_token(*client);
        if (token) seen[i] = std::string(token->reveal());
      });
  }
  EXPECT_EQ(refreshes(), 1u);
  for (const auto& token : seen) EXPECT_EQ(token, held_access_token());
}

TEST_F(SessionAgainstDevService, A401FailsWithoutResendingAndTheNextRequestUsesTheNewToken) {
  Tokens tokens = sign_in();
  // The fault applies to one request only, which is why the second request further down gets its
  // 200.
  service.fault({{"path", "/api/desktop/workspace/objects"}, {"status", 401}});
  auto refused = send_signed(*client, list_request());
  ASSERT_FALSE(refused.has_value());
  // The renewal succeeded, yet the caller still gets a temporary failure: the refused request is
  // not repeated on its behalf, and sending it again is left to the caller.
  EXPECT_EQ(refused.error(), (SessionFailure{Kind::temporary, std::string(kSessionRenewed)}));
  EXPECT_EQ(service.count("GET", "/api/desktop/workspace/objects"), 1u);
  EXPECT_EQ(refreshes(), 1u);
  EXPECT_NE(held_access_token(), tokens.access_token.reveal());

  auto next = send_signed(*client, list_request());
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(service.count("GET", "/api/desktop/workspace/objects"), 2u);
  // Still one renewal in total, so the second request went out with the token fetched after the
  // 401.
  EXPECT_EQ(refreshes(), 1u);
}

// Passing the refused token along is what lets late callers be told apart: once the held token
// differs from it, another renewal would be wasted.
TEST_F(SessionAgainstDevService, RequestsRefusedWithOneTokenRenewOnce) {
  Tokens tokens = sign_in();
  // The starting value differs from the expected failure, so a result that was never written
  // cannot pass.
  std::vector<SessionFailure> failures(4, SessionFailure{Kind::no_reply, ""});
  {
    std::vector<std::jthread> callers;
    // Capturing f by reference is sound here: it is itself a reference, so each lambda refers to
    // its own vector element and not to the loop variable.
    for (auto& f : failures)
      callers.emplace_back([&] { f = refresh_after_unauthorized(*client, tokens.access_token); });
  }
  for (const auto& f : failures) EXPECT_EQ(f, (SessionFailure{Kind::temporary, std::string(kSessionRenewed)}));
  EXPECT_EQ(refreshes(), 1u);

  // A 401 after the session ended elsewhere: the same text, and still no renewal.
  {
    auto lock = client->lock();
    end_session(*client, lock, "ended");
  }
  EXPECT_EQ(refresh_after_unauthorized(*client, tokens.access_token),
            (SessionFailure{Kind::temporary, std::string(kSessionRenewed)}));
  EXPECT_EQ(refreshes(), 1u);
}

TEST_F(SessionAgainstDevService, FailedRenewalsArePacedOnTheClock) {
  sign_in();
  // The count outlasts the six rounds, so each renewal in the loop meets the 503.
  service.fault({{"path", "/desktop/token/refresh"}, {"status", 503}, {"count", 100}});
  clock.advance(900s);
  std::size_t sent = 0;
  // The delay doubles from 4 s to 32 s; the next step would be 64 s and is capped at 60 s, where
  // it stays.
  for (auto delay : {4s, 8s, 16s, 32s, 60s, 60s}) {
    SCOPED_TRACE(delay.count());
    auto failed = valid_access_token(*client);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), (SessionFailure{Kind::temporary, std::string(kNotAnswering)}));
    EXPECT_EQ(refreshes(), ++sent);

    // Before the retry time nothing is sent and nothing is counted.
    clock.advance(delay - 1ms);
    auto early = valid_access_token(*client);
    ASSERT_FALSE(early.has_value());
    EXPECT_EQ(early.error(), (SessionFailure{Kind::temporary, std::string(kRetryNotYet)}));
    EXPECT_EQ(refreshes(), sent);
    // This last millisecond brings the clock exactly to the retry time, at which a renewal is
    // allowed again.
    clock.advance(1ms);
  }
  // Six renewals were sent and six early calls held back; only the sent ones count.
  EXPECT_EQ(client->lock().state().failures, 6u);

  service.clear_faults();
  // The loop ended on the retry time, so this call goes through without another advance.
  auto recovered = valid_access_token(*client);
  ASSERT_TRUE(recovered.has_value());
  auto lock = client->lock();
  EXPECT_EQ(lock.state().failures, 0u);
  EXPECT_FALSE(lock.state().retry_at.has_value());
  EXPECT_EQ(lock.state().email, std::string(test::kDemoUser));
}

TEST_F(SessionAgainstDevService, TemporaryFailuresKeepTheSession) {
  Tokens tokens = sign_in();
  struct Case {
    json::Json fault;
    std::string_view text;
  };
  // Any unexpected status, a redirect included, reads as a service that is not answering. A 200
  // whose body is not a complete token answer counts as unreadable instead.
  const Case cases[] = {
      {{{"status", 429}}, kTooMany},
      {{{"status", 500}}, kNotAnswering},
      {{{"status", 404}}, kNotAnswering},
      {{{"status", 302}, {"location", service.base_url() + "/desktop/signout"}}, kNotAnswering},
      {{{"status", 200}, {"code", "not_tokens"}}, kUnreadable},
      {{{"status", 200}, {"truncate", true}}, kUnreadable},
      {{{"drop", true}}, kUnreachable},
  };
  clock.advance(900s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    json::Json fault = c.fault;
    fault["path"] = "/desktop/token/refresh";
    service.fault(fault);
    auto failed = valid_access_token(*client);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), (SessionFailure{Kind::temporary, std::string(c.text)}));
    EXPECT_TRUE(is_signed_in(*client));
    // Even the expired access token stays in place; a failed renewal changes nothing the session
    // holds.
    EXPECT_EQ(held_access_token(), tokens.access_token.reveal());
    EXPECT_EQ(store->token(), tokens.refresh_token);
    EXPECT_EQ(client->take_forced_sign_out_notice(), std::nullopt);
    // 60 s is the longest retry delay, so the next case reaches the service and is not stopped by
    // pacing.
    clock.advance(60s);
  }
  // The redirect was not followed, so its target never saw a request.
  EXPECT_EQ(service.count("GET", "/desktop/signout"), 0u);
  // With the faults used up, the refresh token kept through all the failures still works.
  EXPECT_TRUE(valid_access_token(*client).has_value());
}

TEST_F(SessionAgainstDevService, RefusalsEndTheSessionWithTheirReason) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string_view text;
  };
  const Case cases[] = {
      {"revoked", [&] { service.end_sessions(test::kDemoUser, "session_revoked"); },
       "Bu bilgisayarın oturumu Cihazlarım sayfasından kapatılmış. Yeniden giriş yapın."},
      {"expired", [&] { service.end_sessions(test::kDemoUser, "session_expired"); },
       "Oturum süresi doldu. Yeniden giriş yapın."},
      {"reused", [&] { service.end_sessions(test::kDemoUser, "token_reuse"); },
       "Güvenlik nedeniyle oturum kapatıldı (belirteç yeniden kullanıldı). Yeniden giriş yapın."},
      {"inactive", [&] { service.set_active(test::kDemoUser, false); },
       "Hesabınız pasif olduğu için oturum kapatıldı."},
      {"membership",
       [&] {
         service.fault({{"path", "/desktop/token/refresh"}, {"status", 403}, {"code", "membership_required"}});
       },
       "Etkin bir firma üyeliğiniz veya aboneliğiniz bulunmuyor. Oturum kapatıldı."},
      {"unknown token", [&] { store->set(Secret("not-a-token-of-this-service")); },
       "Kayıtlı oturum geçersiz. Yeniden giriş yapın."},
      {"401 without a body",
       [&] {
         service.fault({{"path", "/desktop/token/refresh"}, {"status", 401}});
       },
       "Oturum sona erdi. Yeniden giriş yapın."},
      {"403 with another code",
       [&] {
         // The code differs from session_revoked only in its capitals and gets the general text,
         // so codes are matched exactly.
         service.fault({{"path", "/desktop/token/refresh"}, {"status", 403}, {"code", "Session_Revoked"}});
       },
       "Oturum sona erdi. Yeniden giriş yapın."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sign_in();
    // Runs after the sign-in, because some cases change what that sign-in created: they end its
    // sessions or overwrite the stored token.
    c.arrange();
    clock.advance(900s);
    auto ended = valid_access_token(*client);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error(), (SessionFailure{Kind::session_ended, std::string(c.text)}));
    EXPECT_FALSE(store->token().has_value());
    EXPECT_FALSE(is_signed_in(*client));
    {
      auto lock = client->lock();
      EXPECT_FALSE(lock.state().access.has_value());
      EXPECT_FALSE(lock.state().retry_at.has_value());
      EXPECT_EQ(lock.state().failures, 0u);
    }
    EXPECT_EQ(client->take_forced_sign_out_notice(), std::string(c.text));
    // Taking the notice removes it, so the user is told once.
    EXPECT_EQ(client->take_forced_sign_out_notice(), std::nullopt);
    // Undoes the "inactive" case before the next sign-in; after the other cases it changes
    // nothing.
    service.set_active(test::kDemoUser, true);
  }
}

TEST_F(SessionAgainstDevService, AReusedRefreshTokenEndsTheSessionForEveryCopy) {
  Tokens tokens = sign_in();
  // Someone else holds a copy of the stored token.
  auto copy_store = std::make_shared<test::FakeTokenStore>();
  copy_store->set(tokens.refresh_token);
  SessionClient copy(service.base_url(), service.client(), copy_store, clock);

  clock.advance(900s);
  // From here the two stores differ: this client holds the new refresh token, the copy still the
  // spent one.
  ASSERT_TRUE(valid_access_token(*client).has_value());  // rotates the token
  auto stolen = valid_access_token(copy);
  ASSERT_FALSE(stolen.has_value());
  EXPECT_EQ(stolen.error().kind, Kind::session_ended);
  EXPECT_EQ(stolen.error().text, session_end_message("token_reuse"));

  clock.advance(900s);
  // The reuse ends the whole session, so the rightful client is refused too, although its own
  // refresh token is the newest.
  auto own = valid_access_token(*client);
  ASSERT_FALSE(own.has_value());
  EXPECT_EQ(own.error().text, session_end_message("token_reuse"));
}

TEST_F(SessionAgainstDevService, ANewTokenThatCannotBeStoredIsRevoked) {
  sign_in();
  // Set only after the sign-in, which must itself be able to store a token. The renewal then
  // spends the old refresh token while the new one cannot be kept, so the session cannot go on.
  store->fail_write = true;
  clock.advance(900s);
  auto ended = valid_access_token(*client);
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), (SessionFailure{Kind::session_ended, std::string(kStoreWriteEnded)}));
  EXPECT_EQ(service.count("POST", "/desktop/token/revoke"), 1u);
  EXPECT_FALSE(store->token().has_value());
  // Reads the service's own record to confirm that the revocation took effect there and was not
  // merely sent.
  const auto sessions = json::parse_strict(test::read_text(service.data_dir() / "sessions.json"));
  ASSERT_TRUE(sessions.has_value());
  EXPECT_EQ((*sessions)[0]["ended"], "session_revoked");
}

TEST_F(SessionAgainstDevService, SignOutRevokesAndForgets) {
  Tokens tokens = sign_in();
  // A user who signs out on purpose must not be shown a notice left from an earlier forced
  // sign-out.
  client->set_forced_sign_out_notice("older notice");
  ASSERT_TRUE(sign_out_session(*client));
  EXPECT_EQ(service.count("POST", "/desktop/token/revoke"), 1u);
  EXPECT_FALSE(store->token().has_value());
  EXPECT_FALSE(is_signed_in(*client));
  EXPECT_EQ(client->take_forced_sign_out_notice(), std::nullopt);

  // The service no longer honours the revoked token.
  auto copy_store = std::make_shared<test::FakeTokenStore>();
  // The client's own store is empty by now, so the token saved before the sign-out is tried
  // through a second client.
  copy_store->set(tokens.refresh_token);
  SessionClient copy(service.base_url(), service.client(), copy_store, clock);
  auto refused = valid_access_token(copy);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, session_end_message("session_revoked"));

  // Without a stored token nothing is revoked; a store that cannot delete is the one failure.
  service.clear_requests();
  EXPECT_TRUE(sign_out_session(*client));
  EXPECT_EQ(service.count("POST", "/desktop/token/revoke"), 0u);
  // The store is already empty, yet a failing delete must still be reported, since the caller
  // could not otherwise rely on the token being gone.
  store->fail_remove = true;
  auto failed = sign_out_session(*client);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text, "Kayıtlı oturum masaüstü anahtarlığından silinemedi.");
}

TEST_F(SessionAgainstDevService, SignedRequestsCarryTokenAndCompany) {
  sign_in();
  auto listed = send_signed(*client, list_request());
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->status, 200);
  const auto log = service.requests();
  ASSERT_EQ(log.size(), 1u);
  // The request log records whether a bearer token was present, not the token.
  EXPECT_EQ(log[0]["bearer"], true);
  EXPECT_EQ(log[0]["tenant"], std::string(test::kDemoCompany));

  // Another company's data is refused to a non-member.
  auto foreign = send_signed(*client, list_request(test::kOtherCompany));
  ASSERT_TRUE(foreign.has_value());
  // Unlike a 401, a 403 comes back as an ordinary reply, with no failure and no renewal, and the
  // caller judges the status.
  EXPECT_EQ(foreign->status, 403);

  // A company id with a line feed is never sent.
  service.clear_requests();
  // The line feed would break the header, so the request fails before it is sent and is reported
  // like a missing reply.
  auto broken = send_signed(*client, list_request("5d0c8a52-3f6e-4b8e-9a71-2c4f6b1d9e30\n"));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind, Kind::no_reply);
  EXPECT_EQ(broken.error().text, kUnreachable);
  EXPECT_EQ(broken.error().detail.find("9a71-2c4f"), std::string::npos);  // the header's value stays out of the log
  EXPECT_EQ(service.requests().size(), 0u);

  // No reply at all gives the unreachable text, also when the request was carried out and its
  // reply lost on a kept connection; it is never sent a second time.
  for (const char* fault : {"drop", "dropAfter"}) {
    service.fault({{"path", "/api/desktop/workspace/objects"}, {fault, true}});
    // Clearing the log leaves the fault armed. The count of 1 below therefore covers this request
    // alone and would show a second attempt.
    service.clear_requests();
    auto dropped = send_signed(*client, list_request());
    ASSERT_FALSE(dropped.has_value()) << fault;
    EXPECT_EQ(dropped.error().kind, Kind::no_reply) << fault;
    EXPECT_EQ(dropped.error().text, kUnreachable) << fault;
    EXPECT_FALSE(dropped.error().detail.empty()) << fault;
    EXPECT_EQ(service.count("GET", "/api/desktop/workspace/objects"), 1u) << fault;
  }
}

// No sign-in comes first, so the store is empty and the failure arises while looking for a token,
// before any request is sent.
TEST_F(SessionAgainstDevService, ASignedRequestWithoutASessionSendsNothing) {
  auto refused = send_signed(*client, list_request());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (SessionFailure{Kind::session_ended, std::string(kNoStored)}));
  EXPECT_EQ(service.requests().size(), 0u);
}

}  // namespace
}  // namespace kelpo::account
