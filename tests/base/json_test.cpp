#include "base/json.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace kelpo::json {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

std::string repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

TEST(StrictJson, RefusesWhatTheLibraryWouldAcceptAndSaysWhy) {
  struct Case {
    const char* name;
    std::string text;
    std::string detail;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}", "byte-order mark"},
      {"repeated member", R"({"a":1,"a":2})", "a member name repeated in one object"},
      {"repeated member in a nested object", R"({"x":{"b":true,"b":false}})", "a member name repeated in one object"},
      {"trailing data", R"({"a":1} {})", "syntax error at byte 9"},
      {"trailing letter", R"({"a":1}x)", "syntax error at byte 8"},
      {"empty text", "", "syntax error at byte 1"},
      {"only blanks", " \n\t", "syntax error at byte 4"},
      {"invalid UTF-8 in a string", "{\"a\":\"\xC3\"}", "invalid UTF-8"},
      {"comment", "{\"a\":1 /* no */}", "syntax error at byte 8"},
      {"single quotes", "{'a':1}", "syntax error at byte 2"},
      {"NUL after the value", std::string("{\"a\":1}\0{\"b\":2}", 15), "NUL byte"},
      {"nested one level too deep", nested(kMaxDepth + 1), "nested deeper than 128 levels"},
      {"nested 100,000 levels", nested(100'000), "nested deeper than 128 levels"},
      {"objects nested too deep", repeat(R"({"a":)", 129) + "1" + std::string(129, '}'),
       "nested deeper than 128 levels"},
      {"a number beyond any float", "[1e999]", "invalid JSON at byte 6"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_strict(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().text, "JSON okunamadı.") << c.name;
    EXPECT_EQ(parsed.error().detail, c.detail) << c.name;
  }
}

TEST(StrictJson, ErrorDetailsNeverQuoteTheInput) {
  const std::string secret = "SECRETa1b2c3";
  const std::string cases[] = {
      R"({"token":")" + secret,
      R"({"token":")" + secret + R"(\x"})",
      R"({"token":")" + secret + "\x01\"}",
      R"({"token":)" + secret + "}",
      R"({"token":"t"})" + secret,
      R"({")" + secret + R"(":1,")" + secret + R"(":2})",
      "[" + secret + "]",
      "[1e999" + secret + "]",
  };
  for (const auto& text : cases) {
    const auto parsed = parse_strict(text);
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().describe().find("SECRET"), std::string::npos) << parsed.error().describe();
  }
}

TEST(StrictJson, NestingUpToTheLimitIsRead) {
  auto v = parse_strict(nested(kMaxDepth, "7"));
  ASSERT_TRUE(v.has_value()) << v.error().describe();
  EXPECT_EQ(dump_compact(*v), nested(kMaxDepth, "7"));
}

// A reader's own handler gets the same checks: here one that takes every value.
struct CountingHandler {
  int values = 0;
  std::string why;
  bool null() { return ++values, true; }
  bool boolean(bool) { return ++values, true; }
  bool number_integer(Json::number_integer_t) { return ++values, true; }
  bool number_unsigned(Json::number_unsigned_t) { return ++values, true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return ++values, true; }
  bool string(Json::string_t& v) {
    if (v == "refuse") why = "refused";
    return why.empty();
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return true; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  const std::string& error() const { return why; }
};

TEST(StrictJson, EveryReaderSharesTheChecks) {
  const std::pair<std::string, std::string> refused[] = {
      {"\xEF\xBB\xBF[1]", "byte-order mark"}, {std::string("[1]\0", 4), "NUL byte"},
      {"[\"\xFF\"]", "invalid UTF-8"},        {nested(kMaxDepth + 1), "nested deeper than 128 levels"},
      {"[1] 2", "syntax error at byte 5"},    {R"(["refuse"])", "refused"},
  };
  for (const auto& [text, detail] : refused) {
    CountingHandler handler;
    const auto read = sax_parse_strict(text, handler);
    ASSERT_FALSE(read.has_value()) << detail;
    EXPECT_EQ(read.error(), detail);
  }
  CountingHandler handler;
  ASSERT_TRUE(sax_parse_strict(R"( [1,{"a":null},-2.5] )", handler));
  EXPECT_EQ(handler.values, 3);
}

// The text a file holds, for the reader that takes it a block at a time.
int file_holding(const std::string& text) {
  const int fd = ::memfd_create("json", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Read from a file a block at a time, a text is taken or refused as it is whole, also where a
// character, a byte-order mark's bytes or the fault itself lie across the blocks' borders.
TEST(StrictJson, AFileReadPieceByPieceIsCheckedAsAWholeText) {
  const std::size_t block = 64 * 1024;
  // A string whose character `ch` starts `before` bytes ahead of a block's end.
  const auto across = [&](std::string_view ch, std::size_t before) {
    return "[\"" + std::string(block - 2 - before, 'a') + std::string(ch) + "\"]";
  };
  const std::pair<std::string, std::string> cases[] = {
      {"\xEF\xBB\xBF[1]", "byte-order mark"},
      {std::string("[1]\0", 4), "NUL byte"},
      {"[\"\xFF\"]", "invalid UTF-8"},
      {nested(kMaxDepth + 1), "nested deeper than 128 levels"},
      {"[1] 2", "syntax error at byte 5"},
      {R"(["refuse"])", "refused"},
      {across("\xC3\xBC", 1), ""},
      {across("\xE2\x80\x99", 1), ""},
      {across("\xE2\x80\x99", 2), ""},
      {across("\xF0\x9F\x98\x80", 3), ""},
      {across("\xEF\xBB\xBF", 1), ""},  // U+FEFF inside a string is a character like any other
      {across("\xEF\xBB\xBF", 0), ""},
      {across("\xC3\x28", 1), "invalid UTF-8"},
      {across("\xE2\x80", 1), "invalid UTF-8"},
      {across(std::string("x\0", 2), 0), "NUL byte"},
      {"[\"" + std::string(3 * block, 'a') + "\"]", ""},
      {"[\"" + std::string(3 * block, 'a') + "\xF0\x9F", "invalid UTF-8"},
      {"[\"" + std::string(3 * block, 'a') + "\"", "*"},  // cut short: refused as the whole text is
  };
  for (const auto& [text, detail] : cases) {
    SCOPED_TRACE(detail + " at " + std::to_string(text.size()));
    CountingHandler whole_handler;
    const auto whole = sax_parse_strict(text, whole_handler);
    const std::string expected = detail == "*" ? (whole ? "(read)" : whole.error()) : detail;
    EXPECT_EQ(whole.has_value() ? "" : whole.error(), expected);
    CountingHandler handler;
    const int fd = file_holding(text);
    int read_error = -1;
    const auto read = sax_parse_strict_fd(fd, handler, read_error);
    ::close(fd);
    EXPECT_EQ(read.has_value() ? "" : read.error(), expected);
    EXPECT_EQ(read_error, 0);
  }
  // A descriptor that cannot be read is told apart from a refused text.
  CountingHandler handler;
  int read_error = 0;
  EXPECT_FALSE(sax_parse_strict_fd(-1, handler, read_error));
  EXPECT_EQ(read_error, EBADF);
}

TEST(StrictJson, AcceptsValidTextWithBlanksAround) {
  auto v = parse_strict(" \r\n\t{\"b\":1,\"a\":[1,2],\"x\":{\"a\":1},\"y\":{\"a\":2}}\n");
  ASSERT_TRUE(v.has_value());
  // Members keep their order; the same key in two different objects is fine.
  EXPECT_EQ(dump_compact(*v), R"({"b":1,"a":[1,2],"x":{"a":1},"y":{"a":2}})");
}

TEST(StrictJson, ParseObjectRefusesOtherValues) {
  EXPECT_FALSE(parse_object("[1]").has_value());
  EXPECT_FALSE(parse_object("null").has_value());
  EXPECT_TRUE(parse_object("{}").has_value());
  EXPECT_EQ(parse_object("[1]").error().detail, "not an object");
}

TEST(JsonWriters, WriteWhatTheLibraryWrites) {
  // The library's own writer is the reference for every valid value.
  const Json values[] = {
      Json::parse(R"({"a":[1,-2,3.5,1e300,-0.0,true,false,null,"x"],"b":{},"c":[],"d":{"e":[[],[{}]]}})"),
      Json::parse(R"(["quote \" backslash \\ slash / controls \u0001\u001f\b\f\n\r\t del \u007f"])"),
      Json::parse(R"({"Müşteri":"Çizim ş – ’ \ud83d\ude00 \u0130","":""})"),
      Json(18446744073709551615ULL),
      Json(-9223372036854775807LL - 1),
      Json(0.1),
      Json("text"),
      Json(nullptr),
      Json::array(),
  };
  for (const auto& v : values) {
    EXPECT_EQ(dump_compact(v), v.dump());
    EXPECT_EQ(dump_pretty(v), v.dump(2));
    EXPECT_EQ(dump_ascii(v), v.dump(-1, ' ', /*ensure_ascii=*/true));
  }
}

TEST(JsonWriters, AnyDepthIsWrittenWithoutRecursion) {
  Json deep = Json::array();
  for (int i = 0; i < 100'000; ++i) deep = Json::array({std::move(deep)});
  const std::string text = dump_compact(deep);
  EXPECT_EQ(text, nested(100'001));
  EXPECT_EQ(dump_ascii(deep), text);
  // Indented text grows with the square of the depth; a thousand levels show the form.
  Json thousand = Json::object();
  for (int i = 0; i < 1000; ++i) thousand = Json{{"k", std::move(thousand)}};
  EXPECT_EQ(dump_pretty(thousand), thousand.dump(2));
}

TEST(JsonWriters, OneStringWriter) {
  const struct {
    std::string raw;
    Escape escape;
    std::string written;
  } cases[] = {
      {"plain", Escape::utf8, R"("plain")"},
      {"a\"b\\c/d", Escape::utf8, R"("a\"b\\c/d")"},
      {"\b\f\n\r\t\x01\x1f\x7f", Escape::utf8, "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {"ş😀", Escape::utf8, "\"ş😀\""},
      {"ş😀\x7f", Escape::ascii, R"("\u015f\ud83d\ude00\u007f")"},
      // Bytes that are not UTF-8 become U+FFFD, one for each byte.
      {"a\xff\xe2\x82z", Escape::utf8, "\"a\uFFFD\uFFFD\uFFFDz\""},
      {"a\xff", Escape::ascii, R"("a\ufffd")"},
      // Plain runs on both sides of every escape, in either mode.
      {std::string("ab\0cd\"ef\\", 9), Escape::utf8, R"("ab\u0000cd\"ef\\")"},
      {"Klasör 1/ş.txt", Escape::ascii, R"("Klas\u00f6r 1/\u015f.txt")"},
      {"Klasör 1/ş.txt", Escape::utf8, "\"Klasör 1/ş.txt\""},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_string(out, c.raw, c.escape);
    EXPECT_EQ(out, "x" + c.written) << c.raw;
    EXPECT_TRUE(parse_strict(c.written)) << c.written;
  }
}

TEST(StrictJson, KeyedObjectsKeepTheLaterOfATopLevelRepeat) {
  auto v = parse_keyed_object(R"({"a":{"x":1},"b":2,"a":{"x":3}})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(dump_compact(*v), R"({"a":{"x":3},"b":2})");
  EXPECT_FALSE(parse_keyed_object(R"({"a":{"x":1,"x":2}})").has_value());
  EXPECT_FALSE(parse_keyed_object(R"([{"a":1,"a":2}])").has_value());
  EXPECT_FALSE(parse_keyed_object("\xEF\xBB\xBF{}").has_value());
}

TEST(StrictJson, WhereEachObjectReaderTakesARepeatedName) {
  struct Case {
    const char* text;
    bool object, keyed, members;  // read by parse_object, parse_keyed_object, parse_members_object
  } cases[] = {
      {R"({"a":1,"b":2})", true, true, true},
      {R"({"a":1,"a":2})", false, true, false},
      {R"({"a":{"x":1,"x":2}})", false, false, true},
      {R"({"a":[{"x":1,"x":2}]})", false, false, true},
      {R"({"a":{"x":1,"x":2},"a":3})", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_object(c.text).has_value(), c.object) << c.text;
    EXPECT_EQ(parse_keyed_object(c.text).has_value(), c.keyed) << c.text;
    EXPECT_EQ(parse_members_object(c.text).has_value(), c.members) << c.text;
  }
  EXPECT_EQ(dump_compact(parse_members_object(R"({"a":{"x":1,"x":2}})").value()), R"({"a":{"x":2}})");
}

TEST(JsonWriters, CompactAndPrettyForms) {
  Json v = Json::object();
  v["name"] = "Müşteri \"x\"\n";
  v["list"] = Json::array({1, true, nullptr});
  v["empty"] = Json::object();
  EXPECT_EQ(dump_compact(v), "{\"name\":\"Müşteri \\\"x\\\"\\n\",\"list\":[1,true,null],\"empty\":{}}");
  EXPECT_EQ(dump_pretty(v),
            "{\n  \"name\": \"Müşteri \\\"x\\\"\\n\",\n  \"list\": [\n    1,\n    true,\n    null\n  ],\n"
            "  \"empty\": {}\n}");
}

TEST(JsonMembers, TypedAccessorsTellAbsentFromWrongType) {
  auto v = parse_object(R"({"s":"t","b":false,"n":null,"i":-3,"u":4294967295,"f":2.0})").value();
  EXPECT_EQ(optional_string(v, "s").value(), "t");
  EXPECT_EQ(optional_string(v, "missing").value(), std::nullopt);
  EXPECT_FALSE(optional_string(v, "b").has_value());
  EXPECT_FALSE(optional_string(v, "n").has_value());
  EXPECT_EQ(optional_bool(v, "b").value(), false);
  EXPECT_EQ(optional_int(v, "i").value(), -3);
  EXPECT_FALSE(optional_uint(v, "i").has_value());
  EXPECT_EQ(optional_uint(v, "u").value(), 4294967295u);
  EXPECT_FALSE(optional_int(v, "f").has_value());
  EXPECT_EQ(member_presence(v, "n"), Presence::null);
  EXPECT_EQ(member_presence(v, "s"), Presence::present);
  EXPECT_EQ(member_presence(v, "zz"), Presence::absent);
}

}  // namespace
}  // namespace kelpo::json
