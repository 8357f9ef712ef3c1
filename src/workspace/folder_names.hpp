#pragma once
// Job folder names made from the order service's customer codes and order numbers, and the job
// marker ".kelpo-job.json" that says which company and order a folder belongs to. The program
// never writes markers; it reads them to refuse other jobs' folders and deletes stale ones.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/files.hpp"
#include "sync/names.hpp"

namespace kelpo::workspace {

using sync::kCustomersFolder;
inline constexpr std::string_view kMarkerName = ".kelpo-job.json";

// The folder name for a customer code or an order number: NFC, control characters and
// \ / : * ? " < > | as '-', white space runs as one blank, no final '.', at most 100
// characters, and a valid file name. Fails with "\"{text}\" klasör adı olarak kullanılamıyor.".
Result<std::string> sanitize_folder_name(std::string_view text);

// A folder name read from a listing or a record is used only when it is already what
// sanitize_folder_name makes of it.
bool is_clean_folder_name(std::string_view name);

// 36 bytes, '-' at 8, 13, 18 and 23, hexadecimal digits of either case elsewhere.
bool is_uuid_shape(std::string_view text);

// Not blank after trimming, and at most 100 characters as written.
bool within_100_chars(std::string_view text);

// Four ASCII digits.
bool is_year_name(std::string_view name);

// Equal lengths and equal bytes after mapping A-Z to a-z.
bool same_id(std::string_view a, std::string_view b);

enum class MarkerState : unsigned char { none = 0, this_job = 1, other_job = 2 };

// Nothing at the path: none. A marker naming this company and order: this job. Anything else
// that is there (unreadable, not a marker, another company or order, a symbolic link, a
// folder): another job, so the folder is never taken.
MarkerState read_marker(const std::filesystem::path& marker, std::string_view tenant_id, std::string_view job_id);
// The same for the marker inside an open folder.
MarkerState read_marker_at(const platform::JobFolder& folder, std::string_view tenant_id, std::string_view job_id);

// The verdict on a marker's bytes.
MarkerState marker_state_of(std::string_view bytes, std::string_view tenant_id, std::string_view job_id);

// The bytes of the plain file `name` of an open folder; none when it is not a plain file (a
// symbolic link is not followed, a pipe never waited for) or cannot be read.
std::optional<std::string> read_plain_file(const platform::JobFolder& folder, std::string_view name);

// The strict reading of the marker clean-ups: at most 2,048 bytes, one object with exactly the
// four members, this company, a UUID-shaped order id, a usable order number and an RFC 3339 time.
bool read_marker_json(std::string_view bytes, std::string_view tenant_id);

}  // namespace kelpo::workspace
