#pragma once
// The archive record file "archive-readonly.json": one record per file that the read-only
// archive opening fetched into an order's folder, so that a later activation of that order can
// take the file over as already synced instead of uploading it again.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/data_folder.hpp"

namespace kelpo::workspace {

// Members in the order they are written.
struct Downloaded {
  std::string key;   // the object key, beginning with the job prefix of its order
  std::string etag;  // as the store delivered it
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;  // the file's modification time right after the download
  friend bool operator==(const Downloaded&, const Downloaded&) = default;
};

// The compact JSON array; an empty list is "[]".
std::string archive_records_json(const std::vector<Downloaded>& records);

// The records of the file's text: each element an object with the four members (others are
// skipped) or an array of the four values in member order. Anything else, an element lacking
// a member or repeating one included, refuses the whole text.
std::optional<std::vector<Downloaded>> parse_archive_records(std::string_view bytes);

// Never fails: a missing, unreadable or invalid file gives an empty list.
std::vector<Downloaded> read_archive_records(const std::filesystem::path& path);

// Writes the whole list through a temporary beside the file, so a crash never leaves a cut-off
// list (the records would be lost and their files uploaded again). The folder is created when
// missing.
Result<void> write_archive_records(const std::filesystem::path& path, const std::vector<Downloaded>& records);

// Adds one record, replacing any with the same key. The caller holds the records lock. A file
// that does not parse is moved aside first (see move_damaged_aside) and the list starts empty.
// A file that is there but cannot be read is left alone (writing would drop its other records)
// and the call fails. `data` is where the log goes.
Result<void> add_archive_record(const platform::DataFolder& data, const std::filesystem::path& path, Downloaded record);

}  // namespace kelpo::workspace
