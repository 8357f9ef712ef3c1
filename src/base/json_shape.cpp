/*
 * Describes the form a JSON value must have as a tree of shapes and compares values with it. The
 * factories build the tree bottom-up, each taking over the finished inner shapes, and the readers
 * then walk it without changing it. One walk finds an inner shape by a dotted path, one writes the
 * tree out as JSON, and one holds a value against it and gathers the differences as text.
 */
#include "base/json_shape.hpp"

#include <algorithm>

namespace kelpo::json {

Shape Shape::words(std::vector<std::string> words) {
  Shape s(Kind::words);
  s.m_words = std::move(words);
  return s;
}

// The one inner shape goes into m_parts, as for a list; at, to_json and check take m_parts.front()
// of these two kinds unchecked, so it must never be empty there.
Shape Shape::nullable(Shape inner) {
  Shape s(Kind::nullable);
  s.m_parts.push_back(std::move(inner));
  return s;
}

Shape Shape::list(Shape element) {
  Shape s(Kind::list);
  s.m_parts.push_back(std::move(element));
  return s;
}

Shape Shape::tuple(std::vector<Shape> elements) {
  Shape s(Kind::tuple);
  s.m_parts = std::move(elements);
  return s;
}

Shape Shape::object(std::vector<Member> members) {
  Shape s(Kind::object);
  s.m_members = std::move(members);
  return s;
}

// Nullables and lists are looked through and take up no part of the path: for an object whose
// "items" is a list of objects, "items.name" finds the element's "name". The places check reports
// do carry the index ("items.0.name"), so they are not paths for this. The pointer leads into this
// tree and lives no longer than it does.
const Shape* Shape::at(std::string_view path) const {
  const Shape* here = this;
  while (true) {
    while (here->m_kind == Kind::nullable || here->m_kind == Kind::list) here = &here->m_parts.front();
    if (path.empty()) return here;
    // Only objects have named parts, so a path that goes on past a scalar or a tuple finds
    // nothing.
    if (here->m_kind != Kind::object) return nullptr;
    const auto dot = path.find('.');
    const std::string_view name = path.substr(0, dot);
    const auto it = std::ranges::find_if(here->m_members, [&](const Member& m) { return m.first == name; });
    if (it == here->m_members.end()) return nullptr;
    here = &it->second;
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
}

Json Shape::to_json() const {
  switch (m_kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "bool";
    case Kind::number:
      return "number";
    case Kind::text:
      return "text";
    case Kind::words: {
      Json words = Json::array();
      for (const auto& w : m_words) words.push_back(w);
      return Json{{"words", std::move(words)}};
    }
    case Kind::nullable:
      return Json{{"nullable", m_parts.front().to_json()}};
    case Kind::list:
      return Json{{"list", m_parts.front().to_json()}};
    case Kind::tuple: {
      Json elements = Json::array();
      for (const auto& p : m_parts) elements.push_back(p.to_json());
      return Json{{"tuple", std::move(elements)}};
    }
    case Kind::object: {
      Json members = Json::object();
      // Json is the ordered kind, so the members come out in the order they were declared.
      for (const auto& [name, shape] : m_members) members[name] = shape.to_json();
      return Json{{"object", std::move(members)}};
    }
  }
  return nullptr;
}

// An empty answer means the value fits.
std::vector<std::string> Shape::mismatches(const Json& value) const {
  std::vector<std::string> out;
  check(value, "", out);
  return out;
}

namespace {

// Serves the general message in check; words and tuples that do not match get a message of their
// own there.
std::string_view kind_word(Shape::Kind kind) {
  switch (kind) {
    case Shape::Kind::null:
      return "null";
    case Shape::Kind::boolean:
      return "a bool";
    case Shape::Kind::number:
      return "a number";
    case Shape::Kind::text:
      return "a text";
    case Shape::Kind::words:
      return "one of the listed words";
    case Shape::Kind::nullable:
      return "a value or null";
    case Shape::Kind::list:
    case Shape::Kind::tuple:
      return "an array";
    case Shape::Kind::object:
      return "an object";
  }
  return "?";
}

std::string place(const std::string& where) { return where.empty() ? std::string("the value") : where; }

std::string inside(const std::string& where, std::string_view part) {
  return where.empty() ? std::string(part) : where + "." + std::string(part);
}

}  // namespace

// Appends to `out` and goes on, so one pass reports the faults of all siblings; `where` is the
// dotted place of `value`, empty at the root. The recursion follows the shape, so a value nested
// deeper than its shape cannot drive it further.
void Shape::check(const Json& value, const std::string& where, std::vector<std::string>& out) const {
  const auto wrong = [&] {
    out.push_back(place(where) + ": expected " + std::string(kind_word(m_kind)) + ", got " + dump_compact(value));
  };
  switch (m_kind) {
    case Kind::null:
      if (!value.is_null()) wrong();
      return;
    case Kind::boolean:
      if (!value.is_boolean()) wrong();
      return;
    case Kind::number:
      if (!value.is_number()) wrong();
      return;
    case Kind::text:
      if (!value.is_string()) wrong();
      return;
    case Kind::words:
      // The type is tested first because get<std::string>() throws on anything but a string.
      if (!value.is_string() || std::ranges::find(m_words, value.get<std::string>()) == m_words.end()) {
        std::string listed;
        for (const auto& w : m_words) listed += (listed.empty() ? "" : ", ") + dump_compact(Json(w));
        out.push_back(place(where) + ": expected one of " + listed + ", got " + dump_compact(value));
      }
      return;
    case Kind::nullable:
      // The place is passed on unchanged, since a nullable adds no level to the value.
      if (!value.is_null()) m_parts.front().check(value, where, out);
      return;
    case Kind::list:
      // Must leave here: size() is 1 for a number or a text, so the loop would index something
      // that is no array.
      if (!value.is_array()) return wrong();
      for (std::size_t i = 0; i < value.size(); ++i)
        m_parts.front().check(value[i], inside(where, std::to_string(i)), out);
      return;
    case Kind::tuple:
      // A wrong length gives one message and leaves the elements unchecked: two shapes against
      // [1,2,3] give "expected an array of 2, got [1,2,3]".
      if (!value.is_array() || value.size() != m_parts.size()) {
        out.push_back(place(where) + ": expected an array of " + std::to_string(m_parts.size()) + ", got " +
                      dump_compact(value));
        return;
      }
      for (std::size_t i = 0; i < m_parts.size(); ++i)
        m_parts[i].check(value[i], inside(where, std::to_string(i)), out);
      return;
    case Kind::object:
      if (!value.is_object()) return wrong();
      for (const auto& [name, shape] : m_members) {
        const auto it = value.find(name);
        // A nullable member must be present too: null satisfies it, absence does not.
        if (it == value.end())
          out.push_back(inside(where, name) + ": missing");
        else
          shape.check(*it, inside(where, name), out);
      }
      // The second pass goes the other way, over the value's own members, so an object may hold
      // nothing beyond what was declared.
      for (const auto& [name, _] : value.items())
        if (std::ranges::none_of(m_members, [&](const Member& m) { return m.first == name; }))
          out.push_back(inside(where, name) + ": not declared");
      return;
  }
}

}  // namespace kelpo::json
