#include "base/json.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <set>
#include <vector>

#include "base/text.hpp"

namespace kelpo::json {
namespace {

using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Where a member name may appear twice in one object (the later value then wins).
enum class Repeats {
  nowhere,
  top_level_only,   // a keyed record: the later of two members of one name wins
  below_top_level,  // only the top level's names are read: repeats inside skipped members are harmless
};

// Builds the value with the library's own DOM builder and adds what it does not check:
// a member name that appears twice in one object.
class DomHandler {
 public:
  DomHandler(Json& out, Repeats repeats) : m_dom(out, /*allow_exceptions=*/false), m_repeats(repeats) {}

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
    const bool top = m_keys.size() == 1;
    const bool repeats_allowed =
        (m_repeats == Repeats::top_level_only && top) || (m_repeats == Repeats::below_top_level && !top);
    if (!repeats_allowed && !m_keys.back().insert(k).second) {
      m_error = "a member name repeated in one object";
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

  const std::string& error() const { return m_error; }

 private:
  DomParser m_dom;
  std::vector<std::set<std::string, std::less<>>> m_keys;
  std::string m_error;
  Repeats m_repeats;
};

constexpr std::string_view kUnreadable = "JSON okunamadı.";

void append_hex4(std::string& out, unsigned value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Writes a value without recursion, so no depth of nesting can exhaust the stack.
std::string dump(const Json& root, int indent, Escape escape) {
  struct Frame {
    const Json* container;
    Json::const_iterator next;
  };
  std::string out;
  std::vector<Frame> stack;
  const auto newline = [&](std::size_t level) {
    if (indent < 0) return;
    out += '\n';
    out.append(level * static_cast<std::size_t>(indent), ' ');
  };
  // Writes a scalar or an empty container whole; opens any other container.
  const auto begin = [&](const Json& value) {
    switch (value.type()) {
      case Json::value_t::object:
      case Json::value_t::array:
        if (value.empty()) {
          out += value.is_object() ? "{}" : "[]";
        } else {
          out += value.is_object() ? '{' : '[';
          stack.push_back(Frame{&value, value.begin()});
        }
        break;
      case Json::value_t::string:
        append_string(out, value.get_ref<const std::string&>(), escape);
        break;
      default:
        // Numbers, booleans and null as the library writes them.
        out += value.dump();
        break;
    }
  };
  begin(root);
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.container->end()) {
      const bool object = top.container->is_object();
      stack.pop_back();
      newline(stack.size());
      out += object ? '}' : ']';
      continue;
    }
    if (top.next != top.container->begin()) out += ',';
    newline(stack.size());
    if (top.container->is_object()) {
      append_string(out, top.next.key(), escape);
      out += indent < 0 ? ":" : ": ";
    }
    const Json& value = *top.next;
    ++top.next;
    begin(value);  // may grow the stack: `top` is not used after this
  }
  return out;
}

}  // namespace

namespace detail {

std::optional<std::string> precheck(std::string_view bytes) {
  // The library skips a byte-order mark on its own; a record that starts with one is not ours.
  if (bytes.starts_with("\xEF\xBB\xBF")) return "byte-order mark";
  if (!text::is_valid_utf8(bytes)) return "invalid UTF-8";
  // The library's reader takes a NUL byte for the end of the input; no JSON text holds one.
  if (bytes.find('\0') != std::string_view::npos) return "NUL byte";
  return std::nullopt;
}

CheckedFdBuffer::int_type CheckedFdBuffer::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  while (!m_fault) {
    // The start of a character cut off at the end of the last block comes first.
    if (m_carried > 0 && egptr() != nullptr) std::copy(egptr(), egptr() + m_carried, m_buffer);
    ssize_t got;
    do {
      got = ::read(m_fd, m_buffer + m_carried, kBlock);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      m_read_error = errno;
      m_fault = "read error";
      break;
    }
    const std::size_t total = m_carried + static_cast<std::size_t>(got);
    if (got == 0) {
      if (m_carried > 0) m_fault = "invalid UTF-8";
      break;
    }
    // Cut before the last character when its bytes are not all here yet.
    std::size_t cut = total;
    std::size_t start = total - 1;
    while (start > 0 && total - start < 4 && (static_cast<unsigned char>(m_buffer[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(m_buffer[start]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (start + length > total) cut = start;
    m_carried = total - cut;
    setg(m_buffer, m_buffer, m_buffer + cut);
    if (cut == 0) continue;
    // precheck's checks, in its order; a byte-order mark counts only at the start.
    const std::string_view block(m_buffer, cut);
    if (m_first && block.starts_with("\xEF\xBB\xBF"))
      m_fault = "byte-order mark";
    else if (!text::is_valid_utf8(block))
      m_fault = "invalid UTF-8";
    else if (block.find('\0') != std::string_view::npos)
      m_fault = "NUL byte";
    if (m_fault) break;
    m_first = false;
    return traits_type::to_int_type(*gptr());
  }
  setg(m_buffer, m_buffer, m_buffer);
  return traits_type::eof();
}

std::string syntax_error_detail(std::size_t position, const nlohmann::detail::exception& ex) {
  // The library's own message quotes the bytes last read: only where, never what.
  return (ex.id == 101 ? "syntax error at byte " : "invalid JSON at byte ") + std::to_string(position);
}

std::string depth_detail() { return "nested deeper than " + std::to_string(kMaxDepth) + " levels"; }

}  // namespace detail

namespace {

Result<Json> parse(std::string_view bytes, Repeats repeats) {
  Json out;
  DomHandler handler(out, repeats);
  if (auto read = sax_parse_strict(bytes, handler); !read)
    return fail(std::string(kUnreadable), std::move(read).error());
  return out;
}

Result<Json> parse_object(std::string_view bytes, Repeats repeats) {
  Json value = TRY(parse(bytes, repeats));
  if (!value.is_object()) return fail(std::string(kUnreadable), "not an object");
  return value;
}

}  // namespace

Result<Json> parse_strict(std::string_view bytes) { return parse(bytes, Repeats::nowhere); }

Result<Json> parse_object(std::string_view bytes) { return parse_object(bytes, Repeats::nowhere); }

Result<Json> parse_keyed_object(std::string_view bytes) { return parse_object(bytes, Repeats::top_level_only); }

Result<Json> parse_members_object(std::string_view bytes) { return parse_object(bytes, Repeats::below_top_level); }

void append_string(std::string& out, std::string_view raw, Escape escape) {
  // Valid text is read where it lies; only broken text is repaired into a copy first.
  std::string repaired;
  std::string_view valid = raw;
  if (!text::is_valid_utf8(raw)) {
    repaired = text::to_utf8_lossy(raw);
    valid = repaired;
  }
  out += '"';
  // Bytes that need no escape are copied a run at a time; `run` is where the pending run starts.
  std::size_t run = 0;
  const auto flush_run = [&](std::size_t end) { out.append(valid.substr(run, end - run)); };
  for (std::size_t pos = 0; pos < valid.size();) {
    const auto c = static_cast<unsigned char>(valid[pos]);
    if (c >= 0x80) {
      if (escape == Escape::utf8) {
        ++pos;
        continue;
      }
      flush_run(pos);
      const char32_t cp = text::next_code_point(valid, pos);
      if (cp < 0x10000) {
        append_hex4(out, static_cast<unsigned>(cp));
      } else {
        const char32_t v = cp - 0x10000;
        append_hex4(out, 0xD800 + static_cast<unsigned>(v >> 10));
        append_hex4(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
      }
      run = pos;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\' && !(c == 0x7F && escape == Escape::ascii)) {
      ++pos;
      continue;
    }
    flush_run(pos);
    ++pos;
    run = pos;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        append_hex4(out, c);
    }
  }
  flush_run(valid.size());
  out += '"';
}

std::string dump_compact(const Json& value) { return dump(value, -1, Escape::utf8); }

std::string dump_ascii(const Json& value) { return dump(value, -1, Escape::ascii); }

std::string dump_pretty(const Json& value) { return dump(value, 2, Escape::utf8); }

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
