/*
 * Looks up, maps and releases drive letters through the platform's shared drive table, with drive
 * labels kept in the user registry. Paths are compared only after normalize_for_compare has
 * brought both to one spelling, and that comparison decides whether a letter still points where a
 * job put it. release_job_drive takes the mapping out of the workspace first and then undoes it by
 * its kind, local folder or share.
 */
#include "sync/drives.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/text.hpp"
#include "platform/drives.hpp"
#include "platform/registry.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::sync {

Result<std::filesystem::path> cache_dir() {
  if (const char* local = std::getenv("LOCALAPPDATA")) return std::filesystem::path(local) / "KelpoDesktop" / "cache";
  if (const char* home = std::getenv("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / "KelpoDesktop" / "cache";
  return fail(std::string(kCacheDirMissing));
}

std::vector<char> used_drive_letters() {
  const auto mask = platform::drive_table().used_letters();
  std::vector<char> letters;
  // Bit 0 stands for A and bit 25 for Z, so the letters come out in alphabetical order and in
  // capitals.
  for (std::size_t i = 0; i < 26; ++i)
    if (mask.test(i)) letters.push_back(static_cast<char>('A' + i));
  return letters;
}

bool is_drive_letter_used(char letter) {
  const auto used = used_drive_letters();
  return std::find(used.begin(), used.end(), letter) != used.end();
}

std::optional<std::string> suggest_free_drive_letter(char avoid) {
  const auto mask = platform::drive_table().used_letters();
  // The letter must be a capital, as the subtraction gives the bit number: 'Z' - 'A' is 25.
  auto free = [&](char l) { return l != avoid && !mask.test(static_cast<std::size_t>(l - 'A')); };
  for (char l = 'Z'; l >= 'E'; --l)
    if (free(l)) return std::string(1, l);
  if (free('D')) return std::string("D");
  return std::nullopt;
}

std::optional<std::string> drive_target(char letter) { return platform::drive_table().subst_target(letter); }

std::optional<std::string> drive_connection(char letter) { return platform::drive_table().connection(letter); }

std::string normalize_for_compare(std::string_view path) {
  std::string s(text::trim_unicode_space(path));
  for (char& c : s)
    if (c == '/') c = '\\';
  auto replace_prefix = [&s](std::string_view prefix, std::string_view with) {
    if (s.starts_with(prefix)) s = std::string(with) + s.substr(prefix.size());
  };
  replace_prefix("\\\\?\\UNC\\", "\\\\");
  replace_prefix("\\??\\UNC\\", "\\\\");
  replace_prefix("\\\\?\\", "");
  replace_prefix("\\??\\", "");
  while (!s.empty() && s.back() == '\\') s.pop_back();
  // Text that cannot be brought to NFC is still lowered and compared as it stands.
  return text::to_lower_full(text::to_nfc(s).value_or(s));
}

bool same_location(std::string_view a, std::string_view b) {
  return normalize_for_compare(a) == normalize_for_compare(b);
}

bool path_within(std::string_view inner, std::string_view outer) {
  const std::string i = normalize_for_compare(inner);
  const std::string o = normalize_for_compare(outer);
  // The separator check keeps siblings apart: with c:\cache as outer, c:\cache\job passes but
  // c:\cache2 does not.
  return i == o || (i.size() > o.size() && i.starts_with(o) && i[o.size()] == '\\');
}

std::optional<std::string> run_subst(std::string_view letter_text, std::string_view second) {
  // Anything but one character and a colon is refused before the table is touched.
  if (letter_text.size() != 2 || letter_text[1] != ':') return std::nullopt;
  const char letter = letter_text[0];
  auto& table = platform::drive_table();
  const bool ok = second == "/d" ? table.unsubst(letter) : table.subst(letter, std::filesystem::path(second));
  return ok ? std::optional<std::string>("") : std::nullopt;
}

std::string drive_label_key(char letter) {
  return std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\") + letter +
         "\\DefaultLabel";
}

void delete_drive_label(char letter) {
  auto& registry = platform::user_registry();
  const std::string key = drive_label_key(letter);
  // The label's key goes before its parent, since it would otherwise itself count as something
  // left under the letter.
  registry.delete_key(key);
  // The letter's own key goes only when nothing else is left under it.
  registry.delete_key(key.substr(0, key.rfind('\\')));
}

void unmap_cache_drives(char letter, const std::filesystem::path& cache) {
  const auto target = drive_target(letter);
  // A letter without a substitution, or with one outside the cache, keeps both its target and its
  // label.
  if (!target || !path_within(*target, cache.string())) return;
  run_subst(std::string(1, letter) + ":", "/d");
  delete_drive_label(letter);
}

void release_job_drive(workspace::Workspace& w) {
  w.set_drive_problem(std::nullopt);
  // Exchanging rather than reading means that a second release finds DriveNone and does nothing.
  const workspace::DriveMapping mapping = w.exchange_drive_mapping(workspace::DriveNone{});
  if (const auto* local = std::get_if<workspace::DriveLocal>(&mapping)) {
    if (auto cache = cache_dir()) unmap_cache_drives(local->letter, *cache);
  } else if (const auto* share = std::get_if<workspace::DriveShare>(&mapping)) {
    if (auto connected = drive_connection(share->letter); connected && same_location(*connected, share->remote))
      platform::drive_table().disconnect(share->letter);
    delete_drive_label(share->letter);
  }
}

}  // namespace kelpo::sync
