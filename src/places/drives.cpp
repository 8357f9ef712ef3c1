/*
 * Validates drive letters, finds free ones, maps and unmaps them, and compares the paths they
 * point at. The functions keep no state of their own: letter queries go to the DriveTable passed
 * in, so an answer may be out of date by the time it is used. Path checks share
 * normalize_for_compare, and unmap_cache_drives relies on path_within to decide whether a letter
 * is the cache's to release.
 */
#include "places/drives.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace kelpo::places {

Result<std::filesystem::path> cache_dir(const platform::DataFolder& data) {
  if (auto cache = data.cache()) return *cache;
  return fail(std::string(kCacheDirMissing));
}

std::optional<char> parse_drive_letter(std::string_view text) {
  while (!text.empty() && text.back() == ':') text.remove_suffix(1);
  // "y:" arrives here as "y" and ends as 'Y'; ":" arrives empty and, like "YZ", is refused, so
  // text[0] is read only when it exists.
  if (text.size() != 1) return std::nullopt;
  char letter = text[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'D' || letter > 'Z') return std::nullopt;
  return letter;
}

std::vector<char> used_drive_letters(platform::DriveTable& drives) {
  const auto mask = drives.used_letters();
  std::vector<char> letters;
  // Bit 0 is A and bit 25 is Z, so the letters come out in alphabetical order.
  for (std::size_t i = 0; i < 26; ++i)
    if (mask.test(i)) letters.push_back(static_cast<char>('A' + i));
  return letters;
}

bool is_drive_letter_used(platform::DriveTable& drives, char letter) {
  const auto used = used_drive_letters(drives);
  return std::find(used.begin(), used.end(), letter) != used.end();
}

std::optional<std::string> suggest_free_drive_letter(platform::DriveTable& drives, char avoid) {
  const auto mask = drives.used_letters();
  auto free = [&](char l) { return l != avoid && !mask.test(static_cast<std::size_t>(l - 'A')); };
  for (char l = 'Z'; l >= 'E'; --l)
    if (free(l)) return std::string(1, l);
  if (free('D')) return std::string("D");
  return std::nullopt;
}

std::string letter_used_none_free_text(char letter) {
  return std::string(1, letter) + ": sürücüsü kullanımda ve boş harf bulunamadı.";
}

std::string letter_taken_text(platform::DriveTable& drives, char letter) {
  // The taken letter is passed as the one to avoid, so the advice cannot name it again even if it
  // was released in the meantime.
  if (const auto free = suggest_free_drive_letter(drives, letter))
    return std::string(1, letter) +
           ": sürücüsü başka bir bağlantı tarafından kullanılıyor. Ayarlar'dan başka bir harf seçin (" + *free +
           ": boş).";
  return letter_used_none_free_text(letter);
}

std::optional<std::string> drive_target(platform::DriveTable& drives, char letter) {
  return drives.subst_target(letter);
}

std::optional<std::string> drive_connection(platform::DriveTable& drives, char letter) {
  return drives.connection(letter);
}

std::string normalize_for_compare(std::string_view path) {
  std::string s(text::trim_unicode_space(path));
  for (char& c : s)
    if (c == '/') c = '\\';
  auto replace_prefix = [&s](std::string_view prefix, std::string_view with) {
    if (s.starts_with(prefix)) s = std::string(with) + s.substr(prefix.size());
  };
  // The UNC forms must go first: "\\?\UNC\srv\x" becomes "\\srv\x", while the shorter prefix alone
  // would leave "UNC\srv\x", which matches no ordinary spelling of that share.
  replace_prefix("\\\\?\\UNC\\", "\\\\");
  replace_prefix("\\??\\UNC\\", "\\\\");
  replace_prefix("\\\\?\\", "");
  replace_prefix("\\??\\", "");
  while (!s.empty() && s.back() == '\\') s.pop_back();
  // Text that cannot be brought to NFC is lower-cased as it stands, so a comparison still gets an
  // answer.
  return text::to_lower_full(text::to_nfc(s).value_or(s));
}

bool same_location(std::string_view a, std::string_view b) {
  return normalize_for_compare(a) == normalize_for_compare(b);
}

bool path_within(std::string_view inner, std::string_view outer) {
  const std::string i = normalize_for_compare(inner);
  const std::string o = normalize_for_compare(outer);
  // The character after the prefix must be a separator, or "d:\cache2" would count as lying in
  // "d:\cache".
  return i == o || (i.size() > o.size() && i.starts_with(o) && i[o.size()] == '\\');
}

std::optional<std::string> run_subst(platform::DriveTable& drives, std::string_view letter_text,
                                     std::string_view second) {
  // The letter itself is not checked or capitalised here; callers pass one that is already valid.
  if (letter_text.size() != 2 || letter_text[1] != ':') return std::nullopt;
  const char letter = letter_text[0];
  const bool ok = second == "/d" ? drives.unsubst(letter) : drives.subst(letter, std::filesystem::path(second));
  // Success is an empty string, so callers must test whether there is a value, not whether the
  // text is empty.
  return ok ? std::optional<std::string>("") : std::nullopt;
}

bool is_drive_label(std::string_view label) { return label == "Kelpo" || label.starts_with("Kelpo \u2013 "); }

void set_drive_label(const platform::Bookmarks& labels, platform::DriveTable& drives, char letter,
                     std::string_view label) {
  (void)labels.put(drives.letter_path(letter), label, is_drive_label);
}

void delete_drive_label(const platform::Bookmarks& labels, platform::DriveTable& drives, char letter) {
  (void)labels.remove(drives.letter_path(letter), is_drive_label);
}

void unmap_cache_drives(platform::DriveTable& drives, const platform::Bookmarks& labels, char letter,
                        const std::filesystem::path& cache) {
  const auto target = drive_target(drives, letter);
  // A letter that is not substituted, or points outside the cache, keeps both its mapping and its
  // label.
  if (!target || !path_within(*target, cache.string())) return;
  run_subst(drives, std::string(1, letter) + ":", "/d");
  delete_drive_label(labels, drives, letter);
}

}  // namespace kelpo::places
