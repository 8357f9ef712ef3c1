/*
 * Turns the members of a command's payload into typed C++ values, or into a failure text that
 * names the key and the command. Each reader first fetches its value through member(), then checks
 * the JSON type, and converts only after that, so the conversions meet the type they expect. A
 * wrong type is worded by invalid_type and describe_unexpected, then wrapped by invalid(). The
 * object holds the payload by reference, so the payload must outlive it.
 */
#include "core/seam/command_args.hpp"

#include <limits>

#include <fmt/format.h>

namespace kelpo::core {

using json::Json;

std::string describe_unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    // Signed and unsigned storage are separate JSON types, but both read as "integer": the parser
    // stores -1 as signed and 5 as unsigned.
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float: {
      // Written as the reader prints a float: always with a decimal point or an exponent.
      std::string s = v.dump();
      // Text such as 1e+20 already has its exponent and stays as it is; bare digits such as 3
      // would become 3.0.
      if (s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case Json::value_t::string:
      // dump adds the quotes and escapes. The replace handler substitutes invalid UTF-8; the
      // default handler would throw here, while a failure text is being built.
      return fmt::format("string {}", v.dump(-1, ' ', false, Json::error_handler_t::replace));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

namespace {
std::string invalid_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(v), expected);
}
}  // namespace

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, reason);
}

// Has three outcomes: a failure, a pointer into the payload, or a null pointer for an absent
// member that is not required. A payload that is no object counts as having no members. A member
// that is present as JSON null still gives a non-null pointer, so the callers decide what null
// means.
Result<const Json*, std::string> CommandArgs::member(std::string_view key, bool required) const {
  if (m_payload.bytes)
    return std::unexpected(invalid(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", m_command, key)));
  const Json& obj = m_payload.value;
  const Json* found = nullptr;
  if (obj.is_object()) {
    auto it = obj.find(key);
    if (it != obj.end()) found = &*it;
  }
  if (!found && required)
    return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", m_command, key)));
  return found;
}

Result<std::string, std::string> CommandArgs::text(std::string_view key) const {
  // With required set, a success is never a null pointer, so the value is used without a check. A
  // JSON null gets past this line and fails the type check as "invalid type: null, expected a
  // string".
  const Json* v = TRY(member(key, true));
  if (!v->is_string()) return std::unexpected(invalid(key, invalid_type(*v, "a string")));
  return v->get<std::string>();
}

Result<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  const Json* v = TRY(member(key, false));
  // Absent and null mean the same to the optional readers; the pointer test must come first, since
  // v may be null.
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(invalid(key, invalid_type(*v, "a string")));
  return v->get<std::string>();
}

Result<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  const Json* v = TRY(member(key, true));
  if (!v->is_boolean()) return std::unexpected(invalid(key, invalid_type(*v, "a boolean")));
  return v->get<bool>();
}

Result<std::optional<bool>, std::string> CommandArgs::optional_bool(std::string_view key) const {
  const Json* v = TRY(member(key, false));
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(invalid(key, invalid_type(*v, "a boolean")));
  return v->get<bool>();
}

Result<std::optional<std::uint32_t>, std::string> CommandArgs::optional_u32(std::string_view key) const {
  const Json* v = TRY(member(key, false));
  if (!v || v->is_null()) return std::nullopt;
  // Must come before is_number_integer, which is also true for unsigned values: one above the
  // signed 64-bit maximum would otherwise be read as a negative number.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // 4294967295 passes and 4294967296 fails. Without the test the cast would silently turn the
    // latter into 0.
    if (u > 0xFFFF'FFFFull)
      return std::unexpected(invalid(key, fmt::format("invalid value: integer `{}`, expected u32", u)));
    return static_cast<std::uint32_t>(u);
  }
  if (v->is_number_integer()) {
    const auto i = v->get<std::int64_t>();
    // Only signed storage gets here: -1 is refused, while a non-negative value that C++ code
    // stored as signed is accepted within the same range.
    if (i >= 0 && i <= 0xFFFF'FFFFll) return static_cast<std::uint32_t>(i);
    return std::unexpected(invalid(key, fmt::format("invalid value: integer `{}`, expected u32", i)));
  }
  return std::unexpected(invalid(key, invalid_type(*v, "u32")));
}

Result<std::int64_t, std::string> CommandArgs::integer(std::string_view key) const {
  const Json* v = TRY(member(key, true));
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // 9223372036854775807 is the largest value accepted; one more would turn negative in the cast.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::unexpected(invalid(key, fmt::format("invalid value: integer `{}`, expected i64", u)));
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::unexpected(invalid(key, invalid_type(*v, "i64")));
}

Result<std::vector<std::string>, std::string> CommandArgs::text_list(std::string_view key) const {
  const Json* v = TRY(member(key, true));
  if (!v->is_array()) return std::unexpected(invalid(key, invalid_type(*v, "a sequence")));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const Json& item : *v) {
    // One wrong item fails the whole list, and the text names the list's key, not the item's
    // position. An empty array gives an empty list.
    if (!item.is_string()) return std::unexpected(invalid(key, invalid_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<StorageMode, std::string> CommandArgs::storage_mode(std::string_view key) const {
  const Json* v = TRY(member(key, true));
  if (!v->is_string()) return std::unexpected(invalid(key, invalid_type(*v, "a string")));
  // A reference into the payload, not a copy; the type check above is needed because get_ref
  // throws on another type.
  const auto& s = v->get_ref<const std::string&>();
  if (auto mode = sync::parse_storage_mode(s)) return *mode;
  return std::unexpected(invalid(key, fmt::format("unknown variant `{}`, expected `tolvu` or `network`", s)));
}

Result<Json, std::string> CommandArgs::record(std::string_view key) const {
  const Json* v = TRY(member(key, true));
  // A record may also come as the array of its members in order; its reader decides.
  if (!v->is_object() && !v->is_array()) return std::unexpected(invalid(key, invalid_type(*v, "a map")));
  // Returns a copy, so the record does not depend on the payload's lifetime.
  return *v;
}

}  // namespace kelpo::core
