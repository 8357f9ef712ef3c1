#include "account/listing_page.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include <locale.h>

#include <simdjson.h>

#include "base/json.hpp"

namespace kelpo::account {
namespace {

namespace od = simdjson::ondemand;
using simdjson::error_code;

constexpr std::string_view kUnreadable = "Liste okunamadı.";

// The member names of one object as read so far (views into the parser's own copies of them,
// which last as long as the page). Few members are looked up one by one; an object with many
// gets a sorted set, so no object can make the reading quadratic.
class MemberNames {
 public:
  // False when the name was there already.
  bool add(std::string_view name) {
    if (m_count < kFew) {
      for (std::size_t i = 0; i < m_count; ++i)
        if (m_few[i] == name) return false;
      m_few[m_count++] = name;
      return true;
    }
    if (m_many.empty()) m_many.insert(m_few.begin(), m_few.end());
    return m_many.insert(name).second;
  }

 private:
  static constexpr std::size_t kFew = 16;
  std::array<std::string_view, kFew> m_few;
  std::size_t m_count = 0;
  std::set<std::string_view> m_many;
};

// Digits from `at` on; answers how many.
std::size_t digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at - start;
}

// A JSON number as the strict reading takes it: its grammar, and a value that a double can hold
// (an integer beyond 64 bits is read as a double; infinity is refused, a value too small for a
// double is 0). The parser's own number reading refuses integers beyond 64 bits, which JSON
// allows, so the rule is kept here.
bool strict_number(std::string_view token) {
  while (!token.empty() &&
         (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  std::size_t at = 0;
  if (at < token.size() && token[at] == '-') ++at;
  if (at < token.size() && token[at] == '0') {
    ++at;
  } else if (at < token.size() && token[at] >= '1' && token[at] <= '9') {
    digits(token, at);
  } else {
    return false;
  }
  bool integer = true;
  if (at < token.size() && token[at] == '.') {
    ++at;
    if (digits(token, at) == 0) return false;
    integer = false;
  }
  if (at < token.size() && (token[at] == 'e' || token[at] == 'E')) {
    ++at;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) ++at;
    if (digits(token, at) == 0) return false;
    integer = false;
  }
  if (at != token.size()) return false;
  // Up to 18 digits an integer fits in 64 bits whatever its sign.
  if (integer && token.size() - (token[0] == '-' ? 1 : 0) <= 18) return true;
  // Read in the C locale: the program's own may write decimals with a comma.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string copy(token);
  return std::isfinite(::strtod_l(copy.c_str(), nullptr, c_locale));
}

// One page read in one pass over the parser's index of it, straight into its objects. Every
// value is looked at, the members nobody reads as well, so that the page is refused whenever a
// strict reading of the whole text would refuse it.
class PageWalk {
 public:
  explicit PageWalk(sync::ObjectPage& page) : m_page(page) {}

  bool page(od::document& doc) {
    od::json_type type{};
    if (const error_code e = doc.type().get(type)) return failed(e);
    if (type != od::json_type::object) return fail("not an object");
    od::object root;
    if (const error_code e = doc.get_object().get(root)) return failed(e);
    bool items_seen = false;
    const bool read = members(root, [&](std::string_view name, od::value value) {
      if (name == "items") {
        items_seen = true;
        return items(value);
      }
      if (name == "hasMore") return has_more(value);
      if (name == "next") return next(value);
      return skip(value, 1);
    });
    if (!read) return false;
    if (!items_seen) return fail("items is not a list");
    // Nothing but blanks after the page.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return fail("a second value");
    return true;
  }

  const std::string& error() const { return m_error; }

 private:
  bool fail(std::string why) {
    if (m_error.empty()) m_error = std::move(why);
    return false;
  }
  // The parser's messages name the fault, never the text.
  bool failed(error_code e) {
    if (e == simdjson::UTF8_ERROR) return fail("invalid UTF-8");
    return fail(std::string("invalid JSON: ") + simdjson::error_message(e));
  }

  bool type_of(od::value& value, od::json_type& type) {
    if (const error_code e = value.type().get(type)) return failed(e);
    return true;
  }

  // The members of an object, each name checked against the others.
  template <class F>
  bool members(od::object& object, F&& member) {
    MemberNames names;
    for (auto field : object) {
      std::string_view name;
      if (const error_code e = field.unescaped_key().get(name)) return failed(e);
      if (!names.add(name)) return fail("a member name repeated in one object");
      od::value value;
      if (const error_code e = field.value().get(value)) return failed(e);
      if (!member(name, value)) return false;
    }
    return true;
  }

  // A value nobody reads, inside a container at nesting level `depth`: checked whole.
  bool skip(od::value& value, std::size_t depth) {
    od::json_type type{};
    if (!type_of(value, type)) return false;
    switch (type) {
      case od::json_type::object: {
        if (depth + 1 > json::kMaxDepth) return fail(json::detail::depth_detail());
        od::object object;
        if (const error_code e = value.get_object().get(object)) return failed(e);
        return members(object, [&](std::string_view, od::value member) { return skip(member, depth + 1); });
      }
      case od::json_type::array: {
        if (depth + 1 > json::kMaxDepth) return fail(json::detail::depth_detail());
        od::array array;
        if (const error_code e = value.get_array().get(array)) return failed(e);
        for (auto element : array) {
          od::value item;
          if (const error_code e = element.get(item)) return failed(e);
          if (!skip(item, depth + 1)) return false;
        }
        return true;
      }
      case od::json_type::string: {
        std::string_view text;
        if (const error_code e = value.get_string().get(text)) return failed(e);
        return true;
      }
      case od::json_type::number: {
        return strict_number(value.raw_json_token()) || fail("invalid number");
      }
      case od::json_type::boolean: {
        bool flag = false;
        if (const error_code e = value.get_bool().get(flag)) return failed(e);
        return true;
      }
      case od::json_type::null: {
        bool null = false;
        if (const error_code e = value.is_null().get(null)) return failed(e);
        return null || fail("invalid JSON");
      }
    }
    return fail("invalid JSON");
  }

  bool items(od::value& value) {
    od::json_type type{};
    if (!type_of(value, type)) return false;
    if (type != od::json_type::array) return fail("items is not a list");
    od::array list;
    if (const error_code e = value.get_array().get(list)) return failed(e);
    for (auto element : list) {
      od::value item;
      if (const error_code e = element.get(item)) return failed(e);
      if (!type_of(item, type)) return false;
      if (type != od::json_type::object) return fail("an item is not an object");
      od::object object;
      if (const error_code e = item.get_object().get(object)) return failed(e);
      std::optional<std::string_view> path;
      std::optional<std::string_view> etag;
      const bool read = members(object, [&](std::string_view name, od::value member) {
        const bool is_path = name == "path";
        if (!is_path && name != "etag") return skip(member, 3);
        od::json_type member_type{};
        if (!type_of(member, member_type)) return false;
        if (member_type != od::json_type::string) return fail("an item lacks a text path or etag");
        std::string_view text;
        if (const error_code e = member.get_string().get(text)) return failed(e);
        (is_path ? path : etag) = text;
        return true;
      });
      if (!read) return false;
      if (!path || !etag) return fail("an item lacks a text path or etag");
      m_page.items.push_back(sync::RemoteObject{std::string(*path), std::string(*etag)});
    }
    return true;
  }

  bool has_more(od::value& value) {
    od::json_type type{};
    if (!type_of(value, type)) return false;
    if (type != od::json_type::boolean) return fail("hasMore is not true or false");
    if (const error_code e = value.get_bool().get(m_page.has_more)) return failed(e);
    return true;
  }

  bool next(od::value& value) {
    od::json_type type{};
    if (!type_of(value, type)) return false;
    if (type == od::json_type::null) {
      bool null = false;
      if (const error_code e = value.is_null().get(null)) return failed(e);
      return null || fail("invalid JSON");
    }
    if (type != od::json_type::string) return fail("next is not a text");
    std::string_view text;
    if (const error_code e = value.get_string().get(text)) return failed(e);
    m_page.next = std::string(text);
    return true;
  }

  sync::ObjectPage& m_page;
  std::string m_error;
};

}  // namespace

struct ListingPageReader::State {
  od::parser parser;
  // The page's text with the room after it that the parser reads ahead into.
  std::string padded;
};

ListingPageReader::ListingPageReader() : m_state(std::make_unique<State>()) {}
ListingPageReader::~ListingPageReader() = default;

void ListingPageReader::release() { m_state = std::make_unique<State>(); }

Result<sync::ObjectPage> ListingPageReader::read(std::string_view body) {
  // As every strict reading: a record that starts with a byte-order mark is not ours, and no JSON
  // text holds a NUL byte. The parser checks the UTF-8.
  if (body.starts_with("\xEF\xBB\xBF")) return fail(std::string(kUnreadable), "byte-order mark");
  // An empty view may have no text at all: neither memchr nor memcpy may be given its null.
  if (!body.empty() && std::memchr(body.data(), '\0', body.size())) return fail(std::string(kUnreadable), "NUL byte");
  std::string& padded = m_state->padded;
  padded.resize(body.size() + simdjson::SIMDJSON_PADDING);
  if (!body.empty()) std::memcpy(padded.data(), body.data(), body.size());
  std::memset(padded.data() + body.size(), 0, simdjson::SIMDJSON_PADDING);
  od::document doc;
  sync::ObjectPage page;
  PageWalk walk(page);
  const error_code started =
      m_state->parser.iterate(simdjson::padded_string_view(padded.data(), body.size(), padded.size())).get(doc);
  if (started)
    return fail(std::string(kUnreadable), started == simdjson::UTF8_ERROR
                                              ? std::string("invalid UTF-8")
                                              : std::string("invalid JSON: ") + simdjson::error_message(started));
  if (!walk.page(doc)) return fail(std::string(kUnreadable), walk.error());
  return page;
}

}  // namespace kelpo::account
