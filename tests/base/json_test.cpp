#include "base/json.hpp"

#include <gtest/gtest.h>

namespace kelpo::json {
namespace {

TEST(StrictJson, RefusesWhatTheLibraryWouldAccept) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF{\"a\":1}"},
      {"repeated member", R"({"a":1,"a":2})"},
      {"repeated member in a nested object", R"({"x":{"b":true,"b":false}})"},
      {"trailing data", R"({"a":1} {})"},
      {"trailing letter", R"({"a":1}x)"},
      {"empty text", ""},
      {"only blanks", " \n\t"},
      {"invalid UTF-8 in a string", "{\"a\":\"\xC3\"}"},
      {"comment", "{\"a\":1 /* no */}"},
      {"single quotes", "{'a':1}"},
      {"NUL after the value", std::string("{\"a\":1}\0{\"b\":2}", 15)},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_strict(c.text).has_value()) << c.name;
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
}

TEST(StrictJson, KeyedObjectsKeepTheLaterOfATopLevelRepeat) {
  auto v = parse_keyed_object(R"({"a":{"x":1},"b":2,"a":{"x":3}})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(dump_compact(*v), R"({"a":{"x":3},"b":2})");
  EXPECT_FALSE(parse_keyed_object(R"({"a":{"x":1,"x":2}})").has_value());
  EXPECT_FALSE(parse_keyed_object(R"([{"a":1,"a":2}])").has_value());
  EXPECT_FALSE(parse_keyed_object("\xEF\xBB\xBF{}").has_value());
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
