#pragma once
// One strict JSON reader for every record and message the program reads, one writer of JSON
// strings, and the whole-value writers built on it.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <istream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"

namespace kelpo::json {

using Json = nlohmann::ordered_json;

// Objects and arrays nested deeper than this are refused by every reader, so no code that walks
// what was read can be driven into deep recursion.
inline constexpr std::size_t kMaxDepth = 128;

// The strict reading every reader shares. Runs `handler` (the library's SAX interface without
// `parse_error`, plus `const std::string& error() const` telling why it refused a value) over
// exactly one JSON value. Refused: a byte-order mark, text that is not valid UTF-8, a NUL byte,
// invalid JSON, anything but blanks, tabs, carriage returns and line feeds around the value,
// nesting deeper than kMaxDepth, and whatever the handler refuses. The answer on failure is the
// detail for `Error::detail`; it never quotes the input, which may hold secrets.
template <class Handler>
std::expected<void, std::string> sax_parse_strict(std::string_view bytes, Handler& handler);

// As sax_parse_strict over the text read from `fd` (from its position to its end) a piece at a
// time, so that a large text is never held whole. The same texts are refused; as the checks are
// made while the text comes, a text with several faults may be refused for another of them than
// sax_parse_strict would name. When the text could not be read, `read_error` is set to the
// error number (and the answer is a failure); otherwise it is 0.
template <class Handler>
std::expected<void, std::string> sax_parse_strict_fd(int fd, Handler& handler, int& read_error);

// Reads exactly one JSON value strictly (see sax_parse_strict); a member name repeated within
// one object is refused too. The error's detail says why without quoting the input.
Result<Json> parse_strict(std::string_view bytes);

// As parse_strict, and the value must be an object.
Result<Json> parse_object(std::string_view bytes);

// As parse_object for a keyed record: a name repeated among the top-level members keeps its
// later value; repeated names deeper down still make the text unreadable.
Result<Json> parse_keyed_object(std::string_view bytes);

// As parse_object for a record whose reader looks only at its top-level members and skips the
// rest: a name repeated among the top-level members is refused, repeated names deeper down are
// not (the later value is kept).
Result<Json> parse_members_object(std::string_view bytes);

enum class Escape {
  utf8,   // only '"', '\\' and control characters escaped; the rest written as UTF-8
  ascii,  // every character beyond ASCII escaped as well (and DEL), for text pasted into a script
};

// Appends `raw` as one JSON string: quoted, with '"', '\\' and the control characters escaped
// (\b \f \n \r \t, else \u00xx). Each byte that is not part of valid UTF-8 becomes U+FFFD, so
// the text is always readable again.
void append_string(std::string& out, std::string_view raw, Escape escape = Escape::utf8);

// Compact text: no blanks at all, members in insertion order, non-ASCII written as UTF-8.
std::string dump_compact(const Json& value);

// Compact text with every character beyond ASCII escaped.
std::string dump_ascii(const Json& value);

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

// How sax_parse_strict is done; nothing here is for callers.

namespace detail {

// The checks made before the parser sees the text; the failure's detail, or nothing.
std::optional<std::string> precheck(std::string_view bytes);

// A file's text for the parser, read a block at a time and put through precheck's checks as it
// comes (each block cut at the start of a character); a failed check or read ends the text.
class CheckedFdBuffer : public std::streambuf {
 public:
  explicit CheckedFdBuffer(int fd) : m_fd(fd) {}
  // Why the text ended early, or nothing.
  const std::optional<std::string>& fault() const { return m_fault; }
  int read_error() const { return m_read_error; }

 protected:
  int_type underflow() override;

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  int m_fd;
  char m_buffer[kBlock + 4];
  std::size_t m_carried = 0;  // bytes of a character cut at the end of the last block
  bool m_first = true;
  std::optional<std::string> m_fault;
  int m_read_error = 0;
};
std::string syntax_error_detail(std::size_t position, const nlohmann::detail::exception& ex);
std::string depth_detail();

// Passes every event on to the reader's handler and keeps the checks of its own: nesting depth
// and where a syntax error was found.
template <class Handler>
class StrictSax {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit StrictSax(Handler& handler) : m_handler(handler) {}

  bool null() { return m_handler.null(); }
  bool boolean(bool v) { return m_handler.boolean(v); }
  bool number_integer(number_integer_t v) { return m_handler.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return m_handler.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return m_handler.number_float(v, s); }
  bool string(string_t& v) { return m_handler.string(v); }
  bool binary(binary_t& v) { return m_handler.binary(v); }
  bool start_object(std::size_t n) { return enter() && m_handler.start_object(n); }
  bool key(string_t& k) { return m_handler.key(k); }
  bool end_object() {
    --m_depth;
    return m_handler.end_object();
  }
  bool start_array(std::size_t n) { return enter() && m_handler.start_array(n); }
  bool end_array() {
    --m_depth;
    return m_handler.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    if (m_error.empty()) m_error = syntax_error_detail(position, ex);
    return false;
  }

  const std::string& error() const { return m_error; }

 private:
  bool enter() {
    if (++m_depth <= kMaxDepth) return true;
    m_error = depth_detail();
    return false;
  }

  Handler& m_handler;
  std::size_t m_depth = 0;
  std::string m_error;
};

}  // namespace detail

template <class Handler>
std::expected<void, std::string> sax_parse_strict(std::string_view bytes, Handler& handler) {
  if (auto refused = detail::precheck(bytes)) return std::unexpected(std::move(*refused));
  detail::StrictSax<Handler> sax(handler);
  bool ok = false;
  try {
    ok = Json::sax_parse(bytes.begin(), bytes.end(), &sax, nlohmann::detail::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    // The library's texts may quote the input.
    return std::unexpected(std::string("invalid JSON"));
  }
  if (ok) return {};
  if (!sax.error().empty()) return std::unexpected(sax.error());
  if (!handler.error().empty()) return std::unexpected(handler.error());
  return std::unexpected(std::string("invalid JSON"));
}

template <class Handler>
std::expected<void, std::string> sax_parse_strict_fd(int fd, Handler& handler, int& read_error) {
  detail::CheckedFdBuffer buffer(fd);
  std::istream text(&buffer);
  detail::StrictSax<Handler> sax(handler);
  bool ok = false;
  try {
    ok = Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  read_error = buffer.read_error();
  // A fault ends the text early, which the parser takes for a text cut short.
  if (buffer.fault()) return std::unexpected(*buffer.fault());
  if (ok) return {};
  if (!sax.error().empty()) return std::unexpected(sax.error());
  if (!handler.error().empty()) return std::unexpected(handler.error());
  return std::unexpected(std::string("invalid JSON"));
}

}  // namespace kelpo::json
