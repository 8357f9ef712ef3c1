#pragma once
// Drive letters of the job folders: the local cache folder, what a letter points at, the path
// comparison behind every letter check, choosing a free letter, and the clean-up of letters
// left in the cache. Every operation reads the drive table afresh: nothing is cached.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/drives.hpp"
#include "platform/registry.hpp"

namespace kelpo::sync {

inline constexpr std::string_view kCacheDirMissing = "Yerel önbellek konumu bulunamadı.";

// The drive table and the current user's registry that the letter operations work on.
struct DriveAccess {
  platform::DriveTable& table;
  platform::Registry& registry;
};

// LOCALAPPDATA/KelpoDesktop/cache, else HOME/.local/share/KelpoDesktop/cache. Creates nothing.
Result<std::filesystem::path> cache_dir();

// A letter from a settings or page text: trailing ':' dropped, then exactly one letter D to Z
// (either case), answered as a capital.
std::optional<char> parse_drive_letter(std::string_view text);

std::vector<char> used_drive_letters(platform::DriveTable& table);
bool is_drive_letter_used(platform::DriveTable& table, char letter);
// Z down to E, then D; never A, B, C or the letter to avoid. None when nothing qualifies.
std::optional<std::string> suggest_free_drive_letter(platform::DriveTable& table, char avoid);

// The local folder a substituted letter points at (none for anything else).
std::optional<std::string> drive_target(platform::DriveTable& table, char letter);
// The remote name a connected letter points at (none for anything else).
std::optional<std::string> drive_connection(platform::DriveTable& table, char letter);

// Trimmed, '/' as '\', long-path and UNC prefixes folded, trailing '\' removed, NFC, lower case.
std::string normalize_for_compare(std::string_view path);
bool same_location(std::string_view a, std::string_view b);
// `inner` is `outer` or lies below it.
bool path_within(std::string_view inner, std::string_view outer);

// The two forms the program uses: (letter "Y:", folder) maps, (letter "Y:", "/d") unmaps.
// The output when it succeeded, none otherwise.
std::optional<std::string> run_subst(platform::DriveTable& table, std::string_view letter_text,
                                     std::string_view second);

// Releases the letter when it is substituted by a folder in the cache, and deletes its label.
void unmap_cache_drives(DriveAccess drives, char letter, const std::filesystem::path& cache);

// The letter's Explorer label: its key, and the deletion of that key and of the letter's own
// key when nothing else is left under it. Failures are ignored.
std::string drive_label_key(char letter);
void delete_drive_label(platform::Registry& registry, char letter);

}  // namespace kelpo::sync
