#include "support/listing_reference.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace kelpo::test {
namespace {

// The member names of one object as read so far. Few members are looked up one by one; an
// object with many gets a sorted set, so no object can make the reading quadratic.
class MemberNames {
 public:
  // False when the name was there already.
  bool add(const std::string& name) {
    if (!m_many.empty()) return m_many.insert(name).second;
    if (std::find(m_few.begin(), m_few.end(), name) != m_few.end()) return false;
    if (m_few.size() < kFew) {
      m_few.push_back(name);
      return true;
    }
    m_many.insert(m_few.begin(), m_few.end());
    m_few.clear();
    return m_many.insert(name).second;
  }
  void clear() {
    m_few.clear();
    m_many.clear();
  }

 private:
  static constexpr std::size_t kFew = 16;
  std::vector<std::string> m_few;
  std::set<std::string, std::less<>> m_many;
};

// Reads a listing page in one pass over its text, straight into its objects, and refuses what
// the strict reading of a whole document would: a member name repeated in any object too.
class PageReader {
 public:
  explicit PageReader(sync::ObjectPage& page) : m_page(page) {}

  bool null() { return scalar(Kind::null); }
  bool boolean(bool v) {
    m_bool = v;
    return scalar(Kind::boolean);
  }
  bool number_integer(json::Json::number_integer_t) { return scalar(Kind::other); }
  bool number_unsigned(json::Json::number_unsigned_t) { return scalar(Kind::other); }
  bool number_float(json::Json::number_float_t, const json::Json::string_t&) { return scalar(Kind::other); }
  bool string(json::Json::string_t& v) {
    m_string = &v;
    return scalar(Kind::string);
  }
  bool binary(json::Json::binary_t&) { return fail("binary value"); }

  bool start_object(std::size_t) {
    switch (m_want) {
      case Want::document:
        return open(Role::page, true);
      case Want::item:
        m_path.reset();
        m_etag.reset();
        return open(Role::item, true);
      case Want::ignored:
        return open(Role::ignored, true);
      default:
        return wrong();
    }
  }
  bool key(json::Json::string_t& k) {
    Frame& frame = m_frames[m_depth - 1];
    if (!frame.names.add(k)) return fail("a member name repeated in one object");
    m_want = Want::ignored;
    if (frame.role == Role::page) {
      if (k == "items") m_want = Want::items;
      if (k == "hasMore") m_want = Want::has_more;
      if (k == "next") m_want = Want::next;
    } else if (frame.role == Role::item) {
      if (k == "path") m_want = Want::path;
      if (k == "etag") m_want = Want::etag;
    }
    return true;
  }
  bool end_object() {
    const Role role = close();
    if (role == Role::item) {
      if (!m_path || !m_etag) return fail("an item lacks a text path or etag");
      m_page.items.push_back(sync::RemoteObject{std::move(*m_path), std::move(*m_etag)});
    }
    if (role == Role::page && !m_items_seen) return fail("items is not a list");
    return true;
  }
  bool start_array(std::size_t) {
    switch (m_want) {
      case Want::items:
        m_items_seen = true;
        return open(Role::items, false);
      case Want::ignored:
        return open(Role::ignored, false);
      default:
        return wrong();
    }
  }
  bool end_array() {
    close();
    return true;
  }

  const std::string& error() const { return m_error; }

 private:
  // What the value being read is for.
  enum class Want { document, items, item, has_more, next, path, etag, ignored, member };
  enum class Role { page, items, item, ignored };
  enum class Kind { null, boolean, string, other };
  struct Frame {
    Role role;
    bool object;
    MemberNames names;
  };

  bool fail(std::string why) {
    if (m_error.empty()) m_error = std::move(why);
    return false;
  }

  // A value of a type its place does not take.
  bool wrong() {
    switch (m_want) {
      case Want::document:
        return fail("not an object");
      case Want::items:
        return fail("items is not a list");
      case Want::item:
        return fail("an item is not an object");
      case Want::has_more:
        return fail("hasMore is not true or false");
      case Want::next:
        return fail("next is not a text");
      case Want::path:
      case Want::etag:
        return fail("an item lacks a text path or etag");
      default:
        return fail("unexpected value");
    }
  }

  // Frames are kept when closed, so the member names of the next object at that depth reuse
  // their memory.
  bool open(Role role, bool object) {
    if (m_depth == m_frames.size()) m_frames.emplace_back();
    Frame& frame = m_frames[m_depth++];
    frame.role = role;
    frame.object = object;
    frame.names.clear();
    m_want = role == Role::items ? Want::item : role == Role::ignored ? Want::ignored : Want::member;
    return true;
  }
  Role close() {
    const Role role = m_frames[--m_depth].role;
    after_value();
    return role;
  }
  // The next value in the enclosing array is of the same kind; in an object a name comes first.
  void after_value() {
    if (m_depth == 0) {
      m_want = Want::member;
      return;
    }
    const Frame& parent = m_frames[m_depth - 1];
    if (parent.object)
      m_want = Want::member;
    else
      m_want = parent.role == Role::items ? Want::item : Want::ignored;
  }

  bool scalar(Kind kind) {
    switch (m_want) {
      case Want::ignored:
        break;
      case Want::has_more:
        if (kind != Kind::boolean) return wrong();
        m_page.has_more = m_bool;
        break;
      case Want::next:
        if (kind == Kind::null) break;
        if (kind != Kind::string) return wrong();
        m_page.next = std::move(*m_string);
        break;
      case Want::path:
      case Want::etag:
        if (kind != Kind::string) return wrong();
        (m_want == Want::path ? m_path : m_etag) = std::move(*m_string);
        break;
      default:
        return wrong();
    }
    after_value();
    return true;
  }

  sync::ObjectPage& m_page;
  std::vector<Frame> m_frames;  // the open containers are the first m_depth
  std::size_t m_depth = 0;
  Want m_want = Want::document;
  bool m_items_seen = false;
  std::optional<std::string> m_path;
  std::optional<std::string> m_etag;
  bool m_bool = false;
  json::Json::string_t* m_string = nullptr;
  std::string m_error;
};

}  // namespace

Result<sync::ObjectPage> read_object_page_reference(std::string_view body) {
  sync::ObjectPage page;
  PageReader reader(page);
  if (auto read = json::sax_parse_strict(body, reader); !read) return fail("Liste okunamadı.", read.error());
  return page;
}

}  // namespace kelpo::test
