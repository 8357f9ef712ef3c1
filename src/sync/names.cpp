/*
 * Composes the remote keys of a job's files and decides which names may be synced. Validation
 * splits a path at its slashes, judges each part alone and caps the length of the whole.
 * listed_files applies this to a remote listing: keys under the job's prefix are checked, then
 * paired with the file key that local names are matched by. ListedKeyCheck judges the shared
 * prefix once, so that each key costs only the check of its own rest.
 */
#include "sync/names.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "base/text.hpp"
#include "platform/files.hpp"

namespace kelpo::sync {
namespace {

// Both limits count code points, not bytes.
constexpr std::size_t kMaxKeyChars = 500;
constexpr std::size_t kMaxPartChars = 150;
// The longest name a Linux file system takes; a longer part could never be placed.
constexpr std::size_t kMaxPartBytes = 255;

bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  const std::string lower = text::ascii_lower(stem);
  if (std::find(kPlain.begin(), kPlain.end(), lower) != kPlain.end()) return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

// These are the characters Windows refuses in names; '/' is absent because callers have already
// split on it.
bool is_forbidden_char(char32_t cp) {
  if (text::is_control(cp)) return true;
  switch (cp) {
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

// Needs valid UTF-8. The byte limit matters on its own: 100 characters of three bytes pass the
// character limit but make 300 bytes.
bool validate_part(std::string_view part) {
  if (part.empty() || part == "." || part == ".." || part.size() > kMaxPartBytes) return false;
  std::size_t chars = 0;
  char32_t first = 0;
  char32_t last = 0;
  std::size_t pos = 0;
  while (pos < part.size()) {
    const char32_t cp = text::next_code_point(part, pos);
    if (chars == 0) first = cp;
    last = cp;
    if (++chars > kMaxPartChars) return false;
    if (is_forbidden_char(cp)) return false;
  }
  if (text::is_unicode_space(first) || text::is_unicode_space(last)) return false;
  if (last == '.') return false;
  // The stem ends at the first dot, so "con.tar.gz" is refused like "con", while "com10" passes.
  return !is_device_name(part.substr(0, part.find('.')));
}

// Of valid UTF-8.
std::size_t code_points(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

// The closing slash keeps order "12" from also matching the keys of order "123".
std::string job_key_prefix(std::string_view customer, std::string_view year, std::string_view order) {
  std::string out(kCustomersFolder);
  for (const auto part : {customer, year, order}) {
    out += '/';
    out += part;
  }
  out += '/';
  return out;
}

std::string object_key(std::string_view key_prefix, std::string_view relative_path) {
  std::string out(key_prefix);
  out += relative_path;
  return out;
}

std::string file_key(std::string_view relative_path) { return platform::name_key(relative_path); }

bool validate_file_name(std::string_view t) {
  // The UTF-8 test comes first because the counting and decoding after it rely on it.
  if (t.empty() || !text::is_valid_utf8(t) || code_points(t) > kMaxKeyChars) return false;
  if (!is_ascii(t) && !text::is_nfc(t)) return false;
  std::size_t start = 0;
  // A leading, trailing or doubled slash yields an empty part, which validate_part refuses.
  for (;;) {
    const std::size_t slash = t.find('/', start);
    if (!validate_part(t.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
      return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// A prefix that fails here leaves m_prefix_chars empty, and valid() then checks whole keys.
ListedKeyCheck::ListedKeyCheck(std::string_view key_prefix) : m_prefix_size(key_prefix.size()) {
  if (key_prefix.size() > 1 && key_prefix.ends_with('/') &&
      validate_file_name(key_prefix.substr(0, key_prefix.size() - 1)))
    m_prefix_chars = code_points(key_prefix);
}

bool ListedKeyCheck::valid(std::string_view key) const {
  if (!m_prefix_chars) return validate_file_name(key);
  // The key must begin with the prefix, as only its length is cut off. With a prefix of 20
  // characters, a rest of 480 passes and 481 does not.
  const std::string_view rest = key.substr(m_prefix_size);
  return validate_file_name(rest) && *m_prefix_chars + code_points(rest) <= kMaxKeyChars;
}

std::optional<bool> ListedKeyCheck::valid_with_valid_rest(std::string_view rest) const {
  if (!m_prefix_chars) return std::nullopt;
  // A character is at least one byte: most keys need no count.
  return *m_prefix_chars + rest.size() <= kMaxKeyChars || *m_prefix_chars + code_points(rest) <= kMaxKeyChars;
}

std::vector<ListedFile> listed_files(const std::vector<RemoteObject>& items, std::string_view key_prefix,
                                     std::vector<std::string>* refused) {
  std::vector<ListedFile> out;
  out.reserve(items.size());
  const ListedKeyCheck check(key_prefix);
  for (const auto& item : items) {
    // Keys outside the prefix are skipped without being reported as refused.
    if (!item.path.starts_with(key_prefix)) continue;
    if (!check.valid(item.path)) {
      if (refused) refused->push_back(item.path.substr(key_prefix.size()));
      continue;
    }
    std::string relative = item.path.substr(key_prefix.size());
    // Braces evaluate left to right, so the file key is taken before `relative` is moved from.
    out.push_back(ListedFile{file_key(relative), std::move(relative), item.etag});
  }
  return out;
}

// Returns at least one part, even for "", so JobTree::find can start at part 0.
std::vector<std::string> split_relative_path(std::string_view relative_path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative_path.find('/', start);
    parts.emplace_back(
        relative_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace kelpo::sync
