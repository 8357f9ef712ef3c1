#pragma once
// Drive letters of the job folders: the local cache folder, what a letter points at, the path
// comparison behind every letter check, and the clean-up of letters left in the cache.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kelpo::workspace {
class Workspace;
}

namespace kelpo::sync {

inline constexpr std::string_view kCacheDirMissing = "Yerel önbellek konumu bulunamadı.";

// LOCALAPPDATA/KelpoDesktop/cache, else HOME/.local/share/KelpoDesktop/cache. Creates nothing.
Result<std::filesystem::path> cache_dir();

std::vector<char> used_drive_letters();
bool is_drive_letter_used(char letter);
// Z down to E, then D; never A, B or C. None when nothing qualifies.
std::optional<std::string> suggest_free_drive_letter(char avoid);

std::optional<std::string> drive_target(char letter);
std::optional<std::string> drive_connection(char letter);

// Trimmed, '/' as '\', long-path and UNC prefixes folded, trailing '\' removed, NFC, lower case.
std::string normalize_for_compare(std::string_view path);
bool same_location(std::string_view a, std::string_view b);
// `inner` is `outer` or lies below it.
bool path_within(std::string_view inner, std::string_view outer);

// The two forms the program uses: (letter "Y:", folder) maps, (letter "Y:", "/d") unmaps.
// The output when it succeeded, none otherwise.
std::optional<std::string> run_subst(std::string_view letter_text, std::string_view second);

// Releases the letter when it is substituted by a folder in the cache, and deletes its label.
void unmap_cache_drives(char letter, const std::filesystem::path& cache);
void delete_drive_label(char letter);

std::string drive_label_key(char letter);

// Gives the job's drive letter back: clears the drive problem text and takes the mapping, leaving
// nothing mapped. A substitution is removed when it points into the local cache; a share
// connection is cancelled when the letter still names the recorded remote path; the letter's
// label goes with either. Every failure is ignored.
void release_job_drive(workspace::Workspace& workspace);

}  // namespace kelpo::sync
