// The dev service holds the service's rules, so that a client bug shows up in tests.

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "account/http.hpp"
#include "base/encoding.hpp"
#include "base/fileio.hpp"
#include "base/json.hpp"
#include "base/sha256.hpp"
#include "support/dev_service.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::account::http {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture object for each test, so the service is reset before a test body
// runs. Members are initialised in declaration order: the client is made from a service that has
// already been reset.
class DevService : public ::testing::Test {
 protected:
  test::DevServiceProcess& service = test::fresh_dev_service();
  std::shared_ptr<HttpClient> client = service.client();

  // Throws when no reply came at all, which fails the test, so callers can use the response
  // directly. An HTTP error is still a reply: a 404 or 412 comes back normally and the tests
  // compare its status.
  Response send(Request request) {
    auto reply = client->send(request);
    if (!reply) throw std::runtime_error("no reply: " + reply.error().detail);
    return std::move(*reply);
  }
  Response post(std::string_view path, const json::Json& body) {
    Request request(Method::post, service.base_url() + std::string(path));
    request.json(body);
    return send(std::move(request));
  }
  // Returns the parsed value itself and no reference into the reply, so it may be called on a
  // temporary, as in body_of(send(...)).
  static json::Json body_of(const Response& reply) { return json::parse_strict(reply.body.reveal()).value(); }
};

struct Pairing {
  // A fixed value, so two pairings made from this struct share the same verifier and challenge.
  // Only the id from the service tells them apart.
  std::string verifier = encoding::base64url_encode(std::string(32, 'v'));
  std::string id;
  std::string code;
};

TEST_F(DevService, APairingWaitsForTheBrowserAndChecksTheProofKey) {
  Pairing p;
  // The hash is taken over the verifier's text as sent later, not over the 32 bytes it encodes.
  // The service sees only the hash now and the verifier itself at the exchange.
  auto started = post("/desktop/pairings", {{"challenge", encoding::base64url_encode(sha256(p.verifier))}});
  ASSERT_EQ(started.status, 200);
  p.id = body_of(started)["id"];
  p.code = body_of(started)["displayCode"];
  EXPECT_EQ(p.id.size(), 48u);
  EXPECT_EQ(p.code.size(), 8u);

  const json::Json exchange = {{"deviceName", "pc"}, {"id", p.id}, {"verifier", p.verifier}};
  // Asked twice on purpose: 202 means not confirmed yet, and asking early must not use the pairing
  // up, since a client polls until the browser is done.
  EXPECT_EQ(post("/desktop/pairings/exchange", exchange).status, 202);
  EXPECT_EQ(post("/desktop/pairings/exchange", exchange).status, 202);

  // The browser page shows the display code and a confirmation for this pairing.
  Request page(Method::get, service.base_url() + "/desktop/connect");
  page.query("id", p.id).query("prompt", "login");
  auto shown = send(std::move(page));
  ASSERT_EQ(shown.status, 200);
  EXPECT_NE(shown.body.reveal().find(p.code), std::string::npos);
  // The page's form must carry the id, because the confirmation posts it back to say which pairing
  // is meant.
  EXPECT_NE(shown.body.reveal().find("name=\"id\" value=\"" + p.id + "\""), std::string::npos);

  // Stands in for the browser submitting the form. The email sent here decides whose tokens the
  // exchange hands out, which the access token is checked for below.
  Request confirm(Method::post, service.base_url() + "/desktop/connect/confirm");
  confirm.body("application/x-www-form-urlencoded",
               Secret(encoding::form_encode({{"id", p.id}, {"email", std::string(test::kOtherUser)}})));
  ASSERT_EQ(send(std::move(confirm)).status, 200);

  auto tokens = post("/desktop/pairings/exchange", exchange);
  ASSERT_EQ(tokens.status, 200);
  auto read = read_tokens(tokens.body.reveal());
  // An ASSERT, as the lines below dereference the result and must not run without one.
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->expires_in, 900u);
  EXPECT_EQ(email_from_access_token(read->access_token.reveal()), std::string(test::kOtherUser));
  // A pairing is exchanged once.
  EXPECT_EQ(post("/desktop/pairings/exchange", exchange).status, 404);

  // A wrong verifier is refused and ends the pairing.
  Pairing q;
  auto second = post("/desktop/pairings", {{"challenge", encoding::base64url_encode(sha256(q.verifier))}});
  q.id = body_of(second)["id"];
  EXPECT_EQ(post("/desktop/pairings/exchange", {{"deviceName", "pc"}, {"id", q.id}, {"verifier", "wrong"}}).status,
            400);
  // The right verifier now gets 404 instead of tokens: the one wrong attempt above removed the
  // pairing, so a verifier cannot be guessed by trying again.
  EXPECT_EQ(post("/desktop/pairings/exchange", {{"deviceName", "pc"}, {"id", q.id}, {"verifier", q.verifier}}).status,
            404);

  // A base64url SHA-256 digest takes 43 characters without padding, so a challenge of 5 is refused
  // before any pairing exists.
  EXPECT_EQ(post("/desktop/pairings", {{"challenge", "short"}}).status, 400);
  Request unknown(Method::get, service.base_url() + "/desktop/connect");
  // An id with markup in it: the error page must not repeat it unescaped.
  unknown.query("id", "<script>");
  auto missing = send(std::move(unknown));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body.reveal().find("<script>"), std::string::npos);
}

// A test reads or clears the request log as soon as its client saw a dropped reply: by then the
// entry is final, and nothing of it comes back after the clear (once it came back as an entry
// without a path, and the next test's look at the log threw).
TEST_F(DevService, ADroppedRequestIsLoggedBeforeItsConnectionCloses) {
  // Whether the log entry is written before the connection closes is a matter of timing, so one
  // pass would prove little.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    service.clear_requests();
    service.fault({{"path", "/desktop/records"}, {"drop", true}});
    auto fresh = service.client();  // a fresh connection, so the drop is not sent again
    // The client must report a failure here, not a response. The log is read straight afterwards
    // with no wait, which is the point of the test.
    ASSERT_FALSE(fresh->send(Request(Method::get, service.base_url() + "/desktop/records")));
    const json::Json seen = service.requests();
    ASSERT_EQ(seen.size(), 1u) << seen.dump();
    EXPECT_EQ(seen[0]["path"], "/desktop/records");
    // The entry is still kept for a dropped request; status 0 shows that no HTTP status was sent.
    EXPECT_EQ(seen[0]["status"], 0);
    service.clear_requests();
    // Gives a late write the time to show up. Without the pause the log could look empty just
    // before an entry came back.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(service.requests(), json::Json::array());
  }
}

// A held reply waits until the test clears the faults, so that a test can look at a screen for as
// long as it needs while the service is slow, without outlasting the client's own time-out.
TEST_F(DevService, AHeldReplyWaitsUntilTheFaultsAreCleared) {
  // The loop below takes any log entry as the sign that the request has arrived, so older entries
  // must go first.
  service.clear_requests();
  // The delay is ten minutes, far beyond the 60 seconds waited at the end, so a reply within that
  // time can only come from clearing the faults.
  service.fault({{"path", "/desktop/records"}, {"delayMs", 600'000}, {"held", true}});
  auto fresh = service.client();
  // The send blocks until the reply is released, so it needs its own thread. The future is
  // declared after the client it uses and its destructor waits for the thread, so the client
  // outlives the call even if an assertion leaves the test early.
  auto reply = std::async(std::launch::async, [&] {
    return fresh->send(Request(Method::get, service.base_url() + "/desktop/records")).has_value();
  });
  while (service.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "answered while held";
  service.clear_faults();
  // An ASSERT, because get() on a future that is not ready would block the test instead of failing
  // it.
  ASSERT_EQ(reply.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(reply.get()) << "no reply once released";
}

// A connection's first request may come well after its handshake (a loaded machine holds a
// client up), and idle connections do not hold up a stop.
TEST(DevServiceConnections, AFirstRequestMayComeLateAndAStopDoesNotWaitForIdleOnes) {
  test::DevServiceProcess service;
  const std::string ca = service.ca_pem();
  const std::string url = service.base_url() + "/desktop/signout";
  // The handle keeps its connections open between transfers until it is cleaned up. The second
  // half of the test depends on that to have an idle connection at the time of the stop.
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  CURL* h = handle.get();
  ASSERT_NE(h, nullptr);
  // With CURL_BLOB_COPY libcurl takes its own copy when the option is set. The cast is needed only
  // because the struct's data pointer is not const.
  curl_blob trust{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &trust);
  // Throws the body away by reporting all of it as taken; any other count would make libcurl abort
  // the transfer. The plus sign turns the lambda into a plain function pointer, which a variadic
  // call needs.
  curl_easy_setopt(
      h, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
  // Called once the connection is up, just before the request goes out.
  curl_easy_setopt(
      h, CURLOPT_PREREQFUNCTION, +[](void*, char*, char*, int, int) {
        // The handshake is finished at this point, so the service sees an open connection that
        // stays silent for a second and a half.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return CURL_PREREQFUNC_OK;
      });
  ASSERT_EQ(curl_easy_perform(h), CURLE_OK);
  // Must be a long, since libcurl writes one through the pointer for this query.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  EXPECT_EQ(status, 200);

  // The connection stays open and idle, and the service's idle time is long.
  test::DevServiceProcess slow(
      test::DevServiceOptions{.auto_confirm = false, .data_dir = {}, .extra_args = {"--keep-alive", "60"}});
  // The second process is reached at its own address and with its own CA, so both the URL and the
  // trust blob are replaced on the handle.
  const std::string slow_url = slow.base_url() + "/desktop/signout";
  const std::string slow_ca = slow.ca_pem();
  curl_blob slow_trust{const_cast<char*>(slow_ca.data()), slow_ca.size(), CURL_BLOB_COPY};
  curl_easy_setopt(h, CURLOPT_URL, slow_url.c_str());
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &slow_trust);
  // A null pointer removes the hook, so this request goes out without the wait.
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, nullptr);
  ASSERT_EQ(curl_easy_perform(h), CURLE_OK);
  // With a keep-alive of 60 seconds the connection from the request above is still open, so a
  // service that waited for it would not end in time.
  EXPECT_TRUE(slow.stop()) << "the service waited for an idle connection and was killed";
}

// Two processes use the same data directory one after the other. The inner block ends the first
// before the second starts, and what the second is checked against is copied into the strings
// outside.
TEST(DevServiceOptions, AutoConfirmAndDataThatOutlivesARestart) {
  test::TempDir dir;
  std::string refresh;
  std::string ca;
  {
    test::DevServiceProcess service({.auto_confirm = true, .data_dir = dir.path() / "data", .extra_args = {}});
    auto client = service.client();
    const std::string verifier = encoding::base64url_encode(std::string(32, 'w'));
    Request start(Method::post, service.base_url() + "/desktop/pairings");
    start.json({{"challenge", encoding::base64url_encode(sha256(verifier))}});
    auto started = client->send(start);
    ASSERT_TRUE(started && started->status == 200);
    Request exchange(Method::post, service.base_url() + "/desktop/pairings/exchange");
    exchange.json(
        {{"deviceName", "pc"}, {"id", json::parse_strict(started->body.reveal())->at("id")}, {"verifier", verifier}});
    auto tokens = client->send(exchange);
    // No browser step came before this exchange: with auto_confirm set, the first attempt gets 200
    // where the plain service answers 202.
    ASSERT_TRUE(tokens && tokens->status == 200);
    refresh = std::string(read_tokens(tokens->body.reveal())->refresh_token.reveal());
    ca = service.ca_pem();
  }
  test::DevServiceProcess restarted({.auto_confirm = false, .data_dir = dir.path() / "data", .extra_args = {}});
  // The CA must be kept with the data, or a client that trusted the first run would reject the
  // second.
  EXPECT_EQ(restarted.ca_pem(), ca);
  Request renew(Method::post, restarted.base_url() + "/desktop/token/refresh");
  renew.json({{"refreshToken", refresh}});
  auto renewed = restarted.client()->send(renew);
  ASSERT_TRUE(renewed.has_value());
  EXPECT_EQ(renewed->status, 200);
}

// The base fixture is built first, so the sign-in happens on a service that has just been reset,
// and its tokens are valid for the test.
class DevServiceObjects : public DevService {
 protected:
  Tokens tokens = service.sign_in();

  // Only builds the request and does not send it, so a test can still add a condition header or a
  // body.
  Request object(Method method, std::string_view key) {
    Request request(method, service.base_url() + "/api/desktop/workspace/object");
    request.query("path", std::string(key))
        .bearer(tokens.access_token)
        .header("x-tenant-id", std::string(test::kDemoCompany));
    return request;
  }
  // Writes the multipart body by hand. The line break before the closing delimiter belongs to the
  // delimiter, not to the content, and the bytes must not contain a line that starts with --b. The
  // condition is a header name: If-None-Match with * creates only, If-Match with an etag replaces
  // only that version.
  Response put(std::string_view key, std::string_view bytes, std::string_view condition, std::string_view value) {
    const std::string body =
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
        std::string(bytes) + "\r\n--b--\r\n";
    Request request = object(Method::put, key);
    request.header(std::string(condition), std::string(value)).body("multipart/form-data; boundary=b", Secret(body));
    return send(std::move(request));
  }
};

TEST_F(DevServiceObjects, UploadsAreConditionalAndKeysAreChecked) {
  auto first = put("a/one.txt", "one", "If-None-Match", "*");
  ASSERT_EQ(first.status, 200);
  const std::string etag(*first.header("etag"));
  EXPECT_EQ(put("a/one.txt", "again", "If-None-Match", "*").status, 412);
  EXPECT_EQ(put("a/one.txt", "two", "If-Match", "\"stale\"").status, 412);
  auto second = put("a/one.txt", "two", "If-Match", etag);
  ASSERT_EQ(second.status, 200);
  EXPECT_NE(*second.header("etag"), etag);
  // A condition on a version cannot hold for a key that does not exist, so this is refused and
  // does not create the object.
  EXPECT_EQ(put("a/new.txt", "x", "If-Match", etag).status, 412);

  // In turn: empty, a leading slash, an empty segment, two dot segments, a backslash and a control
  // character. The condition would hold for a new key, so the refusal comes from the key alone.
  for (const char* bad : {"", "/a", "a//b", "a/../b", "a/./b", "a\\b", "a/\x01"}) {
    auto refused = put(bad, "x", "If-None-Match", "*");
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(body_of(refused)["code"], "invalid_path");
  }

  // The etag from before the second upload: a delete must not remove a version its sender has not
  // seen.
  Request stale = object(Method::del, "a/one.txt");
  stale.header("If-Match", etag);
  EXPECT_EQ(send(std::move(stale)).status, 412);
  Request removal = object(Method::del, "a/one.txt");
  removal.header("If-Match", std::string(*second.header("etag")));
  EXPECT_EQ(send(std::move(removal)).status, 204);
  auto gone = send(object(Method::get, "a/one.txt"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(body_of(gone)["code"], "not_found");
}

TEST_F(DevServiceObjects, AnUploadIsExactlyOnePartNamedFile) {
  // Unlike the put helper, this part has no Content-Type line; a disposition alone is enough.
  const std::string head = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n";
  struct Case {
    const char* name;
    std::string body;
    int status;
    // The content expected on a 200. It is not looked at for a refused upload, where the key must
    // not exist at all.
    std::string stored;
  };
  // In the first case the content holds several line breaks followed by dashes, and only the one
  // followed by --b ends it, so "a\r\n--c\r\n-\r\n--" must be stored whole. In the empty part, the
  // blank line after the headers is followed at once by the delimiter.
  const Case cases[] = {
      {"content that begins like the delimiter", head + "a\r\n--c\r\n-\r\n--\r\n--b--\r\n", 200, "a\r\n--c\r\n-\r\n--"},
      {"no line break after the end", head + "z\r\n--b--", 200, "z"},
      {"an empty part", head + "\r\n--b--\r\n", 200, ""},
      {"two parts", head + "1\r\n--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n2\r\n--b--\r\n", 400, ""},
      {"another name", "--b\r\nContent-Disposition: form-data; name=\"other\"\r\n\r\nx\r\n--b--\r\n", 400, ""},
      {"no disposition", "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n", 400, ""},
      {"no closing delimiter", head + "x", 400, ""},
      {"data after the end", head + "x\r\n--b--\r\nmore", 400, ""},
      {"another boundary", "--c\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\nx\r\n--c--\r\n", 400, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A key of its own for each case, so that If-None-Match holds and a 404 afterwards cannot be
    // hidden by an earlier upload.
    const std::string key = "mp/" + std::to_string(++n);
    Request request = object(Method::put, key);
    request.header("If-None-Match", "*").body("multipart/form-data; boundary=b", Secret(c.body));
    EXPECT_EQ(send(std::move(request)).status, c.status) << c.name;
    auto stored = send(object(Method::get, key));
    if (c.status == 200) {
      EXPECT_EQ(stored.status, 200) << c.name;
      EXPECT_EQ(stored.body.reveal(), c.stored) << c.name;
    } else {
      EXPECT_EQ(stored.status, 404) << c.name;
    }
  }

  // A large body arrives in many pieces and is stored whole.
  std::string big(3 << 20, '\0');
  // Three MiB of the delimiter's own characters in a repeating order that never forms the
  // delimiter, as no two dashes are adjacent. False starts thus fall throughout the body, wherever
  // it is split in transit.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>("\r\n-b"[i % 4]);
  ASSERT_EQ(put("mp/big", big, "If-None-Match", "*").status, 200);
  auto whole = send(object(Method::get, "mp/big"));
  ASSERT_EQ(whole.status, 200);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content.
  EXPECT_TRUE(whole.body.reveal() == big);
}

// Five keys lie under p/ and the limit is 2, so the pages hold 2, 2 and 1 items. The keys under o/
// and q/ sort on either side of the prefix and must not appear.
TEST_F(DevServiceObjects, ListingsPageWithACursorUnderAPrefix) {
  for (const char* key : {"p/1", "p/2", "p/3", "p/4", "p/5 ü", "q/1", "o/9"})
    ASSERT_EQ(put(key, key, "If-None-Match", "*").status, 200);
  std::vector<std::string> keys;
  std::optional<std::string> cursor;
  int pages = 0;
  do {
    Request list(Method::get, service.base_url() + "/api/desktop/workspace/objects");
    list.query("prefix", "p/").query("limit", "2");
    // The first request has no cursor. Later ones return the service's own "next" value unchanged,
    // without the test reading anything into it.
    if (cursor) list.query("after", *cursor);
    list.bearer(tokens.access_token).header("x-tenant-id", std::string(test::kDemoCompany));
    auto page = body_of(send(std::move(list)));
    for (const auto& item : page["items"]) {
      keys.push_back(item["path"]);
      // Each object with its members in this order; the content of each is its key.
      ASSERT_EQ(item.size(), 4u);
      // Holds only if the parsed object keeps the order of the text; with sorted members, etag
      // would come first.
      EXPECT_EQ(item.begin().key(), "path");
      EXPECT_TRUE(item["etag"].is_string());
      // Sizes are in bytes, not characters: "p/5 ü" has five characters but is six bytes long in
      // UTF-8.
      EXPECT_EQ(item["size"], item["path"].get<std::string>().size());
      EXPECT_TRUE(item["modifiedAt"].is_string());
    }
    cursor = page["next"].is_null() ? std::nullopt : std::optional<std::string>(page["next"]);
    // The two ways of saying that more follows must agree on each page, the last one included.
    EXPECT_EQ(page["hasMore"].get<bool>(), cursor.has_value());
    ++pages;
  } while (cursor);
  EXPECT_EQ(keys, (std::vector<std::string>{"p/1", "p/2", "p/3", "p/4", "p/5 ü"}));
  EXPECT_EQ(pages, 3);
}

// The statuses tell the causes apart: 401 for a missing, altered or revoked token, 403 for a
// company the user is not in, and 400 when no company is named.
TEST_F(DevServiceObjects, CompanyDataNeedsAValidTokenAndMembership) {
  Request no_token(Method::get, service.base_url() + "/api/desktop/workspace/objects");
  no_token.header("x-tenant-id", std::string(test::kDemoCompany));
  EXPECT_EQ(send(std::move(no_token)).status, 401);

  Request forged(Method::get, service.base_url() + "/api/desktop/workspace/objects");
  std::string token(tokens.access_token.reveal());
  // Picks a replacement that differs from the last character whatever it is, so the altered token
  // is never equal to the real one.
  token.back() = token.back() == 'A' ? 'B' : 'A';
  forged.bearer(Secret(token)).header("x-tenant-id", std::string(test::kDemoCompany));
  EXPECT_EQ(send(std::move(forged)).status, 401);

  Request foreign(Method::get, service.base_url() + "/api/desktop/workspace/objects");
  foreign.bearer(tokens.access_token).header("x-tenant-id", std::string(test::kOtherCompany));
  EXPECT_EQ(send(std::move(foreign)).status, 403);

  Request without_company(Method::get, service.base_url() + "/api/desktop/workspace/objects");
  without_company.bearer(tokens.access_token);
  EXPECT_EQ(send(std::move(without_company)).status, 400);

  // A revoked session's access token is refused at once.
  service.end_sessions(test::kDemoUser, "session_revoked");
  // The token worked until this point by its form alone, so the service must look at the session
  // too and not just at the token's content.
  EXPECT_EQ(send(object(Method::get, "a/x")).status, 401);
}

// First leaves something of several kinds behind: an object, an inactive user, a pending fault and
// a live session. Then it resets the service in the middle of the test and looks for each of them.
TEST_F(DevServiceObjects, AResetLeavesNothingOfTheTestBefore) {
  ASSERT_EQ(put("a/kept.txt", "x", "If-None-Match", "*").status, 200);
  service.set_active(test::kOtherUser, false);
  EXPECT_ANY_THROW(service.sign_in(test::kOtherUser));
  // Set for the listing path, which is not requested until after the reset. If the fault survived,
  // the listing at the end would get a 500.
  service.fault({{"path", "/api/desktop/workspace/objects"}, {"status", 500}, {"count", 5}});
  const std::string refresh(tokens.refresh_token.reveal());

  test::DevServiceProcess& again = test::fresh_dev_service();
  ASSERT_EQ(&again, &service);  // one service for the whole program
  // Checked before anything else is sent, since the requests below are logged too.
  EXPECT_EQ(service.requests().size(), 0u);
  // The sessions and their tokens are gone, and so are the objects and the fault.
  EXPECT_EQ(send(object(Method::get, "a/kept.txt")).status, 401);
  Request renew(Method::post, service.base_url() + "/desktop/token/refresh");
  renew.json({{"refreshToken", refresh}});
  EXPECT_NE(send(std::move(renew)).status, 200);
  // Replaces the fixture's tokens, which object() reads. The next request is then let in, so its
  // 404 speaks of the object and not of the session.
  tokens = service.sign_in();
  EXPECT_EQ(send(object(Method::get, "a/kept.txt")).status, 404);
  Request list(Method::get, service.base_url() + "/api/desktop/workspace/objects");
  list.query("prefix", "").query("limit", "10");
  list.bearer(tokens.access_token).header("x-tenant-id", std::string(test::kDemoCompany));
  auto listed = send(std::move(list));
  ASSERT_EQ(listed.status, 200);
  EXPECT_TRUE(body_of(listed)["items"].empty());
  // The user made inactive is active again.
  EXPECT_NO_THROW(service.sign_in(test::kOtherUser));
}

// The store's files as another run of the service left them: an index, then a journal of later
// changes whose last line was cut short. Everything recorded survives restarts, across the
// journal being folded into the index, and the quota counts what is stored.
TEST(DevServiceObjectsOnDisk, ChangesOutliveRestartsAndTheQuotaCountsWhatIsStored) {
  // A journal folded after a few changes, so that a few dozen requests outgrow it.
  constexpr int kJournalChanges = 64;
  // Declared before the service, so it is destroyed after it and the directory is not removed
  // under a running process.
  test::TempDir dir;
  const fs::path company = dir.path() / "data" / "objects" / std::string(test::kDemoCompany);
  fs::create_directories(company / "blobs");
  // Blobs are named by the hash of their key, not of their content. Each content is 14 bytes long,
  // for example "bytes of old/a", matching the size in the records below.
  for (const char* key : {"old/a", "old/b", "old/c"})
    ASSERT_TRUE(
        fileio::replace_file(company / "blobs" / sha256_hex(key), std::string("bytes of ") + key, fileio::Flush::no));
  const auto stored = [](std::string_view etag) {
    return json::Json{{"etag", etag}, {"size", 14}, {"modified", "2026-12-01T10:00:00.000Z"}};
  };
  ASSERT_TRUE(fileio::replace_file(company / "index.json",
                                   json::dump_pretty({{"old/a", stored("\"ta\"")}, {"old/b", stored("\"tb\"")}}) + "\n",
                                   fileio::Flush::no));
  // The journal has one change to a line: old/c is added, old/a is removed, and the line for old/d
  // breaks off in the middle.
  json::Json put_c = stored("\"tc\"");
  put_c["key"] = "old/c";
  ASSERT_TRUE(fileio::replace_file(
      company / "index.journal",
      json::dump_compact(put_c) + "\n" + R"({"key":"old/a","removed":true})" + "\n" + R"({"key":"old/d","etag":)",
      fileio::Flush::no));

  // What the store should hold, by key and etag: old/b from the index and old/c from the journal,
  // without old/a and old/d. The put and remove helpers keep this map up to date and take their
  // If-Match values from it.
  std::map<std::string, std::string> expected = {{"old/b", "\"tb\""}, {"old/c", "\"tc\""}};
  const auto start = [&] {
    return std::make_unique<test::DevServiceProcess>(
        test::DevServiceOptions{.auto_confirm = false,
                                .data_dir = dir.path() / "data",
                                .extra_args = {"--journal-changes", std::to_string(kJournalChanges)}});
  };
  auto service = start();
  Tokens tokens = service->sign_in();
  auto client = service->client();
  const auto send = [&](Request request) {
    auto reply = client->send(request);
    if (!reply) throw std::runtime_error("no reply: " + reply.error().detail);
    return std::move(*reply);
  };
  // The service lets a connection go after a few seconds idle; a change sent on it just then gets no
  // reply and is not sent again by the client, as the service may have made it. Like the
  // engine, the test then asks the store which it was, and sends the change once more only when
  // the store does not hold it.
  int lost_replies = 0;
  // The made callback asks the store whether the change is there and returns its etag, or nothing
  // if it is not. Only a missing reply is doubtful in this way; other failures throw at once.
  // Sending again uses the same condition header.
  const auto send_change = [&](const Request& request, const std::function<std::optional<std::string>()>& made) {
    auto reply = client->send(request);
    if (reply) return std::move(*reply);
    if (reply.error().kind != SendFailure::no_reply) throw std::runtime_error(reply.error().detail);
    ++lost_replies;
    if (auto etag = made()) {
      // Builds the reply that was lost, so callers need not know about it: 204 for a delete, 200
      // for an upload, with the etag the store gave.
      Response done;
      done.status = request.method() == Method::del ? 204 : 200;
      done.headers.emplace_back("etag", *etag);
      return done;
    }
    auto again = client->send(request);
    if (!again) throw std::runtime_error("no reply: " + again.error().detail);
    return std::move(*again);
  };
  const auto object = [&](Method method, std::string_view key) {
    Request request(method, service->base_url() + "/api/desktop/workspace/object");
    request.query("path", std::string(key))
        .bearer(tokens.access_token)
        .header("x-tenant-id", std::string(test::kDemoCompany));
    return request;
  };
  // Creates or replaces depending on whether the expected map has the key, so callers never state
  // a condition.
  const auto put = [&](std::string_view key, std::string_view bytes) {
    Request request = object(Method::put, key);
    if (auto it = expected.find(std::string(key)); it != expected.end())
      request.header("If-Match", it->second);
    else
      request.header("If-None-Match", "*");
    const std::string body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n" +
                             std::string(bytes) + "\r\n--b--\r\n";
    request.body("multipart/form-data; boundary=b", Secret(body));
    // The change counts as made when the store holds exactly these bytes. That works only if an
    // upload's bytes differ from what the key held before, so callers must not upload the same
    // content twice in a row.
    auto reply = send_change(request, [&]() -> std::optional<std::string> {
      auto held = send(object(Method::get, key));
      if (held.status != 200 || held.body.reveal() != bytes) return std::nullopt;
      return std::string(held.header("etag").value_or(""));
    });
    // Only a success changes the map. An upload refused with 507 leaves the expected contents as
    // they were.
    if (reply.status == 200) expected[std::string(key)] = std::string(*reply.header("etag"));
    return reply.status;
  };
  // The key must be in the map. Its etag is read before the entry is erased, and the entry goes
  // before the reply is known, so callers must check for 204.
  const auto remove = [&](std::string_view key) {
    Request request = object(Method::del, key);
    request.header("If-Match", expected[std::string(key)]);
    expected.erase(std::string(key));
    return send_change(request,
                       [&]() -> std::optional<std::string> {
                         if (send(object(Method::get, key)).status != 404) return std::nullopt;
                         return std::string();
                       })
        .status;
  };
  const auto items = [&] {
    std::vector<json::Json> out;
    std::optional<std::string> cursor;
    do {
      Request list(Method::get, service->base_url() + "/api/desktop/workspace/objects");
      list.query("prefix", "").query("limit", "1000");
      if (cursor) list.query("after", *cursor);
      list.bearer(tokens.access_token).header("x-tenant-id", std::string(test::kDemoCompany));
      auto page = json::parse_strict(send(std::move(list)).body.reveal()).value();
      for (const auto& item : page["items"]) out.push_back(item);
      cursor = page["next"].is_null() ? std::nullopt : std::optional<std::string>(page["next"]);
    } while (cursor);
    return out;
  };
  const auto listed = [&] {
    std::map<std::string, std::string> out;
    for (const auto& item : items()) out[item["path"]] = item["etag"];
    return out;
  };
  // The explicit stop comes first because the assignment would start the new process before
  // destroying the old one, and both would then use one directory. The other helpers capture by
  // reference and pick up the new service, tokens and client.
  const auto restart = [&] {
    service->stop();
    service = start();
    tokens = service->sign_in();
    client = service->client();
  };

  EXPECT_EQ(listed(), expected);
  auto c = send(object(Method::get, "old/c"));
  ASSERT_EQ(c.status, 200);
  EXPECT_EQ(c.body.reveal(), "bytes of old/c");

  // The first change after a cut-short line is kept whole.
  ASSERT_EQ(put("new/first", "1"), 200);
  // The running service could list the change correctly from memory. Only a restart shows that its
  // journal line was not joined to the broken one before it.
  restart();
  EXPECT_EQ(listed(), expected);

  // A change whose reply is lost, made by the service or not, is made once.
  const int lost_before = lost_replies;
  for (const char* lost : {"drop", "dropAfter"}) {
    SCOPED_TRACE(lost);
    for (const char* method : {"PUT", "DELETE"}) {
      // Limited to one method so that the GET which asks the store gets through. The change sent
      // again has the same path and method, so the test relies on the fault being used up by the
      // first request.
      service->fault({{"path", "/api/desktop/workspace/object"}, {"method", method}, {lost, true}});
      if (std::string_view(method) == "PUT") {
        ASSERT_EQ(put(std::string("lost/") + lost, lost), 200);
      } else {
        ASSERT_EQ(remove("new/first"), 204);
        // Puts the object back, so the second round has something to remove as well.
        ASSERT_EQ(put("new/first", "1"), 200);
      }
    }
  }
  // Two kinds of fault, each for an upload and a delete, make four.
  EXPECT_EQ(lost_replies - lost_before, 4);
  EXPECT_EQ(listed(), expected);

  // More changes than the journal holds before it is folded into the index.
  for (int i = 0; i < kJournalChanges * 17 / 10; ++i)
    ASSERT_EQ(put("many/" + std::to_string(i % (kJournalChanges + 6)), std::to_string(i)), 200) << i;
  // The loop above made 64 * 17 / 10 = 108 uploads to 70 keys, so 38 of them replaced an object.
  // This removes many/0, many/7, many/14, many/21 and many/28.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(remove("many/" + std::to_string(i * 7)), 204);
  const auto journal = fileio::read_file(company / "index.journal").value_or("");
  // Without folding, the 108 uploads and 5 removals alone would leave 113 lines. The limit of 70
  // allows the fold to come a few changes late.
  EXPECT_LT(std::count(journal.begin(), journal.end(), '\n'), kJournalChanges + 6) << "the journal was folded";
  // An entry that came from the original index must still be removable after the fold, and must
  // stay away after the restart.
  ASSERT_EQ(remove("old/b"), 204);
  EXPECT_EQ(listed(), expected);
  restart();
  EXPECT_EQ(listed(), expected);

  // The quota counts the stored objects, a replaced object once, and a removed one no longer.
  std::uint64_t used = 0;
  for (const auto& item : items()) used += item["size"].get<std::uint64_t>();
  // Leaves room for exactly ten more bytes, whatever the steps before have stored.
  service->update_company(test::kDemoCompany, {{"quotaBytes", used + 10}});
  struct Step {
    const char* what;
    // A function, so that a step runs when the loop reaches it and its status is checked before
    // the next one starts.
    std::function<int()> act;
    int status;
  };
  // The room left, from ten bytes: 4 after the first upload, still 4 after the refusal, 0 once the
  // six bytes are replaced by ten, still 0 after the next refusal, 10 after the removal and 0 at
  // the end.
  const Step steps[] = {
      {"six bytes fit", [&] { return put("q/one", "123456"); }, 200},
      {"six more do not", [&] { return put("q/two", "123456"); }, 507},
      {"replacing the six with ten fits", [&] { return put("q/one", "1234567890"); }, 200},
      {"one more byte does not", [&] { return put("q/two", "1"); }, 507},
      {"removing makes room", [&] { return remove("q/one"); }, 204},
      {"ten bytes elsewhere fit", [&] { return put("q/two", "1234567890"); }, 200},
  };
  for (const auto& step : steps) EXPECT_EQ(step.act(), step.status) << step.what;
  restart();
  // The store is exactly full, so even one byte is refused if the new process counts the stored
  // objects correctly and still knows the quota.
  EXPECT_EQ(put("q/three", "1"), 507) << "the quota after a restart";
  // Also shows that the refused uploads left no entry behind.
  EXPECT_EQ(listed(), expected);
}

}  // namespace
}  // namespace kelpo::account::http
