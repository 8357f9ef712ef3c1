#pragma once
// The state file's format: the records as the compact JSON text {"files":{...}} and back.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "sync/state_records.hpp"

namespace kelpo::sync {

// The compact JSON text {"files":{...}}.
std::string write_state_json(const FileMap& files);
// Appends one record as the file holds it: its key, a colon and the object.
void append_state_entry(std::string& out, const Entry& e);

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

}  // namespace kelpo::sync
