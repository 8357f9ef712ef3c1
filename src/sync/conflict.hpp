#pragma once
// Names of conflict copies: the local version of a file kept beside it when a remote version
// takes its name.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpo::sync {

// Longest file name a conflict copy gets, in characters and in bytes (a longer name could not be
// synced, or not even made on a Linux file system).
inline constexpr std::size_t kConflictNameChars = 140;
inline constexpr std::size_t kConflictNameBytes = 255;

// "Çizim/Kat 1.dwg" with label ayse, stamp "2026-03-04 17-05-09" and counter 7 gives
// "Çizim/Kat 1 (çakışma – ayse – 2026-03-04 17-05-09-7).dwg". The stem is shortened so the
// name stays within both limits, keeping at least one character of it; a leading '.' does not
// start an extension, and an extension too long to leave room for the stem counts as part of it.
std::string conflict_copy_name(std::string_view relative_path, std::string_view label, std::string_view stamp,
                               std::uint64_t counter);

// The first `count` characters (Unicode scalar values) of a UTF-8 text.
std::string truncate_chars(std::string_view text, std::size_t count);

}  // namespace kelpo::sync
