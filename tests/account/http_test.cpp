/*
 * Checks form encoding, then drives HttpClient over TLS against a development service in a process
 * of its own. A test tells the service with fault() how to misbehave, sends, and compares what the
 * caller got with what the service recorded, so faults and clear_requests() must come before the
 * send they are meant for. send() gives an error with a SendFailure kind or a Response; once the
 * head has arrived, a damaged body is still a Response, marked by body_failure.
 */
#include "account/http.hpp"

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "account/multipart.hpp"
#include "account/trust_roots.hpp"
#include "base/encoding.hpp"
#include "base/json.hpp"
#include "support/dev_service.hpp"
#include "support/eventually.hpp"

namespace kelpo::account::http {
namespace {

using namespace std::chrono_literals;

// A space becomes +, so a literal + has to become %2B to be told apart. Text outside ASCII is
// escaped byte by byte from its UTF-8, which is why ü gives %C3%BC.
TEST(FormUrlencode, EncodesLikeTheUrlStandard) {
  const std::pair<std::string, std::string> cases[] = {
      {"Müşteriler/A/2024/", "M%C3%BC%C5%9Fteriler%2FA%2F2024%2F"},
      {"a b+c", "a+b%2Bc"},
      {"*-._~", "*-._%7E"},
      {"=&?#%", "%3D%26%3F%23%25"},
      {"", ""},
  };
  for (const auto& [value, encoded] : cases) EXPECT_EQ(encoding::form_encode({{"k", value}}), "k=" + encoded) << value;
  EXPECT_EQ(encoding::form_encode({{"prefix", "a/"}, {"limit", "500"}, {"after", "x y"}}),
            "prefix=a%2F&limit=500&after=x+y");

  Request request(Method::get, "https://example.test/list");
  request.query("prefix", "Müşteriler/A/2024/").query("limit", "500");
  EXPECT_EQ(request.url(), "https://example.test/list?prefix=M%C3%BC%C5%9Fteriler%2FA%2F2024%2F&limit=500");
}

class HttpAgainstDevService : public ::testing::Test {
 protected:
  // Declared before client, because members are initialised in this order and client is made from
  // service.
  test::DevServiceProcess& service = test::fresh_dev_service();
  std::shared_ptr<HttpClient> client = service.client();

  std::string url(std::string_view path) const { return service.base_url() + std::string(path); }
};

// A bad URL or header value is kept in the request as an error. send() then answers no_reply,
// which would also fit a request lost on its way, so the service's own record has to settle that
// none arrived.
TEST_F(HttpAgainstDevService, RequestsInErrorAreNeverSent) {
  struct Case {
    std::string url;
    std::string header;
  };
  // The first four fail by their URL, the last three by a control byte in the header value: a line
  // feed, 0x7f and 0x01.
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(service.port()) + "/desktop/signout", ""},
      {"ftp://127.0.0.1/desktop/signout", ""},
      {"not a url", ""},
      {"https://", ""},
      {url("/desktop/signout"), "line\nfeed"},
      {url("/desktop/signout"), "delete\x7f"},
      {url("/desktop/signout"), "nul\x01"},
  };
  for (const auto& c : cases) {
    Request request(Method::get, c.url);
    if (!c.header.empty()) request.header("x-tenant-id", c.header);
    EXPECT_TRUE(request.in_error()) << c.url;
    auto reply = client->send(request);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, SendFailure::no_reply);
  }
  EXPECT_EQ(service.requests().size(), 0u);

  // Tabs and bytes from 128 up are valid header values.
  Request fine(Method::get, url("/desktop/signout"));
  fine.header("x-tenant-id", "tab\there \xc3\xbc");
  EXPECT_FALSE(fine.in_error());
  auto reply = client->send(fine);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
}

// An untrusted certificate ends the TLS handshake before any HTTP is sent, so the service counts
// no request. The second process is started for its CA, which did not sign the certificate of the
// first.
TEST_F(HttpAgainstDevService, ACertificateOutsideTheTrustRootsIsRefused) {
  test::DevServiceProcess other;
  HttpClient::Settings embedded_only{std::string(embedded_trust_roots())};
  HttpClient::Settings other_ca{other.ca_pem()};
  for (auto* settings : {&embedded_only, &other_ca}) {
    auto refusing = HttpClient::create(*settings);
    ASSERT_TRUE(refusing.has_value());
    auto reply = (*refusing)->send(Request(Method::get, url("/desktop/signout")));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, SendFailure::no_reply);
  }
  EXPECT_EQ(service.count("GET", "/desktop/signout"), 0u);

  auto trusted = client->send(Request(Method::get, url("/desktop/signout")));
  ASSERT_TRUE(trusted.has_value());
  EXPECT_EQ(trusted->status, 200);

  // The public roots followed by an extra CA, as a development build trusts them.
  auto both = HttpClient::create({std::string(embedded_trust_roots()) + service.ca_pem()});
  ASSERT_TRUE(both.has_value());
  auto extra = (*both)->send(Request(Method::get, url("/desktop/signout")));
  ASSERT_TRUE(extra.has_value());
  EXPECT_EQ(extra->status, 200);
}

// A PEM block whose content is no certificate counts as having none. Failing in create() keeps a
// set-up problem apart from the no_reply of a send.
TEST_F(HttpAgainstDevService, AClientWithoutTrustedCertificatesCannotBeMade) {
  for (const char* pem : {"", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}) {
    auto refused = HttpClient::create({pem});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "Güvenli bağlantı hazırlanamadı");
    EXPECT_EQ(refused.error().detail, "no readable trusted certificate");
  }
}

// Many clients follow a 302 and turn a POST into a GET on the way, so both methods are counted at
// the target.
TEST_F(HttpAgainstDevService, ARedirectReachesTheCallerAndIsNotFollowed) {
  service.fault({{"path", "/desktop/token/revoke"}, {"status", 302}, {"location", url("/desktop/signout")}});
  Request request(Method::post, url("/desktop/token/revoke"));
  request.json({{"refreshToken", "x"}});
  auto reply = client->send(request);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 302);
  EXPECT_EQ(reply->header("Location"), url("/desktop/signout"));
  EXPECT_EQ(service.count("GET", "/desktop/signout"), 0u);
  EXPECT_EQ(service.count("POST", "/desktop/signout"), 0u);
}

TEST_F(HttpAgainstDevService, TheTotalTimeOutEndsAWaitingRequest) {
  // Two delayed replies, one for each failing send below; 3000 ms lies well beyond both budgets, 1
  // s and 500 ms.
  service.fault({{"path", "/desktop/signout"}, {"delayMs", 3000}, {"count", 2}});
  auto quick = service.client(1s);
  auto reply = quick->send(Request(Method::get, url("/desktop/signout")));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, SendFailure::no_reply);

  // A request's own time-out replaces the client's.
  Request own(Method::get, url("/desktop/signout"));
  own.timeout(500ms);
  reply = client->send(own);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, SendFailure::no_reply);

  // Longer too: a reply slower than the client's second arrives. Only the failing requests have
  // short budgets; a loaded machine can take longer than a second for a new TLS connection.
  service.fault({{"path", "/desktop/signout"}, {"delayMs", 1500}});
  Request patient(Method::get, url("/desktop/signout"));
  // A reply after 1500 ms would miss quick's limit of 1 s, so an answer here proves that the
  // request's 60 s took its place.
  patient.timeout(60s);
  reply = quick->send(patient);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 200);
}

// Whether the head arrived decides how a failure is told: a drop before it gives an error, a body
// cut short after it a Response with status 200. A caller that looks at the status alone would
// take part of a body for the whole, so body_complete() has to be asked too.
TEST_F(HttpAgainstDevService, DroppedConnectionsAndBrokenBodiesAreTold) {
  service.fault({{"path", "/desktop/signout"}, {"drop", true}});
  auto dropped = client->send(Request(Method::get, url("/desktop/signout")));
  ASSERT_FALSE(dropped.has_value());
  EXPECT_EQ(dropped.error().kind, SendFailure::no_reply);

  service.fault({{"path", "/desktop/signout"}, {"truncate", true}});
  auto broken = client->send(Request(Method::get, url("/desktop/signout")));
  ASSERT_TRUE(broken.has_value());
  EXPECT_EQ(broken->status, 200);
  EXPECT_EQ(broken->body_failure, BodyFailure::broken);
  EXPECT_FALSE(broken->body_complete());

  // The service itself goes on answering.
  auto fine = client->send(Request(Method::get, url("/desktop/signout")));
  ASSERT_TRUE(fine.has_value());
  EXPECT_TRUE(fine->body_complete());
}

// Whether the other end has closed every open connection of this machine to `port`: one at
// least waits to be closed here (CLOSE_WAIT in the kernel's table) and none is established.
bool all_closed_by_peer(int port) {
  // Only sockets whose remote end is the port are counted, which are the client's; the service's
  // own have it on the local side. Where the tables cannot be read, both counts stay 0 and the
  // answer is false.
  int waiting = 0;
  int established = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = remote.rfind(':');
      // Addresses are written in hexadecimal as address:port, so 0100007F:1F90 has port 0x1F90,
      // which is 8080.
      if (colon == std::string::npos || std::stoi(remote.substr(colon + 1), nullptr, 16) != port) continue;
      // 01 is an established connection and 08 is CLOSE_WAIT; a comparison adds 1 when true and 0
      // when false.
      waiting += state == "08";
      established += state == "01";
    }
  }
  return waiting > 0 && established == 0;
}

// A kept connection that the service let go while it was idle is not used: the request goes
// once, on a fresh connection, and is answered.
TEST(HttpAgainstAQuickService, AKeptConnectionClosedWhileIdleIsNotUsed) {
  test::DevServiceProcess service(
      test::DevServiceOptions{.auto_confirm = false, .data_dir = {}, .extra_args = {"--keep-alive", "1"}});
  std::shared_ptr<HttpClient> client = service.client();
  const auto url = [&](std::string_view path) { return service.base_url() + std::string(path); };
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(client->send(Request(Method::get, url("/desktop/signout"))).has_value());
    // The client now keeps a connection that the service will close. The next send may come only
    // after that close, or it would find a live connection and test nothing.
    ASSERT_TRUE(test::eventually([&] { return all_closed_by_peer(service.port()); }))
        << "the service keeps idle connections";
    service.clear_requests();
    // A POST, because a read that fails on a kept connection is sent again and would hide the use
    // of a dead one.
    Request revoke(Method::post, url("/desktop/token/revoke"));
    revoke.json({{"refreshToken", "x"}});
    auto reply = client->send(revoke);
    ASSERT_TRUE(reply.has_value()) << reply.error().detail;
    EXPECT_EQ(service.count("POST", "/desktop/token/revoke"), 1u);
  }
}

TEST_F(HttpAgainstDevService, AStopRequestCancelsTheTransfer) {
  service.fault({{"path", "/desktop/signout"}, {"delayMs", 2500}});
  std::stop_source stop;
  // The thread uses stop by reference. It is declared after stop and a jthread joins when
  // destroyed, so stop outlives it.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto reply = client->send(Request(Method::get, url("/desktop/signout")), stop.get_token());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, SendFailure::cancelled);
  // The service holds the reply for 2500 ms, so ending within 2 s means the stop at 300 ms cut the
  // transfer short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

  std::stop_source already;
  already.request_stop();
  reply = client->send(Request(Method::get, url("/desktop/signout")), already.get_token());
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, SendFailure::cancelled);
}

class ObjectTransfers : public HttpAgainstDevService {
 protected:
  test::TempDir dir;
  Tokens tokens = service.sign_in();
  std::string content;

  void SetUp() override {
    // The pattern repeats after 251 bytes, a prime, so a lost block of 4096 bytes, 80 more than a
    // multiple of 251, shifts the rest and shows. The counter has 64 bits because 299,999 * 7919
    // is about 2.38 billion, too much for a 32-bit int.
    for (std::uint64_t i = 0; i < 300'000; ++i) content += static_cast<char>((i * 7919) % 251);
    test::write_text(dir.path() / "upload.bin", content);
  }

  // The key travels as a query value and is escaped there, so slashes and letters outside ASCII
  // need no care by the caller.
  Request object_request(Method method, std::string_view key) const {
    Request request(method, url("/api/desktop/workspace/object"));
    request.query("path", std::string(key))
        .bearer(tokens.access_token)
        .header("x-tenant-id", std::string(test::kDemoCompany));
    return request;
  }
};

TEST_F(ObjectTransfers, MultipartUploadsAndStreamedDownloadsCarryTheBytes) {
  auto file = SourceFile::open(dir.path() / "upload.bin");
  ASSERT_TRUE(file.has_value());
  std::atomic<std::uint64_t> read_total = 0;
  auto progress = std::make_shared<const ReadProgress>([&](std::uint64_t n) { read_total += n; });
  auto body = multipart_file_body(random_boundary(), "file", "upload.bin", "application/octet-stream", *file, progress);
  Request put = object_request(Method::put, "Müşteriler/A/2026/SP-1/upload.bin");
  // If-None-Match: * lets the upload create an object but not replace one. The source is moved
  // into the request, so body cannot be sent a second time.
  put.header("If-None-Match", "*").stream(body.content_type, std::move(body.source)).timeout(kTransferTimeout);
  auto stored = client->send(put);
  ASSERT_TRUE(stored.has_value());
  ASSERT_EQ(stored->status, 200) << stored->body.reveal();
  ASSERT_TRUE(stored->header("ETag").has_value());
  // Progress counts the bytes of the file, without the multipart text around them.
  EXPECT_EQ(read_total.load(), content.size());

  std::string received;
  int pieces = 0;
  // The sink is chosen once status and headers are known, so the body of an error reply does not
  // end up in received.
  auto sink_for = [&](const Response& head) -> BodySink {
    if (head.status != 200) return {};
    return [&](std::string_view piece) {
      received.append(piece);
      ++pieces;
      return true;
    };
  };
  auto got = client->send(object_request(Method::get, "Müşteriler/A/2026/SP-1/upload.bin"), sink_for);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->status, 200);
  EXPECT_TRUE(got->body_complete());
  EXPECT_EQ(got->header("etag"), stored->header("ETag"));
  EXPECT_EQ(received, content);
  // More than one piece shows that the body was passed on in parts and not gathered first.
  EXPECT_GT(pieces, 1);
  EXPECT_TRUE(got->body.empty());

  // A sink that refuses stops the transfer and says so.
  auto refused = client->send(object_request(Method::get, "Müşteriler/A/2026/SP-1/upload.bin"),
                              [](const Response&) -> BodySink { return [](std::string_view) { return false; }; });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->body_failure, BodyFailure::sink_failed);

  // A body kept in memory stops at the client's limit.
  HttpClient::Settings small{service.ca_pem()};
  small.max_body = 1000;
  auto limited = HttpClient::create(small);
  ASSERT_TRUE(limited.has_value());
  auto too_large = (*limited)->send(object_request(Method::get, "Müşteriler/A/2026/SP-1/upload.bin"));
  ASSERT_TRUE(too_large.has_value());
  EXPECT_EQ(too_large->body_failure, BodyFailure::too_large);
}

// A request carried out by the service whose reply is lost on a connection kept from an earlier
// request is never sent a second time, unless it only reads: a read goes once more, on a fresh
// connection, and is answered; for any other the caller learns that no reply came.
TEST_F(ObjectTransfers, ARequestWhoseReplyIsLostIsSentAgainOnlyWhenItOnlyReads) {
  const std::string key = "Müşteriler/A/2026/SP-1/once.txt";
  // Builds a new request at each call, because the source is moved in. With an ETag the upload
  // replaces that very version; without one it may only create.
  auto upload = [&](const std::string& text, std::optional<std::string> if_match) {
    test::write_text(dir.path() / "once.txt", text);
    auto file = SourceFile::open(dir.path() / "once.txt");
    auto body = multipart_file_body(random_boundary(), "file", "once.txt", "text/plain", *file, nullptr);
    Request put = object_request(Method::put, key);
    if (if_match)
      put.header("If-Match", *if_match);
    else
      put.header("If-None-Match", "*");
    put.stream(body.content_type, std::move(body.source));
    return put;
  };
  // Sends a request of its own; an empty text stands for no object as well as for a failed read.
  auto current_etag = [&] {
    auto got = client->send(object_request(Method::get, key));
    return got && got->status == 200 ? std::string(got->header("etag").value_or("")) : std::string();
  };
  struct Case {
    const char* method;
    std::string path;
    // A function and not a finished request, as PUT and DELETE need the ETag that is current when
    // their turn comes.
    std::function<Request()> request;
    bool resent;
  };
  // The order counts. GET comes before the PUT because it expects the first text; the PUT is
  // carried out although its reply is lost, so the DELETE has to ask for the new ETag.
  const Case cases[] = {
      {"GET", "/api/desktop/workspace/object", [&] { return object_request(Method::get, key); }, true},
      {"PUT", "/api/desktop/workspace/object", [&] { return upload("second", current_etag()); }, false},
      {"DELETE", "/api/desktop/workspace/object",
       [&] {
         Request del = object_request(Method::del, key);
         del.header("If-Match", current_etag());
         return del;
       },
       false},
      {"POST", "/desktop/token/revoke",
       [&] {
         Request post(Method::post, url("/desktop/token/revoke"));
         post.json({{"refreshToken", "x"}});
         return post;
       },
       false},
  };
  auto first = client->send(upload("first", std::nullopt));
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->status, 200) << first->body.reveal();
  for (const auto& c : cases) {
    // The method is part of the fault because GET, PUT and DELETE share one path: the GET in
    // current_etag() could otherwise use the fault up.
    service.fault({{"path", c.path}, {"method", c.method}, {"dropAfter", true}});
    // An answered request first, so that the faulted one goes out on the kept connection.
    auto warm = client->send(Request(Method::get, url("/desktop/signout")));
    ASSERT_TRUE(warm.has_value());
    Request request = c.request();
    // Cleared after the request is built, since building the PUT or DELETE sends a GET.
    service.clear_requests();
    auto reply = client->send(request);
    if (c.resent) {
      ASSERT_TRUE(reply.has_value()) << c.method << ": " << reply.error().detail;
      EXPECT_EQ(reply->status, 200) << c.method;
      EXPECT_EQ(reply->body.reveal(), "first") << c.method;
      EXPECT_EQ(service.count(c.method, c.path), 2u) << c.method;
    } else {
      ASSERT_FALSE(reply.has_value()) << c.method << " answered " << reply->status;
      EXPECT_EQ(reply.error().kind, SendFailure::no_reply) << c.method;
      // One arrival shows that the service did get the request, so no_reply does not mean that
      // nothing was done.
      EXPECT_EQ(service.count(c.method, c.path), 1u) << c.method;
    }
  }
  // The lost delete was carried out.
  EXPECT_EQ(current_etag(), "");
}

TEST_F(ObjectTransfers, AnUploadWhoseFileFailsWhileSentGetsNoReply) {
  auto file = SourceFile::open(dir.path() / "upload.bin");
  ASSERT_TRUE(file.has_value());
  // Cut after opening, so the upload is still laid out for the full size. With 1000 bytes left the
  // source cannot finish the body, and the transfer is given up.
  std::filesystem::resize_file(dir.path() / "upload.bin", 1000);
  auto body = multipart_file_body(random_boundary(), "file", "upload.bin", "application/octet-stream", *file, nullptr);
  Request put = object_request(Method::put, "a/upload.bin");
  put.header("If-None-Match", "*").stream(body.content_type, std::move(body.source));
  auto reply = client->send(put);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().kind, SendFailure::no_reply);
}

}  // namespace
}  // namespace kelpo::account::http
