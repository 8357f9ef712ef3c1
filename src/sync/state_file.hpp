#pragma once
// The job's state file: what the engine last synchronised, one record per file, keyed by the
// file key (the lower-cased relative path).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/fileio.hpp"
#include "sync/fingerprint.hpp"
#include "sync/sync_error.hpp"

namespace kelpo::sync {

class FileMap;
std::string write_state_json(const FileMap& files);

// One file's record. Held compactly, since a job keeps one per file for its whole life: its texts
// (file key, path where it differs from the key, entity tag) share one allocation, and the time
// it was made is kept as an instant and its UTC offset, turned into text only when written. A
// time read from a file is kept as text where it is not exactly the text this program would
// write for it, so every record is written back byte for byte as it was read.
class Entry {
 public:
  Entry() = default;
  // A record made at `synced_at`, written at `offset` from UTC.
  Entry(std::string_view path, std::string_view etag, const Fingerprint& fingerprint, bool remote_deleted,
        std::chrono::system_clock::time_point synced_at, std::chrono::seconds offset);
  // A record whose time is given as text (as read from a state file).
  Entry(std::string_view path, std::string_view etag, const Fingerprint& fingerprint, bool remote_deleted,
        std::string_view synced_at);
  Entry(const Entry& other);
  Entry(Entry&&) noexcept = default;
  Entry& operator=(const Entry& other);
  Entry& operator=(Entry&&) noexcept = default;
  ~Entry() = default;

  // The file key of the path: the record's place in its map.
  std::string_view key() const { return {m_text.get(), m_key_size}; }
  // The relative path, letter case as on disk.
  std::string_view path() const {
    return m_path_is_key ? key() : std::string_view(m_text.get() + m_key_size, m_path_size);
  }
  std::string_view etag() const { return {m_text.get() + etag_offset(), m_etag_size}; }
  std::uint64_t size() const { return m_size; }
  std::int64_t mtime_ms() const { return m_mtime_ms; }
  const Digest& digest() const { return m_digest; }
  Fingerprint fingerprint() const { return Fingerprint{m_size, m_mtime_ms, m_digest}; }
  bool remote_deleted() const { return m_remote_deleted; }
  void set_remote_deleted(bool deleted) { m_remote_deleted = deleted; }
  // Local time the record was made, RFC 3339 with its offset.
  std::string synced_at() const;

  friend bool operator==(const Entry& a, const Entry& b);

 private:
  friend std::string write_state_json(const FileMap& files);
  void append_time(std::string& out) const;
  std::string_view time_text() const { return {m_text.get() + etag_offset() + m_etag_size, m_time_text_size}; }
  void set_texts(std::string_view path, std::string_view etag, std::string_view time_text);
  std::size_t etag_offset() const { return m_key_size + (m_path_is_key ? 0 : m_path_size); }

  std::unique_ptr<char[]> m_text;  // key, path unless equal to the key, etag, time as text
  std::uint32_t m_key_size = 0;
  std::uint32_t m_path_size = 0;
  std::uint32_t m_etag_size = 0;
  std::uint32_t m_time_text_size = 0;
  std::uint64_t m_size = 0;
  std::int64_t m_mtime_ms = 0;
  Digest m_digest{};
  std::int64_t m_synced_ns = 0;  // since 1970 UTC
  std::int32_t m_offset_s = 0;
  bool m_remote_deleted = false;
  bool m_path_is_key = true;
  bool m_time_is_text = false;  // the time is the text after the etag, not the two numbers
};

// The records of a job by file key, ordered by the key's bytes, which is also the order in the
// file. A record's key is always the file key of its path.
class FileMap {
  struct ByKey {
    using is_transparent = void;
    bool operator()(const Entry& a, const Entry& b) const { return a.key() < b.key(); }
    bool operator()(const Entry& a, std::string_view b) const { return a.key() < b; }
    bool operator()(std::string_view a, const Entry& b) const { return a < b.key(); }
  };
  using Set = std::set<Entry, ByKey>;

 public:
  using const_iterator = Set::const_iterator;

  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }

  const_iterator find(std::string_view key) const { return m_entries.find(key); }
  bool contains(std::string_view key) const { return m_entries.contains(key); }
  // The record under `key`; throws std::out_of_range when there is none.
  const Entry& at(std::string_view key) const;
  // The record under `key`, or null.
  const Entry* get(std::string_view key) const;

  // Puts the record under its key, replacing one that is there.
  void insert_or_assign(Entry entry);
  // Puts the record under its key unless one is there; answers whether it was put.
  bool insert(Entry entry);
  std::size_t erase(std::string_view key);
  const_iterator erase(const_iterator at);
  template <class Pred>
  std::size_t erase_if(Pred pred) {
    return std::erase_if(m_entries, pred);
  }
  void set_remote_deleted(const_iterator at, bool deleted);
  void clear() { m_entries.clear(); }

  friend bool operator==(const FileMap&, const FileMap&) = default;

 private:
  Set m_entries;
};

// The compact JSON text {"files":{...}}.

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
