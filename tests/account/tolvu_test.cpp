// The object-store client's own rules, against the dev service: every row of its failure
// table, the requests it sends, and the error replies it reads.

#include "account/tolvu.hpp"

#include <csignal>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "support/dev_service.hpp"
#include "support/service_client.hpp"
#include "support/temp_dir.hpp"

namespace kelpo::account {
namespace {

using json::Json;
using sync::SyncError;
using K = sync::SyncErrorKind;

constexpr std::string_view kObjects = "/api/desktop/workspace/objects";
constexpr std::string_view kObject = "/api/desktop/workspace/object";

// Returns a copy of the error, so it can be called on a temporary result and the answer outlives
// it. Empty means that the operation succeeded.
template <class T>
std::optional<SyncError> error_of(const sync::SyncResult<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(ObjectStoreErrors, FromStatusCodeAndMessage) {
  struct Case {
    std::uint16_t status;
    std::string code;
    std::string message;
    K kind;
    std::string text;  // of Other
  };
  // A known code decides first, whatever the status: 500 with "forbidden" is Forbidden, and even
  // 200 with "not_found" is NotFound. Without a code, 503 and 599 give Unavailable, while a bare
  // 404 stays Other. Control characters are dropped without a replacement, so "line\r\nbreaks"
  // becomes "linebreaks"; the bytes C2 85 are such a character, U+0085. Blanks at the ends go too,
  // the Unicode ones included.
  const Case cases[] = {
      {412, "precondition_failed", "", K::ChangedRemotely, ""},
      {413, "file_too_large", "", K::FileTooLarge, ""},
      {507, "quota_exceeded", "", K::QuotaExceeded, ""},
      {403, "quota_unavailable", "", K::StorageRightUnavailable, ""},
      {400, "invalid_path", "", K::InvalidPath, ""},
      {403, "access_unavailable", "", K::Unavailable, ""},
      {500, "forbidden", "", K::Forbidden, ""},
      {200, "not_found", "", K::NotFound, ""},
      {404, "", "", K::Other, "HTTP 404"},
      {503, "", "", K::Unavailable, ""},
      {599, "", "x", K::Unavailable, ""},
      {409, "", "Çakışma var", K::Other, "HTTP 409: Çakışma var"},
      {418, "teapot", "", K::Other, "HTTP 418: teapot"},
      {418, "teapot", "short and stout", K::Other, "HTTP 418: teapot short and stout"},
      {418, "Not_Found", "", K::Other, "HTTP 418: Not_Found"},
      {400, "", "line\r\nbreaks\tand\x7f\xc2\x85 C1", K::Other, "HTTP 400: linebreaksand C1"},
      {400, "", "   ", K::Other, "HTTP 400"},
      {400, "", "\u2003 spaced \u00a0", K::Other, "HTTP 400: spaced"},
      {204, "", "", K::Other, "HTTP 204"},
  };
  for (const auto& c : cases) {
    const SyncError e = object_store_error_kind(c.status, c.code, c.message);
    EXPECT_EQ(sync::sync_error_kind_name(e.kind()), sync::sync_error_kind_name(c.kind)) << c.status << " " << c.code;
    EXPECT_EQ(e.text(), c.text) << c.status << " " << c.code;
  }
  // 160 characters are kept, counted as characters, not bytes.
  const std::string long_message = std::string(158, 'a') + "ğüşiöçı";
  // The message has 158 + 7 = 165 characters, so two of the Turkish letters fit. Those two take
  // two bytes each, which makes 162 bytes for 160 characters.
  EXPECT_EQ(http_error_text(400, long_message), "HTTP 400: " + std::string(158, 'a') + "ğü");
  // The line breaks go before the cut is made; the other way round 158 letters would be left.
  EXPECT_EQ(http_error_text(400, "\n\n" + std::string(170, 'b')), "HTTP 400: " + std::string(160, 'b'));

  EXPECT_EQ(upload_file_name("a/b/c.pdf"), "c.pdf");
  EXPECT_EQ(upload_file_name("c.pdf"), "c.pdf");
  // A key that ends in a slash has no last part, so the name is empty.
  EXPECT_EQ(upload_file_name("a/b/"), "");
}

// An object with `count` members named m0, m1, ... holding 1, and then `repeat` once more.
std::string many_members(int count, const std::string& repeat = "") {
  std::string out = "{";
  for (int i = 0; i < count; ++i) out += "\"m" + std::to_string(i) + "\":1,";
  if (!repeat.empty()) out += "\"" + repeat + "\":1,";
  // Overwrites the last comma with the closing brace, so at least one member must have been
  // written. many_members(2, "m0") gives {"m0":1,"m1":1,"m0":1}.
  out.back() = '}';
  return out;
}

TEST(ObjectStoreErrors, ListingPages) {
  // The defaults are what a page without hasMore and next must read as: nothing more to come and
  // no cursor.
  struct Page {
    std::vector<sync::RemoteObject> items;
    bool has_more = false;
    std::optional<std::string> next;
  };
  struct Case {
    const char* what;
    std::string body;
    std::optional<Page> page;  // none: unreadable
  };
  // Members the reader does not use may hold anything, yet they still have to be well-formed, free
  // of repeated names and not nested too deep. In the row with 40 members the second m3 comes 36
  // names after the first, so comparing neighbours would not find it. hasMore and next are handed
  // on as sent, even when they disagree.
  const Case cases[] = {
      {"one item, more to come", R"({"items":[{"path":"a","etag":"\"1\"","size":3}],"hasMore":true,"next":"a"})",
       Page{{{"a", "\"1\""}}, true, "a"}},
      {"no hasMore, next null", R"({"items":[],"next":null})", Page{}},
      {"hasMore false with a cursor", R"({"next":"c","hasMore":false,"items":[]})", Page{{}, false, "c"}},
      {"items in their order, escapes read",
       R"({"items":[{"path":"b","etag":"2"},{"etag":"\"1\"","path":"M\u00fc\u015fteriler/a\"b\\c"}]})",
       Page{{{"b", "2"}, {"Müşteriler/a\"b\\c", "\"1\""}}, false, std::nullopt}},
      {"other members of an item, however nested, are ignored",
       R"({"items":[{"meta":{"path":"x","etag":"y"},"path":"a","tags":[{"path":"z"},[]],"etag":"1"}]})",
       Page{{{"a", "1"}}, false, std::nullopt}},
      {"other members of the page are ignored",
       R"({"x":{"items":5,"hasMore":null},"items":[],"y":[1,{"next":3},null]," items":7})", Page{}},
      {"many members of an ignored object", R"({"items":[],"x":)" + many_members(40) + "}", Page{}},
      {"blanks around the page", " \r\n\t{\"items\":[]} \n", Page{}},

      {"hasMore null", R"({"items":[],"hasMore":null})", std::nullopt},
      {"hasMore a text", R"({"items":[],"hasMore":"true"})", std::nullopt},
      {"next a number", R"({"items":[],"next":3})", std::nullopt},
      {"next an object", R"({"items":[],"next":{}})", std::nullopt},
      {"no items", R"({"hasMore":false})", std::nullopt},
      {"items an object", R"({"items":{}})", std::nullopt},
      {"items null", R"({"items":null})", std::nullopt},
      {"an item without etag", R"({"items":[{"path":"a"}]})", std::nullopt},
      {"a path that is no text", R"({"items":[{"path":1,"etag":"x"}]})", std::nullopt},
      {"an etag null", R"({"items":[{"path":"a","etag":null}]})", std::nullopt},
      {"an item that is a number", R"({"items":[1]})", std::nullopt},
      {"an item that is a list", R"({"items":[[]]})", std::nullopt},
      {"items given twice", R"({"items":[],"items":[]})", std::nullopt},
      {"a member of an item given twice", R"({"items":[{"path":"a","path":"b","etag":"1"}]})", std::nullopt},
      {"a member given twice deep in an ignored value", R"({"items":[],"x":[{"a":1,"b":{},"a":2}]})", std::nullopt},
      {"a member given twice in an ignored object of many", R"({"items":[],"x":)" + many_members(40, "m3") + "}",
       std::nullopt},
      {"a list", "[]", std::nullopt},
      {"a text", R"("items")", std::nullopt},
      {"a second value", R"({"items":[]} {})", std::nullopt},
      {"a trailing comma", R"({"items":[],})", std::nullopt},
      {"a byte-order mark", "\xEF\xBB\xBF{\"items\":[]}", std::nullopt},
      {"nested too deep in an ignored value",
       R"({"items":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = read_object_page(c.body);
    // Asserted and not just expected, because the lines below dereference both pages.
    ASSERT_EQ(page.has_value(), c.page.has_value());
    if (!page) continue;
    EXPECT_EQ(page->items, c.page->items);
    EXPECT_EQ(page->has_more, c.page->has_more);
    EXPECT_EQ(page->next, c.page->next);
  }
}

// The initializers build on each other, so the order of declaration counts: service, then the
// client signed in to it, then the store made from that client.
class TolvuClient : public ::testing::Test {
 protected:
  test::DevServiceProcess& service = test::fresh_dev_service();
  test::SignedInClient demo = test::signed_in_client(service);
  TolvuStore store{demo.tenant(test::kDemoCompany)};
  test::TempDir dir;
  // GoogleTest constructs the fixture anew for every test, so the count has to be static for the
  // prefixes to differ.
  std::string prefix = "Müşteriler/İstemci/" + std::to_string(++s_count) + "/";

  static inline int s_count = 0;

  // Runs after the members are built, so the requests made by signing in are dropped as well and a
  // test counts just its own.
  void SetUp() override {
    service.clear_faults();
    service.clear_requests();
  }
  // Runs even when an ASSERT ended the test early, so an unused fault does not reach the next one.
  void TearDown() override { service.clear_faults(); }

  // Without a name, each call overwrites the same src.bin; two sources needed at the same time
  // must be given different names.
  std::filesystem::path file(const std::string& content, const char* name = "src.bin") {
    const auto path = dir.path() / name;
    test::write_text(path, content);
    return path;
  }
  // Creates only: no tag is sent, so the key must be free. It throws because a fatal assertion
  // cannot be used in a function that returns a value; GoogleTest reports the exception as a
  // failure of the test.
  std::string put(const std::string& key, const std::string& content) {
    auto etag = store.upload_remote_object(key, file(content), std::nullopt, {}, {});
    if (!etag) throw std::runtime_error("upload failed: " + etag.error().detail());
    return *etag;
  }
  // A fault answers one request and is then used up, so a test adds as many as it expects
  // requests.
  void fault(std::string_view path, Json fault) {
    fault["path"] = std::string(path);
    service.fault(fault);
  }
  // Goes through all recorded requests, so the latest match wins. Without a match the result is a
  // null value.
  Json last(std::string_view method, std::string_view path) {
    Json found;
    for (const auto& r : service.requests())
      if (r["method"] == method && r["path"] == path) found = r;
    return found;
  }

  // Runs every operation once and answers the kind each failed with ("ok" for success).
  std::vector<std::string> every_operation(TolvuStore& s, const std::string& key, const std::string& etag) {
    std::vector<std::string> out;
    // Generic, because the four results carry different value types.
    auto kind = [](const auto& r) {
      return r ? std::string("ok") : std::string(sync::sync_error_kind_name(r.error().kind()));
    };
    out.push_back(kind(s.list_page(prefix, 500, std::nullopt, {})));
    out.push_back(kind(s.download_remote_object(key, dir.path() / "dl.part", {}, {})));
    out.push_back(kind(s.delete_remote_object(key, etag, {})));
    out.push_back(kind(s.upload_remote_object(key, file("neu", "up.bin"), etag, {}, {})));
    return out;
  }
};

TEST_F(TolvuClient, TheRequestsSent) {
  const std::string key = prefix + "teklif 1+1.pdf";
  const std::string etag = put(key, "v1");
  Json up = last("PUT", kObject);
  // Compared as a list of pairs, which also shows that path is the one parameter. The key contains
  // a plus sign, which would arrive as a blank if it were not escaped.
  EXPECT_EQ(up["query"], Json::array({Json::array({"path", key})}));
  EXPECT_EQ(up["tenant"], test::kDemoCompany);
  EXPECT_TRUE(up["bearer"].get<bool>());

  // The query keys in their order, encoded as the URL standard's form serializer does.
  ASSERT_TRUE(store.list_page("Müşteriler/A/2024/", 500, std::nullopt, {}));
  // In this encoding a slash becomes %2F and ü its two UTF-8 bytes, %C3%BC.
  EXPECT_EQ(last("GET", kObjects)["rawQuery"], "prefix=M%C3%BC%C5%9Fteriler%2FA%2F2024%2F&limit=500");
  ASSERT_TRUE(store.list_page("", 500, std::string("a b"), {}));
  // An empty prefix is still sent, and the blank in the cursor becomes a plus sign.
  EXPECT_EQ(last("GET", kObjects)["rawQuery"], "prefix=&limit=500&after=a+b");

  // The store refuses an upload without any condition, so the first one carried one; that a
  // second upload without a known tag is refused shows it was If-None-Match.
  auto replaced = store.upload_remote_object(key, file("v2"), etag, {}, {});
  ASSERT_TRUE(replaced);
  auto again = store.upload_remote_object(key, file("v3"), std::nullopt, {}, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), K::ChangedRemotely);

  // An empty tag is no condition: refused before sending, never sent as an unconditional request.
  service.clear_requests();
  auto empty_tag = store.delete_remote_object(key, "", {});
  ASSERT_FALSE(empty_tag);
  EXPECT_EQ(empty_tag.error().kind(), K::Unavailable);
  auto empty_upload = store.upload_remote_object(key, file("v4"), std::string(), {}, {});
  ASSERT_FALSE(empty_upload);
  EXPECT_EQ(empty_upload.error().kind(), K::Unavailable);
  EXPECT_TRUE(service.requests().empty());
  // Takes the tag of the second upload, since the first one no longer matches.
  ASSERT_TRUE(store.delete_remote_object(key, *replaced, {}));
}

TEST_F(TolvuClient, UploadsAreReadIn64KiBBlocks) {
  const std::string content(300'000, 'x');
  std::vector<std::uint64_t> blocks;
  auto etag = store.upload_remote_object(prefix + "big", file(content), std::nullopt,
                                         [&](std::uint64_t n) { blocks.push_back(n); }, {});
  ASSERT_TRUE(etag);
  std::uint64_t total = 0;
  for (auto n : blocks) {
    EXPECT_LE(n, kUploadReadSize);
    total += n;
  }
  EXPECT_EQ(total, content.size());
  // 300,000 / 65,536 is about 4.6, so at least five blocks are needed. The upper bound leaves room
  // for some short reads but catches reading in much smaller pieces.
  EXPECT_GE(blocks.size(), 5u);
  EXPECT_LE(blocks.size(), 10u);
}

TEST_F(TolvuClient, AccessTokenAndReplyFailuresOfEveryOperation) {
  const std::string key = prefix + "k";
  const std::string etag = put(key, "inhalt");
  // One entry for each operation, in the order every_operation runs them.
  const std::vector<std::string> all_unavailable(4, "Unavailable");

  // No reply: the connection is dropped before any status. On a client of its own, whose first
  // request opens a connection (resending on a kept one is the HTTP client's test).
  test::SignedInClient own = test::signed_in_client(service);
  TolvuStore own_store(own.tenant(test::kDemoCompany));
  for (auto path : {kObjects, kObject, kObject, kObject}) fault(path, {{"drop", true}});
  EXPECT_EQ(every_operation(own_store, key, etag), all_unavailable);
  service.clear_faults();

  // A 401 renews the tokens and fails without resending.
  service.clear_requests();
  for (auto path : {kObjects, kObject, kObject, kObject}) fault(path, {{"status", 401}});
  EXPECT_EQ(every_operation(store, key, etag), all_unavailable);
  EXPECT_EQ(service.count("GET", kObjects), 1u);
  EXPECT_EQ(service.count("GET", kObject), 1u);
  EXPECT_EQ(service.count("DELETE", kObject), 1u);
  EXPECT_EQ(service.count("PUT", kObject), 1u);
  // Each of the four refused requests led to a renewal of its own.
  EXPECT_EQ(service.count("POST", "/desktop/token/refresh"), 4u);  // each refused token renewed once
  // The next call carries the new token.
  auto listed = store.list_page(prefix, 500, std::nullopt, {});
  ASSERT_TRUE(listed);
  // The object is still there: the faults answered in place of the store, so neither the delete
  // nor the upload took effect.
  EXPECT_EQ(listed->items.size(), 1u);

  // A 401 whose renewal the service refuses ends the session.
  fault(kObjects, {{"status", 401}});
  // The 401 makes the client renew its tokens, and the renewal now meets an ended session. That is
  // what turns Unavailable into SessionExpired.
  service.end_sessions(test::kDemoUser, "session_revoked");
  auto ended = store.list_page(prefix, 500, std::nullopt, {});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().kind(), K::SessionExpired);

  // Without a session: SessionExpired, nothing sent.
  service.clear_requests();
  const std::vector<std::string> all_expired(4, "SessionExpired");
  EXPECT_EQ(every_operation(store, key, etag), all_expired);
  EXPECT_TRUE(service.requests().empty());

  // A refresh token that cannot be read for now: Unavailable, nothing sent.
  test::SignedInClient paced = test::signed_in_client(service);
  TolvuStore paced_store(paced.tenant(test::kDemoCompany));
  {
    // Dropping the access token forces the client to read the refresh token, which fail_read then
    // makes fail. The block gives the lock back before the requests below begin.
    auto lock = paced.client->lock();
    lock.state().access.reset();
  }
  paced.store->fail_read = true;
  service.clear_requests();
  EXPECT_EQ(every_operation(paced_store, key, etag), all_unavailable);
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(TolvuClient, RequestsInErrorAreNeverSent) {
  const std::string key = prefix + "k";
  const std::string etag = put(key, "inhalt");
  service.clear_requests();
  // CR LF inside a tag would end the header line and start a header of the sender's choosing; 0x7f
  // is a control character, which a header value may not contain.
  for (const std::string& bad : {std::string("\"1\"\r\nX-Evil: 1"), std::string("\"1\"\x7f")}) {
    auto removed = store.delete_remote_object(key, bad, {});
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().kind(), K::Unavailable);
    auto uploaded = store.upload_remote_object(key, file("x"), bad, {}, {});
    ASSERT_FALSE(uploaded);
    EXPECT_EQ(uploaded.error().kind(), K::Unavailable);
  }
  // A line break in the tenant makes all four operations fail before sending, the listing and the
  // download included, which carry no tag.
  TolvuStore bad_tenant(demo.tenant(std::string(test::kDemoCompany) + "\n"));
  EXPECT_EQ(every_operation(bad_tenant, key, etag), std::vector<std::string>(4, "Unavailable"));
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(TolvuClient, ErrorRepliesOfTheStore) {
  const std::string key = prefix + "k";
  const std::string etag = put(key, "inhalt");
  struct Case {
    const char* name;
    Json fault;
    K kind;
    std::string text;
  };
  // A body that is no JSON or has no text code leaves the status to decide, though a readable
  // message is still used. The redirect is reported as the reply it is and not followed.
  const Case cases[] = {
      {"a known code", {{"status", 404}, {"code", "not_found"}}, K::NotFound, ""},
      {"a 404 without a body", {{"status", 404}}, K::Other, "HTTP 404"},
      {"a 503 without a body", {{"status", 503}}, K::Unavailable, ""},
      {"a known code decides over the status", {{"status", 500}, {"code", "forbidden"}}, K::Forbidden, ""},
      {"a code that is no text",
       {{"status", 409}, {"body", R"({"code":5,"message":"Sürüm çakışması"})"}},
       K::Other,
       "HTTP 409: Sürüm çakışması"},
      {"an unknown code",
       {{"status", 418}, {"code", "teapot"}, {"message", "kısa"}},
       K::Other,
       "HTTP 418: teapot kısa"},
      {"a body that is no JSON", {{"status", 400}, {"body", "<html>oops</html>"}}, K::Other, "HTTP 400"},
      {"a redirect", {{"status", 302}, {"location", "https://example.test/"}}, K::Other, "HTTP 302"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // One fault for each operation below.
    for (auto path : {kObjects, kObject, kObject, kObject}) fault(path, c.fault);
    // A braced list is evaluated from left to right, so the calls use up the faults in the order
    // they were added.
    const std::optional<SyncError> errors[] = {
        error_of(store.list_page(prefix, 500, std::nullopt, {})),
        error_of(store.download_remote_object(key, dir.path() / "d", {}, {})),
        error_of(store.delete_remote_object(key, etag, {})),
        error_of(store.upload_remote_object(key, file("n"), etag, {}, {})),
    };
    for (const auto& e : errors) {
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(sync::sync_error_kind_name(e->kind()), sync::sync_error_kind_name(c.kind));
      EXPECT_EQ(e->text(), c.text);
    }
    // The same target serves every case, so a file left behind by one of them would show up here.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "d"));
  }
}

TEST_F(TolvuClient, SuccessStatusesAndTheirBodies) {
  const std::string key = prefix + "k";
  const std::string etag = put(key, "inhalt");

  // A listing that cannot be read.
  for (const char* body : {R"({"items":[],"hasMore":null})", R"({"items":[{"path":"a"}]})", "{"}) {
    // The fault sets a body and no status, so the listing counts as answered and fails on its
    // content alone.
    fault(kObjects, {{"body", body}});
    auto page = error_of(store.list_page(prefix, 500, std::nullopt, {}));
    ASSERT_TRUE(page) << body;
    EXPECT_EQ(page->kind(), K::Unavailable);
  }
  fault(kObjects, {{"truncate", true}});
  EXPECT_EQ(error_of(store.list_page(prefix, 500, std::nullopt, {}))->kind(), K::Unavailable);

  // 200 without an ETag: Unavailable, the target is not touched.
  const auto target = dir.path() / "t.part";
  // The method limits the fault to downloads, since the three operations on an object share one
  // path.
  fault(kObject, {{"method", "GET"}, {"body", "bytes"}, {"contentType", "application/octet-stream"}});
  auto no_tag = store.download_remote_object(key, target, {}, {});
  ASSERT_FALSE(no_tag);
  EXPECT_EQ(no_tag.error().kind(), K::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(target));
  // Without the new tag the caller could make no further conditional request for the object, so
  // the upload counts as failed although its status says success.
  fault(kObject, {{"method", "PUT"}, {"body", "{}"}});
  auto put_no_tag = store.upload_remote_object(key, file("n"), etag, {}, {});
  ASSERT_FALSE(put_no_tag);
  EXPECT_EQ(put_no_tag.error().kind(), K::Unavailable);

  // 204: success for a delete only.
  for (const char* method : {"GET", "PUT"}) fault(kObject, {{"method", method}, {"status", 204}});
  auto download_204 = error_of(store.download_remote_object(key, target, {}, {}));
  ASSERT_TRUE(download_204);
  EXPECT_EQ(download_204->text(), "HTTP 204");
  auto upload_204 = error_of(store.upload_remote_object(key, file("n"), etag, {}, {}));
  ASSERT_TRUE(upload_204);
  EXPECT_EQ(upload_204->text(), "HTTP 204");
  fault(kObject, {{"method", "DELETE"}, {"status", 204}});
  // The tag does not match the object, so the success comes from the status 204 alone.
  EXPECT_TRUE(store.delete_remote_object(key, "\"whatever\"", {}));
  // The fault answered; the object is still there.
  ASSERT_TRUE(store.download_remote_object(key, target, {}, {}));
  EXPECT_EQ(test::read_text(target), "inhalt");
}

TEST_F(TolvuClient, ADownloadThatBreaksOffLeavesNoFile) {
  const std::string key = prefix + "k";
  put(key, "inhalt");
  const auto target = dir.path() / "t.part";
  test::write_text(target, "earlier");
  // The ETag is there so that the download gets past the check for one and fails on the cut body.
  fault(kObject, {{"method", "GET"}, {"truncate", true}, {"headers", {{"ETag", "\"t\""}}}});
  std::vector<std::uint64_t> totals;
  auto broken = store.download_remote_object(key, target, [&](std::uint64_t n) { totals.push_back(n); }, {});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), K::Unavailable);
  // The earlier file is gone as well: once the body is being written, a failure removes the
  // target. A reply refused for want of an ETag, in the test above, does not get that far.
  EXPECT_FALSE(std::filesystem::exists(target));
  ASSERT_FALSE(totals.empty());
  EXPECT_EQ(totals.back(), 64u);  // what arrived before the break was written and counted
}

TEST_F(TolvuClient, ADownloadWhoseWriteFailsLeavesNoFile) {
  const std::string key = prefix + "k";
  put(key, std::string(200'000, 'w'));
  const auto target = dir.path() / "t.part";
  // Files of this process may not grow past 64 KiB for the moment: the write fails with EFBIG.
  auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  // By default SIGXFSZ ends the process; with the signal ignored, the write returns an error that
  // the store can report. The limit and the handler are put back before the result is checked, so
  // a failed check does not leave them changed for later tests.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Starts from the old values so that the hard limit stays as it is: a process may raise its soft
  // limit again up to the hard one, but needs privileges to raise the hard one.
  rlimit small = old;
  // 65,536 bytes against an object of 200,000, so the limit is hit in the middle of the transfer.
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = store.download_remote_object(key, target, {}, {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), K::LocalIo);
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A disk that fills up during a download says so, and no file is left.
TEST_F(TolvuClient, ADownloadOntoAFullDiskSaysTheDiskIsFull) {
  const std::string key = prefix + "k";
  put(key, std::string(100'000, 'f'));
  const auto target = dir.path() / "t.part";
  // Linux answers every write to /dev/full with ENOSPC, the error of a full disk, so the test
  // needs no disk to fill.
  std::filesystem::create_symlink("/dev/full", target);
  auto failed = store.download_remote_object(key, target, {}, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), K::LocalIo);
  EXPECT_EQ(sync::sync_error_message(failed.error()),
            "İndirilen dosya diske yazılamadı: disk dolu. Disk alanını kontrol edin.");
  // symlink_status looks at the link itself. Without it the check would follow the link to
  // /dev/full, which exists, and could not tell whether the link was removed.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
}

// A listing page larger than a reply may be is the service answering too much, not failing to
// answer.
TEST_F(TolvuClient, AListingPageOverTheSizeCapSaysTheAnswerWasTooLarge) {
  for (int i = 0; i < 40; ++i) put(prefix + "dosya " + std::to_string(i) + ".txt", "x");
  // The same listing works without the small cap, so the failure below is due to the size alone.
  ASSERT_TRUE(store.list_page(prefix, 500, std::nullopt, {}));
  // The last argument caps a reply at 2,048 bytes. An entry takes at least 56 bytes for its path
  // and the JSON around it, so 40 of them come to 2,240 even before the tags are counted.
  test::SignedInClient capped = test::signed_in_client(service, test::kDemoUser, runtime::real_clock(), 2048);
  TolvuStore small{capped.tenant(test::kDemoCompany)};
  auto failed = small.list_page(prefix, 500, std::nullopt, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), K::Unavailable);
  // The kind is Unavailable, as for other failed replies, so only the message tells this case
  // apart.
  EXPECT_EQ(sync::sync_error_message(failed.error()),
            "Tolvu beklenenden büyük bir yanıt gönderdi; dosya listesi alınamadı.");
}

TEST_F(TolvuClient, AStoppedTransferFailsAndLeavesNoFile) {
  const std::string key = prefix + "k";
  // 4 MiB, so that plenty is still to come when the first progress report asks for the stop.
  put(key, std::string(4 << 20, 'z'));
  const auto target = dir.path() / "t.part";
  std::stop_source stop;
  auto got = store.download_remote_object(
      key, target, [&](std::uint64_t) { stop.request_stop(); }, stop.get_token());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), K::Unavailable);
  EXPECT_FALSE(std::filesystem::exists(target));

  std::stop_source stop_upload;
  // At 64 KiB a read the source takes at least 64 reads, and the stop is requested after the first
  // report.
  auto up = store.upload_remote_object(
      prefix + "u", file(std::string(4 << 20, 'u')), std::nullopt, [&](std::uint64_t) { stop_upload.request_stop(); },
      stop_upload.get_token());
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().kind(), K::Unavailable);
  // Nothing was stored under the key.
  auto missing = store.download_remote_object(prefix + "u", target, {}, {});
  ASSERT_FALSE(missing);
  // The body broke off before its end, so the service must not have kept the part it received.
  EXPECT_EQ(missing.error().kind(), K::NotFound);
}

TEST_F(TolvuClient, ASourceThatShrinksWhileSentFailsTheUpload) {
  // 1 MiB is more than one read takes, so part of the file is still unread when it is cut.
  const auto source = file(std::string(1 << 20, 's'));
  bool cut = false;
  auto up = store.upload_remote_object(prefix + "s", source, std::nullopt,
                                       [&](std::uint64_t) {
                                         // Runs inside the first progress report. The rest of the
                                         // file is gone then, and the upload can no longer deliver
                                         // the size it began with.
                                         if (!cut) std::filesystem::resize_file(source, 1000);
                                         cut = true;
                                       },
                                       {});
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().kind(), K::Unavailable);
  // Neither the 1,000 bytes left nor the part already sent may end up as an object.
  EXPECT_EQ(error_of(store.download_remote_object(prefix + "s", dir.path() / "t", {}, {}))->kind(), K::NotFound);
}

TEST_F(TolvuClient, TooLargeIsRefusedEvenWithoutASession) {
  const auto huge = dir.path() / "huge.bin";
  test::write_text(huge, "");
  // Grows the empty file to one byte over the limit without writing its content.
  std::filesystem::resize_file(huge, sync::kMaxUploadBytes + 1);
  test::SignedInClient nobody = test::signed_in_client(service);
  // Both steps are needed: the stored refresh token would let the client obtain a new access
  // token, and the state in memory may still hold one.
  nobody.store->set(std::nullopt);
  nobody.client->lock().state().clear();
  TolvuStore s(nobody.tenant(test::kDemoCompany));
  service.clear_requests();
  auto refused = s.upload_remote_object(prefix + "huge.bin", huge, std::nullopt, {}, {});
  ASSERT_FALSE(refused);
  // The session would fail with SessionExpired, as every operation without one does, so this kind
  // shows that the file is looked at first. The same holds for LocalIo below.
  EXPECT_EQ(refused.error().kind(), K::FileTooLarge);
  auto missing = s.upload_remote_object(prefix + "x", dir.path() / "none", std::nullopt, {}, {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), K::LocalIo);
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace kelpo::account
