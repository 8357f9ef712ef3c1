#pragma once
// Semantic versions ("1.4.0", "2.0.0-rc.1+build.7") and their precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelpo::core {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // the dot-separated identifiers after '-'
  // Build metadata after '+' is checked for its form and then ignored: it takes no part in order.

  // Precedence: numbers first, then a version with a pre-release below the same one without.
  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }
};

// None when the text is not exactly a semantic version (no "v" prefix, no leading zeros).
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace kelpo::core
