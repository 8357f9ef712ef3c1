#pragma once
// Drive letters of the job folders: the local cache folder, what a letter points at, the path
// comparison behind every letter check, and the clean-up of letters left in the cache.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/data_folder.hpp"
#include "platform/desktop_files.hpp"
#include "platform/drives.hpp"

namespace kelpo::places {

inline constexpr std::string_view kCacheDirMissing = "Yerel önbellek konumu bulunamadı.";
// The refusal of a text parse_drive_letter does not take.
inline constexpr std::string_view kDriveLetterInvalid = "Geçerli bir sürücü harfi girin (ör. Y).";

// The "cache" folder of the data folder; kCacheDirMissing without a data folder. Creates nothing.
Result<std::filesystem::path> cache_dir(const platform::DataFolder& data);

// A letter from a settings or page text: trailing ':' dropped, then exactly one letter D to Z
// (either case), answered as a capital.
std::optional<char> parse_drive_letter(std::string_view text);

std::vector<char> used_drive_letters(platform::DriveTable& drives);
bool is_drive_letter_used(platform::DriveTable& drives, char letter);
// Z down to E, then D; never A, B or C. None when nothing qualifies.
std::optional<std::string> suggest_free_drive_letter(platform::DriveTable& drives, char avoid);
// "Y: sürücüsü kullanımda ve boş harf bulunamadı."
std::string letter_used_none_free_text(char letter);
// What the user is told of a letter another connection holds: a free letter to pick in the
// settings, or that none is free.
std::string letter_taken_text(platform::DriveTable& drives, char letter);

// The local folder a substituted letter points at (none for anything else).
std::optional<std::string> drive_target(platform::DriveTable& drives, char letter);
// The remote name a connected letter points at (none for anything else).
std::optional<std::string> drive_connection(platform::DriveTable& drives, char letter);

// Trimmed, '/' as '\', long-path and UNC prefixes folded, trailing '\' removed, NFC, lower case.
std::string normalize_for_compare(std::string_view path);
bool same_location(std::string_view a, std::string_view b);
// `inner` is `outer` or lies below it.
bool path_within(std::string_view inner, std::string_view outer);

// The two forms the program uses: (letter "Y:", folder) maps, (letter "Y:", "/d") unmaps.
// The output when it succeeded, none otherwise.
std::optional<std::string> run_subst(platform::DriveTable& drives, std::string_view letter_text,
                                     std::string_view second);

// Releases the letter when it is substituted by a folder in the cache, and deletes its label.
void unmap_cache_drives(platform::DriveTable& drives, const platform::Bookmarks& labels, char letter,
                        const std::filesystem::path& cache);

// A drive's label is the file manager's bookmark of the letter's path with the label as its
// name. Only the program's own bookmarks of that path (named "Kelpo" or "Kelpo – …") are replaced
// or removed; failures are ignored.
void set_drive_label(const platform::Bookmarks& labels, platform::DriveTable& drives, char letter,
                     std::string_view label);
void delete_drive_label(const platform::Bookmarks& labels, platform::DriveTable& drives, char letter);
// Whether a bookmark's name is one the program gives a drive.
bool is_drive_label(std::string_view label);

}  // namespace kelpo::places
