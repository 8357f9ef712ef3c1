/*
 * Checks the text protocol between the page and the shell: requests in, replies and the start-up
 * script out, and the rules for keys, page addresses and event names. A request passes a size
 * bound and a key comparison before its JSON is parsed into a command and arguments. Refusals come
 * back as error texts that begin with "invalid request: ", and replies are JSON envelopes marked
 * by "ok".
 */
#include "shell/bridge_protocol.hpp"

#include <set>

#include <gtest/gtest.h>

namespace kelpo::shell {
namespace {

// As long as a key from new_bridge_key, and made of a digit such keys may contain.
const std::string kKey(64, 'a');

TEST(BridgeProtocol, ReadsARequestWithTheRunsKey) {
  const auto r = parse_bridge_request(
      R"({"key":")" + kKey + R"(","cmd":"read_records","args":{"tenantId":"t","orderPage":2}})", kKey);
  ASSERT_TRUE(r) << r.error().describe();
  EXPECT_EQ(r->command, "read_records");
  EXPECT_EQ(r->args, (json::Json{{"tenantId", "t"}, {"orderPage", 2}}));

  const auto no_args = parse_bridge_request(R"({"key":")" + kKey + R"(","cmd":"open_jobs"})", kKey);
  ASSERT_TRUE(no_args);
  // Left-out arguments become an empty object, so a handler sees no difference from "args":{}.
  EXPECT_EQ(no_args->args, json::Json::object());

  // Arguments that are not an object reach the handler as sent.
  const auto list = parse_bridge_request(R"({"key":")" + kKey + R"(","cmd":"x","args":[1]})", kKey);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->args, json::Json::array({1}));
}

TEST(BridgeProtocol, RefusesRequestsWithoutTheKey) {
  const std::string wrong(64, 'b');
  // The key must match in full: 63 of its characters or one extra are refused like a different
  // key. A repeated "key" is refused even when both values are right, and so is a missing or
  // non-text "cmd".
  const std::string cases[] = {
      R"({"cmd":"open_jobs"})",
      R"({"key":")" + wrong + R"(","cmd":"open_jobs"})",
      R"({"key":")" + kKey.substr(1) + R"(","cmd":"open_jobs"})",
      R"({"key":")" + kKey + R"(x","cmd":"open_jobs"})",
      R"({"key":7,"cmd":"open_jobs"})",
      R"({"key":")" + kKey + R"("})",
      R"({"key":")" + kKey + R"(","cmd":5})",
      R"({"key":")" + kKey + R"(","key":")" + kKey + R"(","cmd":"a"})",
      R"(["not an object"])",
      "not json",
      "",
      // Nesting no reader takes, so nothing that walks a request can recurse deeply.
      R"({"key":")" + kKey + R"(","cmd":"a","args":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
  };
  for (const std::string& message : cases) {
    const auto r = parse_bridge_request(message, kKey);
    ASSERT_FALSE(r) << message;
    EXPECT_TRUE(r.error().text.starts_with("invalid request: ")) << r.error().text;
  }
}

// The key is compared before anything else is read: a stranger's message costs the main thread
// nothing, however large or broken the rest of it is.
TEST(BridgeProtocol, AWrongKeyIsRefusedBeforeTheMessageIsRead) {
  const std::string wrong(64, 'b');
  const std::string rest = R"(","cmd":"a","args":[)" + std::string(2'000'000, '{') + "]}";
  // The second and third messages are valid JSON with the right key, but the key is not at the
  // very start: "cmd" or a space comes before it. They too count as a wrong key, so a sender must
  // write {"key":" first, without spaces.
  for (const std::string& message : {R"({"key":")" + wrong + rest, R"({"cmd":"a","key":")" + kKey + R"("})",
                                     R"( {"key":")" + kKey + R"(","cmd":"a"})"}) {
    const auto r = parse_bridge_request(message, kKey);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "invalid request: wrong key") << message.substr(0, 80);
  }
  // With the right key the rest is read as before, and refused when broken.
  const auto broken = parse_bridge_request(R"({"key":")" + kKey + rest, kKey);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().text, "invalid request: wrong key");
}

// A message is measured before it is parsed: parsing a huge one would hold the main thread and
// take many times its size in memory.
TEST(BridgeProtocol, RefusesAMessageLargerThanTheBoundBeforeReadingIt) {
  const std::string head = R"({"key":")" + kKey + R"(","cmd":"downloads_move","args":{"names":[")";
  const std::string tail = R"("]}})";
  // Fills the one name with as many letters as bring the whole message to exactly size bytes. The
  // size must be at least that of head and tail together, or the unsigned subtraction wraps round.
  auto message_of_size = [&](std::size_t size) {
    return head + std::string(size - head.size() - tail.size(), 'a') + tail;
  };

  const auto largest = parse_bridge_request(message_of_size(kMaxBridgeMessage), kKey);
  ASSERT_TRUE(largest) << largest.error().describe();
  EXPECT_EQ(largest->command, "downloads_move");

  // The bound itself is still allowed; one byte more is refused.
  const auto larger = parse_bridge_request(message_of_size(kMaxBridgeMessage + 1), kKey);
  ASSERT_FALSE(larger);
  EXPECT_EQ(larger.error().text, "invalid request: message too large");
}

TEST(BridgeProtocol, ReplyEnvelopes) {
  EXPECT_EQ(reply_envelope(core::Answer(json::Json{{"a", 1}})), R"({"ok":true,"value":{"a":1}})");
  EXPECT_EQ(reply_envelope(core::Answer(nullptr)), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(std::unexpected("Tolvu’a \"ulaşılamadı\" – tekrar deneyin.")),
            "{\"ok\":false,\"error\":\"Tolvu’a \\\"ulaşılamadı\\\" – tekrar deneyin.\"}");
  // Bytes that are not UTF-8 cannot break the envelope.
  const std::string envelope = reply_envelope(std::unexpected(std::string("bad \xff byte")));
  // Only the form is checked: the reply must still parse as strict JSON, whatever stands in for
  // the bad byte.
  EXPECT_TRUE(json::parse_strict(envelope)) << envelope;
}

TEST(BridgeProtocol, InitScriptCarriesItsValuesAsAPlainLiteral) {
  const std::string script = bridge_init_script("pa\"nel</script>\u2028", "k");
  EXPECT_TRUE(script.starts_with("window.__KELPO_INIT__ = {"));
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
  // this check unseen.
  for (unsigned char c : script) EXPECT_LT(c, 0x80);
  // "window.__KELPO_INIT__ = " is 24 characters long, so the object starts at index 24; taking
  // size - 25 characters also leaves off the script's last one.
  const std::string literal = script.substr(24, script.size() - 25);
  const auto parsed = json::parse_object(literal);
  ASSERT_TRUE(parsed) << literal;
  // Parsing gives back the quote, the closing tag and U+2028 unchanged, so the escapes alter only
  // how the value is written.
  EXPECT_EQ((*parsed)["label"], "pa\"nel</script>\u2028");
  EXPECT_EQ((*parsed)["key"], "k");
}

TEST(BridgeProtocol, KeysAreFreshAndLong) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const auto key = new_bridge_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 64u);
    EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(*key);
  }
  // A set drops repeats, so 20 entries mean that no two keys were equal.
  EXPECT_EQ(seen.size(), 20u);
}

TEST(BridgeProtocol, OnlyOurOwnPages) {
  const struct {
    const char* uri;
    bool ours;
  } cases[] = {
      {"kelpo://localhost/", true},
      {"kelpo://localhost/index.html", true},
      {"kelpo://localhost", true},
      {"kelpo://localhost/settings?x=1#y", true},
      {"kelpo://localhost.evil/", false},
      {"kelpo://localhost:8080/", false},
      {"kelpo://other/", false},
      {"kelpo://user@localhost/", false},
      {"http://localhost/", false},
      {"https://example.com/", false},
      {"about:blank", false},
      {"", false},
  };
  // The host must be exactly localhost, with no port or user before it; comparing only the
  // beginning would let localhost.evil through. Path, query and fragment are free, and the slash
  // after the host may be absent.
  for (const auto& c : cases) EXPECT_EQ(is_page_uri(c.uri), c.ours) << c.uri;
}

TEST(BridgeProtocol, EventNames) {
  for (const char* ok : {"panel-open", "tray-quit", "a", "x:y/z_1"}) EXPECT_TRUE(is_valid_event_name(ok)) << ok;
  // Empty names, blanks, quotes, line breaks, letters outside ASCII and a length of 129 are all
  // refused.
  for (const std::string& bad : {std::string(), std::string("a b"), std::string("a'b"), std::string("ç"),
                                 std::string(129, 'a'), std::string("a\nb")})
    EXPECT_FALSE(is_valid_event_name(bad)) << bad;
}

TEST(BridgeProtocol, FailureTextsNameTheCommand) {
  // The name is put in as sent, with its case and signs such as "|" kept.
  EXPECT_EQ(with_name(kCommandNotFound, "Open_jobs"), "Command Open_jobs not found");
  EXPECT_EQ(with_name(kCommandNotAllowed, "plugin:window|set_size"), "Command plugin:window|set_size not allowed");
}

}  // namespace
}  // namespace kelpo::shell
