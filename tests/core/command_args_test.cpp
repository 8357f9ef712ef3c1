/*
 * Checks how CommandArgs turns the JSON payload of a command into typed values, and the exact
 * error text it gives when it cannot. Payloads come from JSON text through one helper, or are
 * built by hand where the shape or the bytes flag matters. Each getter returns either a value or
 * an error naming the argument and the command, so whole messages are compared and a change of
 * wording fails here. Optional getters treat an absent key as a success holding nothing, while
 * required ones report it.
 */
#include "core/seam/command_args.hpp"

#include <gtest/gtest.h>

namespace kelpo::core {
namespace {

CommandPayload payload(std::string_view text) { return {json::parse_strict(text).value(), false}; }

TEST(CommandArgs, OptionalIntegerAcceptsOnlyUnsigned32BitWholeNumbers) {
  const struct {
    const char* args;
    // Empty for the error rows too; `error` alone tells a failure from an absent or null argument,
    // which succeeds with no value.
    std::optional<std::uint32_t> value;
    const char* error;
  } cases[] = {
      {R"({"customerPage":0})", 0u, nullptr},
      {R"({"customerPage":4294967295})", 4294967295u, nullptr},
      {R"({})", std::nullopt, nullptr},
      {R"({"customerPage":null})", std::nullopt, nullptr},
      {R"({"customerPage":4294967296})", std::nullopt,
       "invalid args `customerPage` for command `read_records`: invalid value: integer `4294967296`, expected u32"},
      {R"({"customerPage":-1})", std::nullopt,
       "invalid args `customerPage` for command `read_records`: invalid value: integer `-1`, expected u32"},
      {R"({"customerPage":2.0})", std::nullopt,
       "invalid args `customerPage` for command `read_records`: invalid type: floating point `2.0`, expected u32"},
      {R"({"customerPage":1.5})", std::nullopt,
       "invalid args `customerPage` for command `read_records`: invalid type: floating point `1.5`, expected u32"},
      {R"({"customerPage":1e3})", std::nullopt,
       "invalid args `customerPage` for command `read_records`: invalid type: floating point `1000.0`, expected u32"},
      {R"({"customerPage":"1"})", std::nullopt,
       "invalid args `customerPage` for command `read_records`: invalid type: string \"1\", expected u32"},
  };
  // The way a number is written decides, not its worth: 2.0 is refused although it is whole, and
  // 1e3 is reported as `1000.0`, the parsed value rather than the source text.
  for (const auto& c : cases) {
    const auto p = payload(c.args);
    auto r = CommandArgs("read_records", p).optional_u32("customerPage");
    if (c.error) {
      // Asserting first leaves the test before error() is read from a result that holds a value.
      ASSERT_FALSE(r.has_value()) << c.args;
      EXPECT_EQ(r.error(), c.error);
    } else {
      ASSERT_TRUE(r.has_value()) << c.args;
      EXPECT_EQ(*r, c.value) << c.args;
    }
  }
}

TEST(CommandArgs, RequiredArgumentsAbsentNullOrWrong) {
  // The null `enabled` is present but of the wrong type, which reads differently from a key that
  // is missing altogether.
  const auto p = payload(R"({"enabled":null,"target":"Tolvu","names":["a",1],"n":5,"ok":"yes"})");
  const CommandArgs args("cmd", p);
  EXPECT_EQ(args.boolean("enabled").error(),
            "invalid args `enabled` for command `cmd`: invalid type: null, expected a boolean");
  EXPECT_EQ(args.boolean("missing").error(),
            "invalid args `missing` for command `cmd`: command cmd missing required key missing");
  // Variant names are matched by case, so `Tolvu` is not `tolvu`.
  EXPECT_EQ(args.storage_mode("target").error(),
            "invalid args `target` for command `cmd`: unknown variant `Tolvu`, expected `tolvu` or `network`");
  // The first element is fine; the error describes the offending element, 1, and not the list.
  EXPECT_EQ(args.text_list("names").error(),
            "invalid args `names` for command `cmd`: invalid type: integer `1`, expected a string");
  EXPECT_EQ(args.text("n").error(), "invalid args `n` for command `cmd`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(args.optional_bool("ok").error(),
            "invalid args `ok` for command `cmd`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(args.record("n").error(), "invalid args `n` for command `cmd`: invalid type: integer `5`, expected a map");

  const CommandPayload not_object{json::Json::array({1}), false};  // no members at all
  EXPECT_EQ(CommandArgs("cmd", not_object).optional_text("x").value(), std::nullopt);
  EXPECT_FALSE(CommandArgs("cmd", not_object).text("x").has_value());
  // The same empty object without the flag would give an empty optional; with it, even an optional
  // argument is an error.
  const CommandPayload bytes{json::Json::object(), true};
  EXPECT_EQ(CommandArgs("cmd", bytes).optional_text("x").error(),
            "invalid args `x` for command `cmd`: command cmd expected a value for key x but the IPC call used a bytes "
            "payload");
}

TEST(CommandArgs, ValuesReadBack) {
  const auto p = payload(R"({"t":"ş","b":false,"l":[],"m":"network","r":{"a":1},"extra":[1]})");
  const CommandArgs args("cmd", p);
  EXPECT_EQ(args.text("t").value(), "ş");
  EXPECT_EQ(args.boolean("b").value(), false);
  // An empty list is a value, not an absence.
  EXPECT_TRUE(args.text_list("l").value().empty());
  EXPECT_EQ(args.storage_mode("m").value(), StorageMode::network);
  EXPECT_EQ(args.record("r").value()["a"], 1);
}

}  // namespace
}  // namespace kelpo::core
