#pragma once
// A record file in the data folder that is there but does not parse. Writing the new record over
// it would drop every other record it holds, and refusing would keep the user from working until
// someone mends it by hand; so it is moved aside, whole, and the new file starts empty.

#include <filesystem>

#include "base/error.hpp"
#include "platform/data_folder.hpp"

namespace kelpo::workspace {

// Renames the file to the first free name of "<name>.damaged", "<name>.damaged-2", ... beside it
// (never over an existing file) and appends a diagnostics line naming both to the log of `data`.
// Gives the new path; fails, leaving the file where it is, when no name could be taken.
Result<std::filesystem::path> move_damaged_aside(const platform::DataFolder& data, const std::filesystem::path& file);

}  // namespace kelpo::workspace
