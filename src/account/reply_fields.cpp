/*
 * Turns members of a parsed JSON reply into typed values. member finds a value and returns a
 * pointer, which the readers take directly, so a lookup and its type check fit in one expression.
 * Failures share one text for the user and add a detail that names the member.
 */
#include "account/reply_fields.hpp"

#include <limits>

namespace kelpo::account::reply {
namespace {

constexpr std::string_view kUnreadable = "Yanıt okunamadı.";

std::unexpected<Error> unreadable(std::string_view name, std::string_view why) {
  return fail(std::string(kUnreadable), std::string(name) + " " + std::string(why));
}

bool absent(const json::Json* value) { return value == nullptr || value->is_null(); }

}  // namespace

const json::Json* member(const json::Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // The pointer leads into `object` and is good only while that object lives unchanged.
  return it == object.end() ? nullptr : &*it;
}

// A JSON null is present but not a string, so it fails as "is not a text" rather than "is
// missing".
Result<std::string> text(const json::Json* value, std::string_view name) {
  if (!value) return unreadable(name, "is missing");
  if (!value->is_string()) return unreadable(name, "is not a text");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const json::Json* value, std::string_view name) {
  if (absent(value)) return std::nullopt;
  return TRY(text(value, name));
}

Result<bool> flag(const json::Json* value, std::string_view name) {
  if (!value) return false;
  if (!value->is_boolean()) return unreadable(name, "is not true or false");
  return value->get<bool>();
}

std::optional<std::int32_t> read_json_integer(const json::Json& value) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // Non-negative integers are also reported by is_number_integer, so the unsigned case goes first:
  // 3000000000 is refused here without passing through a signed type. -5 takes the second branch,
  // and 2024.0 is a floating-point value that falls through to none.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(hi)) return std::nullopt;
    return static_cast<std::int32_t>(u);
  }
  if (value.is_number_integer()) {
    const auto i = value.get<std::int64_t>();
    if (i < lo || i > hi) return std::nullopt;
    return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

Result<std::optional<std::int32_t>> optional_int32(const json::Json* value, std::string_view name) {
  // Checked first, so that none from read_json_integer can only mean an unsuitable value.
  if (absent(value)) return std::nullopt;
  auto number = read_json_integer(*value);
  if (!number) return unreadable(name, "is not a whole number in the 32-bit range");
  return *number;
}

Result<std::optional<double>> optional_number(const json::Json* value, std::string_view name) {
  if (absent(value)) return std::nullopt;
  if (!value->is_number()) return unreadable(name, "is not a number");
  return value->get<double>();
}

Result<std::optional<std::vector<std::string>>> optional_text_list(const json::Json* value, std::string_view name) {
  if (absent(value)) return std::nullopt;
  if (!value->is_array()) return unreadable(name, "is not a list");
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    // One wrong element fails the whole list. An empty array gives an empty list, which is not the
    // same as none.
    if (!element.is_string()) return unreadable(name, "holds something other than a text");
    out.push_back(element.get<std::string>());
  }
  return out;
}

Result<const json::Json*> list(const json::Json* value, std::string_view name) {
  if (!value) return unreadable(name, "is missing");
  if (!value->is_array()) return unreadable(name, "is not a list");
  return value;
}

}  // namespace kelpo::account::reply
