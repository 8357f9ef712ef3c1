#include "sync/conflict.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace kelpo::sync {
namespace {

// En dashes (U+2013) with a blank on each side.
constexpr std::string_view kMiddleTemplate = " (çakışma – {} – {})";

std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size(); ++n) text::next_code_point(s, pos);
  return n;
}

}  // namespace

std::string truncate_chars(std::string_view s, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < count && pos < s.size(); ++taken) text::next_code_point(s, pos);
  return std::string(s.substr(0, std::min(pos, s.size())));
}

std::string conflict_copy_name(std::string_view relative_path, std::string_view label, std::string_view stamp,
                               std::uint64_t counter) {
  const std::size_t slash = relative_path.rfind('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view{} : relative_path.substr(0, slash + 1);
  const std::string_view name = relative_path.substr(folder.size());
  const std::size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot > 0;
  const std::string_view stem = has_extension ? name.substr(0, dot) : name;
  const std::string_view extension = has_extension ? name.substr(dot) : std::string_view{};

  const std::string middle = fmt::format(fmt::runtime(kMiddleTemplate), label, fmt::format("{}-{}", stamp, counter));
  const std::size_t fixed = count_chars(middle) + count_chars(extension);
  const std::size_t keep = fixed >= kConflictNameChars ? 1 : std::max<std::size_t>(1, kConflictNameChars - fixed);
  std::string kept = truncate_chars(stem, keep);
  // Letters of several bytes each can pass the byte limit well within the character limit; the
  // link to the copy's name would then fail on every pass.
  const std::size_t fixed_bytes = middle.size() + extension.size();
  if (fixed_bytes + kept.size() > kConflictNameBytes) {
    const std::size_t room = fixed_bytes < kConflictNameBytes ? kConflictNameBytes - fixed_bytes : 0;
    std::size_t pos = 0;
    text::next_code_point(kept, pos);  // at least one character
    for (std::size_t next = pos; next < kept.size(); pos = next) {
      text::next_code_point(kept, next);
      if (next > room) break;
    }
    kept.resize(std::min(pos, kept.size()));
  }
  return fmt::format("{}{}{}{}", folder, kept, middle, extension);
}

}  // namespace kelpo::sync
