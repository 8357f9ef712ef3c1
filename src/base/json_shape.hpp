#pragma once
// The shape of a JSON value that the page relies on: which members an object has, which values
// may be null, what a list holds. The page's command table declares the same shapes in its own
// types; a test compares the two, and the tests check every reply and event they see against
// the declared shape, so a member renamed on either side is found.

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace kelpo::json {

class Shape {
 public:
  enum class Kind { null, boolean, number, text, words, nullable, list, tuple, object };
  using Member = std::pair<std::string, Shape>;

  static Shape null() { return Shape(Kind::null); }
  static Shape boolean() { return Shape(Kind::boolean); }
  // Any JSON number; the page reads every number as one kind.
  static Shape number() { return Shape(Kind::number); }
  static Shape text() { return Shape(Kind::text); }
  // A text that is one of these words, and never another: the page names the same words.
  static Shape words(std::vector<std::string> words);
  // The shape, or null.
  static Shape nullable(Shape inner);
  static Shape list(Shape element);
  // An array of exactly these elements, in this order.
  static Shape tuple(std::vector<Shape> elements);
  // An object with exactly these members (none more, none missing); their order is the writer's.
  static Shape object(std::vector<Member> members);

  Kind kind() const { return m_kind; }
  // The inner shape of a nullable, the element of a list, the elements of a tuple.
  const std::vector<Shape>& parts() const { return m_parts; }
  const std::vector<Member>& members() const { return m_members; }
  const std::vector<std::string>& word_list() const { return m_words; }

  // The shape at a path of member names separated by '.', looking through nullables and list
  // elements on the way ("job.info.links"); null when there is no such member.
  const Shape* at(std::string_view path) const;

  // The shape as the emitted command table writes it: "null", "bool", "number", "text",
  // {"words": ["a", ...]}, {"nullable": S}, {"list": S}, {"tuple": [S, ...]},
  // {"object": {"name": S, ...}}.
  Json to_json() const;

  // Every way `value` departs from the shape, one line each naming where ("drive.letter: ...");
  // empty when it conforms.
  std::vector<std::string> mismatches(const Json& value) const;

 private:
  explicit Shape(Kind kind) : m_kind(kind) {}
  void check(const Json& value, const std::string& where, std::vector<std::string>& out) const;

  Kind m_kind;
  std::vector<Shape> m_parts;
  std::vector<Member> m_members;
  std::vector<std::string> m_words;
};

}  // namespace kelpo::json
