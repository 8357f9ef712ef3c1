#pragma once
// The typed command seam: a page command is one row that names the command, says whether it
// is answered on the main thread or as a task, names its page arguments with their kinds, and
// binds the body. The body's parameters after `App&` are the arguments' values in order; a row
// whose argument list does not match the body's parameters does not compile.
//
//   body: Result<json::Json> select_company(App& app, std::string tenant_id);
//   row:  bind<select_company>("select_company", Mode::async, arg::text("tenantId"))
//
// A body returns nothing (null is answered), a value that converts to JSON, or a Result whose
// failure is any type with a `to_error` overload (Error, a plain text, the session's and the
// sync engine's failures). Every failure reaches the page through `failure_answer`.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "core/seam/app.hpp"
#include "core/seam/command_args.hpp"
#include "core/seam/reply.hpp"

namespace kelpo::core {

inline constexpr std::string_view kNotYetAvailable = "Bu işlem henüz kullanılamıyor.";

enum class ArgKind { text, optional_text, boolean, optional_bool, optional_u32, text_list, storage_mode, record };
enum class Mode { sync, async };

// The kind's name in the emitted command table.
std::string_view arg_kind_name(ArgKind kind);
std::string_view mode_name(Mode mode);

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

struct CommandInfo {
  std::string_view name;
  Mode mode;
  std::vector<ArgSpec> args;
  bool built;  // false: the body answers kNotYetAvailable
};

// Reads the arguments named in `info` from the payload and runs the body.
using CommandRunner = Answer (*)(App&, const CommandInfo&, const CommandPayload&);

struct Command {
  CommandInfo info;
  CommandRunner run;
};

// The page's answer for a failure: its text, unchanged. A technical cause (`detail`) goes to
// standard error with the command's name and never to the page.
Answer failure_answer(std::string_view command, const Error& error);

// Failure types a body may return; other domains add theirs next to the type (found by ADL).
inline Error to_error(Error error) { return error; }
inline Error to_error(std::string text) { return Error(std::move(text)); }

// --- argument kinds --------------------------------------------------------------------

template <ArgKind K>
struct Arg {
  std::string_view key;
};

namespace arg {
constexpr Arg<ArgKind::text> text(std::string_view key) { return {key}; }
constexpr Arg<ArgKind::optional_text> optional_text(std::string_view key) { return {key}; }
constexpr Arg<ArgKind::boolean> boolean(std::string_view key) { return {key}; }
constexpr Arg<ArgKind::optional_bool> optional_bool(std::string_view key) { return {key}; }
constexpr Arg<ArgKind::optional_u32> optional_u32(std::string_view key) { return {key}; }
constexpr Arg<ArgKind::text_list> text_list(std::string_view key) { return {key}; }
constexpr Arg<ArgKind::storage_mode> storage_mode(std::string_view key) { return {key}; }
// A JSON object, read by the body's own record reader.
constexpr Arg<ArgKind::record> record(std::string_view key) { return {key}; }
}  // namespace arg

// The value type a body receives for each kind, and how it is read.
template <ArgKind K>
struct KindTraits;
template <>
struct KindTraits<ArgKind::text> {
  using type = std::string;
  static auto read(const CommandArgs& a, std::string_view key) { return a.text(key); }
};
template <>
struct KindTraits<ArgKind::optional_text> {
  using type = std::optional<std::string>;
  static auto read(const CommandArgs& a, std::string_view key) { return a.optional_text(key); }
};
template <>
struct KindTraits<ArgKind::boolean> {
  using type = bool;
  static auto read(const CommandArgs& a, std::string_view key) { return a.boolean(key); }
};
template <>
struct KindTraits<ArgKind::optional_bool> {
  using type = std::optional<bool>;
  static auto read(const CommandArgs& a, std::string_view key) { return a.optional_bool(key); }
};
template <>
struct KindTraits<ArgKind::optional_u32> {
  using type = std::optional<std::uint32_t>;
  static auto read(const CommandArgs& a, std::string_view key) { return a.optional_u32(key); }
};
template <>
struct KindTraits<ArgKind::text_list> {
  using type = std::vector<std::string>;
  static auto read(const CommandArgs& a, std::string_view key) { return a.text_list(key); }
};
template <>
struct KindTraits<ArgKind::storage_mode> {
  using type = StorageMode;
  static auto read(const CommandArgs& a, std::string_view key) { return a.storage_mode(key); }
};
template <>
struct KindTraits<ArgKind::record> {
  using type = json::Json;
  static auto read(const CommandArgs& a, std::string_view key) { return a.record(key); }
};

namespace detail {

template <class F>
struct BodyTraits;
template <class R, class... P>
struct BodyTraits<R (*)(App&, P...)> {
  using result = R;
  using params = std::tuple<P...>;
};

template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<std::expected<T, E>> : std::true_type {};

template <class T>
Answer success_answer(T&& value) {
  if constexpr (std::is_same_v<std::remove_cvref_t<T>, json::Json>)
    return Answer(std::forward<T>(value));
  else
    return Answer(json::Json(std::forward<T>(value)));
}

// Runs the body and turns whatever it returns into the page's answer.
template <class Call>
Answer answer_of(std::string_view command, Call&& call) {
  using R = std::invoke_result_t<Call>;
  if constexpr (std::is_void_v<R>) {
    call();
    return json::Json(nullptr);
  } else if constexpr (IsResult<R>::value) {
    auto result = call();
    if (!result) return failure_answer(command, to_error(std::move(result).error()));
    if constexpr (std::is_void_v<typename R::value_type>)
      return json::Json(nullptr);
    else
      return success_answer(std::move(*result));
  } else {
    return success_answer(call());
  }
}

// A parameter matches a kind when it takes the kind's value type by value or by const reference.
template <class P, ArgKind K>
inline constexpr bool kParamMatches = std::is_same_v<std::remove_cvref_t<P>, typename KindTraits<K>::type> &&
                                      (!std::is_reference_v<P> || std::is_const_v<std::remove_reference_t<P>>);

template <class Params, ArgKind... K, std::size_t... I>
constexpr bool params_match(std::index_sequence<I...>) {
  return (kParamMatches<std::tuple_element_t<I, Params>, K> && ...);
}

template <ArgKind K>
using ValueOf = typename KindTraits<K>::type;

// The arguments' values, read in table order; the first failing argument's text otherwise.
template <ArgKind... K>
std::expected<std::tuple<std::optional<ValueOf<K>>...>, std::string> read_args(const CommandInfo& info,
                                                                               const CommandPayload& payload) {
  const CommandArgs reader(info.name, payload);
  std::tuple<std::optional<ValueOf<K>>...> values;
  std::string failure;
  auto read_one = [&]<ArgKind Kind>(std::string_view key, std::optional<ValueOf<Kind>>& out) {
    auto value = KindTraits<Kind>::read(reader, key);
    if (!value)
      failure = std::move(value).error();
    else
      out.emplace(std::move(*value));
    return value.has_value();
  };
  const bool read = [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (read_one.template operator()<K>(info.args[I].key, std::get<I>(values)) && ...);
  }
  (std::make_index_sequence<sizeof...(K)>{});
  if (!read) return std::unexpected(std::move(failure));
  return values;
}

template <auto Body, ArgKind... K>
Answer run(App& app, const CommandInfo& info, const CommandPayload& payload) {
  auto values = read_args<K...>(info, payload);
  if (!values) return std::unexpected(std::move(values).error());
  return answer_of(
      info.name, [&] { return std::apply([&](auto&... value) { return Body(app, std::move(*value)...); }, *values); });
}

template <ArgKind... K>
Answer run_not_built(App&, const CommandInfo& info, const CommandPayload& payload) {
  auto values = read_args<K...>(info, payload);
  if (!values) return std::unexpected(std::move(values).error());
  return std::unexpected(std::string(kNotYetAvailable));
}

}  // namespace detail

// One command bound to its body. The body is `R body(App&, P...)` with one parameter per
// argument, each the value type of the argument's kind.
template <auto Body, ArgKind... K>
Command bind(std::string_view name, Mode mode, Arg<K>... args) {
  using Traits = detail::BodyTraits<decltype(Body)>;
  using Params = typename Traits::params;
  static_assert(std::tuple_size_v<Params> == sizeof...(K),
                "the command's argument list and its body's parameters differ in number");
  static_assert(detail::params_match<Params, K...>(std::make_index_sequence<sizeof...(K)>{}),
                "a body parameter does not match the kind of its argument");
  return Command{{name, mode, {ArgSpec{args.key, K}...}, true}, &detail::run<Body, K...>};
}

// A command whose body comes later: its arguments are read and checked, then it answers
// kNotYetAvailable.
template <ArgKind... K>
Command not_built(std::string_view name, Mode mode, Arg<K>... args) {
  return Command{{name, mode, {ArgSpec{args.key, K}...}, false}, &detail::run_not_built<K...>};
}

}  // namespace kelpo::core
