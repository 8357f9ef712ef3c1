#pragma once
// One strict JSON reader for every record and message the program reads, and the two writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace kelpo::json {

using Json = nlohmann::ordered_json;

// Reads exactly one JSON value. Unreadable (an error whose detail says why): invalid JSON, a
// byte-order mark, anything but blanks, tabs, carriage returns and line feeds around the value,
// a member name repeated within one object, or text that is not valid UTF-8.
Result<Json> parse_strict(std::string_view bytes);

// As parse_strict, and the value must be an object.
Result<Json> parse_object(std::string_view bytes);

// As parse_object for a keyed record: a name repeated among the top-level members keeps its
// later value; repeated names deeper down still make the text unreadable.
Result<Json> parse_keyed_object(std::string_view bytes);

// Compact text: no blanks at all, members in insertion order, non-ASCII written as UTF-8.
std::string dump_compact(const Json& value);

// Indented by two blanks per level, members in insertion order, no final line feed.
std::string dump_pretty(const Json& value);

// Typed look-ups on an object. `std::nullopt` when the member is absent; an error when present
// with another type (null counts as another type unless the accessor says so).
enum class Presence { absent, null, present };
Presence member_presence(const Json& object, std::string_view key);

Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key);
Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key);
Result<std::optional<std::int64_t>> optional_int(const Json& object, std::string_view key);
Result<std::optional<std::uint64_t>> optional_uint(const Json& object, std::string_view key);

}  // namespace kelpo::json
