#pragma once
// The job's state file: what the engine last synchronised, its records (state_records.hpp) in the
// file's format (state_format.hpp), saved whole through a temporary. The state writer
// (state_writer.hpp) decides when.

#include <filesystem>

#include "base/fileio.hpp"
#include "sync/state_format.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::sync {

// The temporary a state file is written through: the last extension replaced by "tmp".
std::filesystem::path state_temp_path(const std::filesystem::path& state_path);

// Writes the map through the temporary and renames it over the file, forced to disk as `flush`
// says. Any failure is StateWriteFailed and leaves the old file as it was.
SyncResult<void> write_state_file(const std::filesystem::path& state_path, const FileMap& files, fileio::Flush flush);

}  // namespace kelpo::sync
