/*
 * Turns a remote name such as "\\server\share\folder" into its parts, places those folders under a
 * local mount folder, and probes whether a share answers. share_location passes every part through
 * plain_share_part, so the folders it yields hold no "/" and no "..", and below_share can append
 * them without leaving the mount folder.
 */
#include "platform/shares.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "base/encoding.hpp"
#include "base/text.hpp"
#include "platform/random.hpp"

namespace kelpo::platform {

bool plain_share_part(std::string_view part) {
  if (part.empty() || part == "." || part == ".." || !text::is_valid_utf8(part)) return false;
  // Refuses a name with white space at either end; inside it is allowed.
  if (text::trim_unicode_space(part).size() != part.size()) return false;
  for (std::size_t pos = 0; pos < part.size();) {
    const char32_t cp = text::next_code_point(part, pos);
    if (text::is_control(cp)) return false;
    switch (cp) {
      case U'/':
      case U':':
      case U'*':
      case U'?':
      case U'"':
      case U'<':
      case U'>':
      case U'|':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Looks up a name that is not expected to exist: "not found" is as good an answer as success, and
// both give 0. Any other errno is returned as the share's failure.
int ask_share_server(const std::filesystem::path& folder) {
  std::array<unsigned char, 6> random{};
  (void)fill_random(random);
  const std::string probe = ".kelpo-yoklama-" + encoding::hex_lower(random);
  struct stat st {};
  if (::stat((folder / probe).c_str(), &st) == 0 || errno == ENOENT) return 0;
  return errno;
}

std::optional<ShareLocation> share_location(std::string_view remote) {
  // Names go on as UTF-8 (GIO's URIs, the drive table's JSON): other bytes name nothing.
  if (!remote.starts_with("\\\\") || !text::is_valid_utf8(remote)) return std::nullopt;
  std::string_view s = remote.substr(2);
  while (s.ends_with('\\')) s.remove_suffix(1);
  std::vector<std::string> parts;
  for (;;) {
    const auto pos = s.find('\\');
    // Without a further backslash this takes the whole rest. An empty part, as in
    // "\\server\\share", is refused.
    const std::string_view part = s.substr(0, pos);
    if (!plain_share_part(part)) return std::nullopt;
    parts.emplace_back(part);
    if (pos == std::string_view::npos) break;
    s.remove_prefix(pos + 1);
  }
  // "\\server" alone names no share; "\\server\share\a\b" gives the folders "a" and "b".
  if (parts.size() < 2) return std::nullopt;
  ShareLocation at{std::move(parts[0]), std::move(parts[1]), {}};
  at.folders.assign(std::make_move_iterator(parts.begin() + 2), std::make_move_iterator(parts.end()));
  return at;
}

// With no folders the result is the mount folder itself.
std::optional<std::filesystem::path> below_share(const std::filesystem::path& local, const ShareLocation& at) {
  if (!local.is_absolute()) return std::nullopt;
  std::filesystem::path path = local;
  for (const auto& folder : at.folders) path /= folder;
  return path;
}

}  // namespace kelpo::platform
