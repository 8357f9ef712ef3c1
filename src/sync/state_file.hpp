#pragma once
// The job's state file: what the engine last synchronised, one record per file, keyed by the
// file key (the lower-cased relative path).

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/fileio.hpp"
#include "sync/fingerprint.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::sync {

// Members in the order they are written.
struct Entry {
  std::string path;  // relative path, letter case as on disk
  std::string etag;
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;
  Digest digest{};
  bool remote_deleted = false;
  std::string synced_at;  // local time, RFC 3339 with offset

  Fingerprint fingerprint() const { return Fingerprint{size, mtime_ms, digest}; }
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Ordered by the bytes of the file key, which is also the order in the file.
using FileMap = std::map<std::string, Entry>;

// The compact JSON text {"files":{...}}.
std::string write_state_json(const FileMap& files);

// Reads a state file's bytes. Refused as a whole (the error's detail says why, never quoting the
// file): whatever the strict JSON reading refuses (json::sax_parse_strict), not one object,
// `files` missing or given twice, an entry that is not an object, lacks path, etag, size,
// mtime_ms or synced_at, repeats a member or has a member of the wrong type (size a non-negative
// 64-bit integer, mtime_ms a signed 64-bit integer, digest exactly 32 integers 0..255). Other
// members are skipped; of two entries with one key the later wins. Entries whose path is not a
// valid name, or whose key is not the file key of their path, are dropped.
Result<FileMap> read_state_json(std::string_view bytes);

// Appends the member "mtime_ms" and its signed decimal value.
void serialize_mtime_ms(std::string& out, std::int64_t mtime_ms);

// The temporary a state file is written through: the last extension replaced by "tmp".
std::filesystem::path state_temp_path(const std::filesystem::path& state_path);

// Writes the map through the temporary and renames it over the file; with Flush::yes the
// temporary is forced to disk first and the folder after. Any failure is StateWriteFailed and
// leaves the old file as it was.
SyncResult<void> write_state_file(const std::filesystem::path& state_path, const FileMap& files, fileio::Flush flush);

}  // namespace kelpo::sync
