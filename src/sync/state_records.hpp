#pragma once
// The job's sync records in memory: one record per file, keyed by the file key (the lower-cased
// relative path), held compactly for the life of the job.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/fingerprint.hpp"
#include "sync/text_blocks.hpp"

namespace kelpo::sync {

// One file's record. Held compactly, since a job keeps one per file for its whole life: its texts
// (file key, path where it differs from the key, entity tag) lie side by side in one block, and
// the time it was made is kept as an instant and its UTC offset, turned into text only when
// written. A time read from a file is kept as text where it is not exactly the text this program
// would write for it, so every record is written back byte for byte as it was read. A record of
// its own owns its block; a record inside a FileMap keeps its texts in the map's shared storage.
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
  Entry(Entry&& other) noexcept;
  Entry& operator=(const Entry& other);
  Entry& operator=(Entry&& other) noexcept;
  ~Entry();

  // The file key of the path: the record's place in its map.
  std::string_view key() const { return {m_text, m_key_size}; }
  // The relative path, letter case as on disk.
  std::string_view path() const { return m_path_is_key ? key() : std::string_view(m_text + m_key_size, m_path_size); }
  std::string_view etag() const { return {m_text + etag_offset(), m_etag_size}; }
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
  friend class FileMap;
  friend void append_state_entry(std::string& out, const Entry& e);
  void append_time(std::string& out) const;
  std::string_view time_text() const { return {m_text + etag_offset() + m_etag_size, m_time_text_size}; }
  void set_texts(std::string_view path, std::string_view etag, std::string_view time_text);
  std::size_t etag_offset() const { return m_key_size + (m_path_is_key ? 0 : m_path_size); }
  // Bytes of the text block.
  std::size_t text_size() const { return etag_offset() + m_etag_size + m_time_text_size; }
  // Takes the texts and numbers of `other`, its texts copied to `text` (owned or not).
  void copy_from(const Entry& other, char* text, bool owned);
  // Takes every size, number and flag of `other`, not its texts.
  void copy_fields(const Entry& other);
  void release();

  const char* m_text = nullptr;  // key, path unless equal to the key, etag, time as text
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
  bool m_owns_text = false;     // false inside a FileMap, whose storage holds the texts
};

// The records of a job by file key, ordered by the key's bytes, which is also the order in the
// file. A record's key is always the file key of its path.
//
// Held for the whole life of a job, so kept in few large blocks rather than one or two small ones
// per file: the records side by side in key order, their texts packed into shared blocks. Small
// blocks that live for good, made between the many short-lived ones of a pass, would pin the
// pages around them long after the pass. A replaced or removed record leaves its text behind
// until the texts are packed again, which happens once the left-behind bytes outweigh the rest.
// A lookup is a binary search; adding or removing a record moves the records after it, which
// costs less than the state save that follows every change. So references, iterators and the
// texts of records hold only until the map next changes (other than by set_remote_deleted):
// copy what must outlive a change.
class FileMap {
 public:
  using const_iterator = std::vector<Entry>::const_iterator;

  FileMap() = default;
  FileMap(const FileMap& other);
  FileMap(FileMap&& other) noexcept;
  FileMap& operator=(const FileMap& other);
  FileMap& operator=(FileMap&& other) noexcept;
  ~FileMap() = default;

  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }

  const_iterator find(std::string_view key) const;
  // The same for keys asked mostly in key order: the record at `hint`, where the one after the
  // record found last is, is tried before the search.
  const_iterator find(std::string_view key, std::size_t hint) const {
    return hint < m_entries.size() && m_entries[hint].key() == key ? begin() + static_cast<std::ptrdiff_t>(hint)
                                                                   : find(key);
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  // The record under `key`; throws std::out_of_range when there is none.
  const Entry& at(std::string_view key) const;
  // The record under `key`, or null.
  const Entry* get(std::string_view key) const;

  // Puts the record under its key, replacing one that is there.
  void insert_or_assign(const Entry& entry);
  // Puts the record under its key unless one is there; answers whether it was put.
  bool insert(const Entry& entry);
  std::size_t erase(std::string_view key);
  const_iterator erase(const_iterator at);
  template <class Pred>
  std::size_t erase_if(Pred pred) {
    const auto gone = std::remove_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) {
      if (!pred(e)) return false;
      m_dropped_text += e.text_size();
      return true;
    });
    const auto count = static_cast<std::size_t>(m_entries.end() - gone);
    m_entries.erase(gone, m_entries.end());
    pack_if_worth_it();
    return count;
  }
  void set_remote_deleted(const_iterator at, bool deleted);
  void clear();
  // Room for at least `count` records, so that they are not moved again and again as they come;
  // never less than the map grows by on its own.
  void reserve(std::size_t count) {
    if (count > m_entries.capacity()) m_entries.reserve(std::max(count, m_entries.size() + m_entries.size() / 8 + 16));
  }

  friend bool operator==(const FileMap& a, const FileMap& b) { return a.m_entries == b.m_entries; }

 private:
  std::vector<Entry>::iterator lower_bound(std::string_view key);
  // The record as kept here: its texts copied into the shared blocks.
  Entry stored(const Entry& entry);
  void pack_if_worth_it();
  void pack();

  std::vector<Entry> m_entries;  // by key
  TextBlocks m_texts;
  std::size_t m_dropped_text = 0;  // bytes of m_texts no record uses any more
};

// Finds the record of a name by the name itself, for names asked in an order close to the
// records' own (a listing in key order, a walk in path order), so that a name a record holds
// need not be folded to its file key again: the record after the one found last is tried. A
// record's path passed validate_file_name when it was made or read, and its key is its path's
// file key. The map must not change while this is used.
class RecordsByPath {
 public:
  explicit RecordsByPath(const FileMap& files) : m_files(files), m_next(files.begin()) {}

  // The record whose path is exactly `path` when it is the next one; none otherwise.
  const Entry* next(std::string_view path) {
    if (m_next == m_files.end() || m_next->path() != path) return nullptr;
    return &*m_next++;
  }
  // After a name `next` did not find: the records go on after the one under its key, if any.
  void seek(std::string_view key) {
    const auto found = m_files.find(key);
    if (found != m_files.end()) m_next = found + 1;
  }

 private:
  const FileMap& m_files;
  FileMap::const_iterator m_next;
};

}  // namespace kelpo::sync
