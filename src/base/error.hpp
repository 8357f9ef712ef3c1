#pragma once
// The error type of the whole program and the TRY macro.

#include <expected>
#include <string>
#include <utility>

namespace kelpo {

// A failure as the user or the log should see it. The text reaching the page is the Turkish
// sentence chosen by the code that failed; `detail` carries the technical cause for logs and
// standard error only.
struct Error {
  std::string text;
  std::string detail;

  Error() = default;
  explicit Error(std::string t, std::string d = {}) : text(std::move(t)), detail(std::move(d)) {}

  // The text with its technical cause, for standard error and diagnostics.
  std::string describe() const { return detail.empty() ? text : text + ": " + detail; }

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T, class E = Error>
using Result = std::expected<T, E>;

inline std::unexpected<Error> fail(std::string text, std::string detail = {}) {
  return std::unexpected(Error(std::move(text), std::move(detail)));
}

}  // namespace kelpo

// Evaluates an expression yielding std::expected; on failure returns its error from the
// enclosing function, otherwise yields the value (nothing for expected<void>).
#define TRY(...)                                                                          \
  ({                                                                                      \
    auto&& kelpo_try_result_ = (__VA_ARGS__);                                             \
    if (!kelpo_try_result_) return std::unexpected(std::move(kelpo_try_result_).error()); \
    std::move(kelpo_try_result_).value();                                                 \
  })
