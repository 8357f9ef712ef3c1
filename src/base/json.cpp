#include "base/json.hpp"

#include <set>
#include <vector>

#include "base/text.hpp"

namespace kelpo::json {
namespace {

using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value with the library's own DOM builder and adds what it does not check:
// a member name that appears twice in one object.
class StrictSax {
 public:
  StrictSax(Json& out, bool top_level_repeats)
      : m_dom(out, /*allow_exceptions=*/false), m_top_level_repeats(top_level_repeats) {}

  bool null() { return m_dom.null(); }
  bool boolean(bool v) { return m_dom.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return m_dom.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return m_dom.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return m_dom.number_float(v, s); }
  bool string(Json::string_t& v) { return m_dom.string(v); }
  bool binary(Json::binary_t& v) { return m_dom.binary(v); }
  bool start_object(std::size_t n) {
    m_keys.emplace_back();
    return m_dom.start_object(n);
  }
  bool key(Json::string_t& k) {
    const bool repeats_allowed = m_top_level_repeats && m_keys.size() == 1;
    if (!m_keys.back().insert(k).second && !repeats_allowed) {
      m_error = "repeated member \"" + k + "\"";
      return false;
    }
    return m_dom.key(k);
  }
  bool end_object() {
    m_keys.pop_back();
    return m_dom.end_object();
  }
  bool start_array(std::size_t n) { return m_dom.start_array(n); }
  bool end_array() { return m_dom.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (m_error.empty()) m_error = ex.what();
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  DomParser m_dom;
  std::vector<std::set<std::string, std::less<>>> m_keys;
  std::string m_error;
  bool m_top_level_repeats;
};

constexpr std::string_view kUnreadable = "JSON okunamadı.";

Result<Json> parse(std::string_view bytes, bool top_level_repeats) {
  // The library skips a byte-order mark on its own; a record that starts with one is not ours.
  if (bytes.starts_with("\xEF\xBB\xBF")) return fail(std::string(kUnreadable), "byte-order mark");
  if (!text::is_valid_utf8(bytes)) return fail(std::string(kUnreadable), "invalid UTF-8");
  // The library's reader takes a NUL byte for the end of the input; no JSON text holds one.
  if (bytes.find('\0') != std::string_view::npos) return fail(std::string(kUnreadable), "NUL byte");
  Json out;
  StrictSax sax(out, top_level_repeats);
  bool ok = false;
  try {
    ok = Json::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& ex) {
    return fail(std::string(kUnreadable), ex.what());
  }
  if (!ok) return fail(std::string(kUnreadable), sax.error().empty() ? "invalid JSON" : sax.error());
  return out;
}

}  // namespace

Result<Json> parse_strict(std::string_view bytes) { return parse(bytes, false); }

Result<Json> parse_object(std::string_view bytes) {
  Json value = TRY(parse(bytes, false));
  if (!value.is_object()) return fail(std::string(kUnreadable), "not an object");
  return value;
}

Result<Json> parse_keyed_object(std::string_view bytes) {
  Json value = TRY(parse(bytes, true));
  if (!value.is_object()) return fail(std::string(kUnreadable), "not an object");
  return value;
}

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

Presence member_presence(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return Presence::absent;
  return it->is_null() ? Presence::null : Presence::present;
}

namespace {
Result<const Json*> find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return fail(std::string(kUnreadable), "not an object");
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
std::unexpected<Error> wrong_type(std::string_view key, std::string_view want) {
  return fail(std::string(kUnreadable), std::string(key) + " is not " + std::string(want));
}
}  // namespace

Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
  const Json* v = TRY(find_member(object, key));
  if (!v) return std::nullopt;
  if (!v->is_string()) return wrong_type(key, "a string");
  return v->get<std::string>();
}

Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key) {
  const Json* v = TRY(find_member(object, key));
  if (!v) return std::nullopt;
  if (!v->is_boolean()) return wrong_type(key, "a boolean");
  return v->get<bool>();
}

Result<std::optional<std::int64_t>> optional_int(const Json& object, std::string_view key) {
  const Json* v = TRY(find_member(object, key));
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return wrong_type(key, "a 64-bit integer");
    return static_cast<std::int64_t>(u);
  }
  if (!v->is_number_integer()) return wrong_type(key, "an integer");
  return v->get<std::int64_t>();
}

Result<std::optional<std::uint64_t>> optional_uint(const Json& object, std::string_view key) {
  const Json* v = TRY(find_member(object, key));
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return wrong_type(key, "an unsigned integer");
}

}  // namespace kelpo::json
