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

// Where a reading of a state file's text puts the records, one at a time in the file's order.
class StateSink {
 public:
  virtual ~StateSink() = default;
  // A record under its key. Answers false to end the reading, which then fails.
  virtual bool put(Entry&& entry) = 0;
  // A record of no use, dropped (see read_state_json): the key has no record, also when an
  // earlier one named it.
  virtual bool drop(const std::string& key) = 0;
};

// The records into a map: of two with one key the later wins.
class StateMapSink final : public StateSink {
 public:
  explicit StateMapSink(FileMap& files) : m_files(files) {}
  bool put(Entry&& entry) override {
    m_files.insert_or_assign(entry);
    return true;
  }
  bool drop(const std::string& key) override {
    m_files.erase(key);
    return true;
  }

 private:
  FileMap& m_files;
};

// As read_state_json for the text read from `fd` (from its position to its end) a piece at a
// time, each record handed to `sink` as it is read: a large file is never held whole. On failure
// what was handed over stands for nothing; the detail of a text with several faults may name
// another of them than read_state_json. When the text could not be read, `read_error` is set
// to the error number; otherwise it is 0.
Result<void> read_state_stream(int fd, StateSink& sink, int& read_error);

// Appends the member "mtime_ms" and its signed decimal value.
void serialize_mtime_ms(std::string& out, std::int64_t mtime_ms);

}  // namespace kelpo::sync
