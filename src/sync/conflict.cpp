/*
 * Builds the name of a conflict copy by putting label, stamp and counter between the stem and the
 * extension, in the same folder. The stem gives way to the length limits: it gets what the other
 * parts leave of each and is cut between code points.
 */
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

// Steps over whole code points, so no character is split; a count beyond the text returns all of
// it.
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
  const std::string middle = fmt::format(fmt::runtime(kMiddleTemplate), label, fmt::format("{}-{}", stamp, counter));
  const std::size_t dot = name.rfind('.');
  std::string_view stem = name;
  std::string_view extension;
  if (dot != std::string_view::npos && dot > 0) {
    extension = name.substr(dot);
    // One character of the stem (up to four bytes) must still fit beside middle and extension.
    if (count_chars(middle) + count_chars(extension) < kConflictNameChars &&
        middle.size() + extension.size() + 4 <= kConflictNameBytes)
      stem = name.substr(0, dot);
    else
      extension = {};
  }
  // Measured after the choice above, since the extension may have become part of the stem.
  const std::size_t fixed_chars = count_chars(middle) + count_chars(extension);
  const std::size_t fixed_bytes = middle.size() + extension.size();
  // In the header's example the middle has 41 characters in 48 bytes; with ".dwg" that leaves the
  // stem 95 characters and 203 bytes.
  const std::size_t max_chars = fixed_chars >= kConflictNameChars ? 1 : kConflictNameChars - fixed_chars;
  const std::size_t max_bytes = fixed_bytes >= kConflictNameBytes ? 0 : kConflictNameBytes - fixed_bytes;
  // As many characters of the stem as both limits allow, and at least one.
  std::size_t end = 0;
  for (std::size_t taken = 0; end < stem.size() && taken < max_chars; ++taken) {
    std::size_t next = end;
    text::next_code_point(stem, next);
    // The first character skips the byte check, so a name that is not empty keeps some of its
    // stem.
    if (taken > 0 && next > max_bytes) break;
    end = next;
  }
  return fmt::format("{}{}{}{}", folder, stem.substr(0, end), middle, extension);
}

}  // namespace kelpo::sync
