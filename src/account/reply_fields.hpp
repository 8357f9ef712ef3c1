#pragma once
// Reading the members of the order service's JSON replies by one set of rules: a member the
// record does not name is ignored; null counts as absent where the record allows none; null
// anywhere else, a wrong type or a missing required member makes the reply unreadable.
// Values are given as pointers: null for a member that is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace kelpo::account::reply {

// The member of an object, or null when the object has none of that name.
const json::Json* member(const json::Json& object, std::string_view key);

// A text that must be there.
Result<std::string> text(const json::Json* value, std::string_view name);
// A text, or none when absent or null.
Result<std::optional<std::string>> optional_text(const json::Json* value, std::string_view name);
// True or false; false when absent. Null is unreadable.
Result<bool> flag(const json::Json* value, std::string_view name);
// A whole number in the signed 32-bit range (2024, not 2024.0), or none when absent or null.
Result<std::optional<std::int32_t>> optional_int32(const json::Json* value, std::string_view name);
// Any JSON number, or none when absent or null.
Result<std::optional<double>> optional_number(const json::Json* value, std::string_view name);
// A list of texts (no null element), or none when absent or null.
Result<std::optional<std::vector<std::string>>> optional_text_list(const json::Json* value, std::string_view name);
// A list that must be there; its elements are the caller's to read.
Result<const json::Json*> list(const json::Json* value, std::string_view name);

// One JSON integer as a signed 32-bit integer; none for a fraction, an exponent form or a value
// out of range.
std::optional<std::int32_t> read_json_integer(const json::Json& value);

}  // namespace kelpo::account::reply
