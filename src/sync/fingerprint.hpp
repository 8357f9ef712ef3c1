#pragma once
// The identity of one local file version (size, modification time, SHA-256) and the cache that
// spares re-reading files whose metadata did not change.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "base/sha256.hpp"
#include "platform/files.hpp"

namespace kelpo::sync {

struct Fingerprint {
  std::uint64_t size = 0;
  std::int64_t mtime_ms = 0;  // last-write time, whole milliseconds since 1970 UTC
  Digest digest{};            // all zero for a file over kMaxUploadBytes
  friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// What the digest cache looks at of a file's metadata, a third of a `struct stat`: a walk of the
// job folder keeps it for every file until the pass ends.
struct FileMetadata {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::int64_t ctime_ns = 0;
  std::int32_t mtime_nsec = 0;
  std::uint32_t mode = 0;  // 0 when the metadata could not be read: no regular file

  static FileMetadata of(const struct stat& st);
};

// Remembers, per file (device and inode), the digest of the last version hashed and the metadata
// it had. A digest is taken from the cache only while size, modification time and change time
// are all unchanged; the file is then not even opened. A version changed so recently that a
// further change could leave every time stamp as it was (coarse file-system clocks) is not taken
// from the cache. Keyed by inode rather than by name, an item costs no path text; a file that
// another takes the place of (saved by rename, deleted) leaves an item behind, which the next
// `drop_unused` removes.
//
// Kept for the life of a job, one item per file, so the items lie side by side in one block
// sorted by inode: no allocation of its own per file, pinning pages between the short-lived
// allocations of a pass. Items of files new to the cache wait in a small table until they are
// sorted in, at the latest by the next `drop_unused`.
class DigestCache {
 public:
  explicit DigestCache(std::chrono::nanoseconds recent = std::chrono::seconds(2)) : m_recent(recent) {}

  // How many files were actually read since the cache was made.
  std::uint64_t files_read() const { return m_files_read; }
  std::size_t size() const { return m_items.size() - m_dead + m_fresh.size(); }
  void clear();
  // Forgets every item that no fingerprint asked for since the last call: called after a walk
  // that looked at every file, it keeps exactly the files that still exist.
  void drop_unused();
  // The fingerprint of the file whose metadata `st` was just read (the link itself, not
  // followed), when the cache holds the digest of that very version; none otherwise (an item of
  // another version is forgotten).
  std::optional<Fingerprint> fingerprint_of(const FileMetadata& metadata);
  std::optional<Fingerprint> fingerprint_of(const struct stat& st) { return fingerprint_of(FileMetadata::of(st)); }

 private:
  friend std::optional<Fingerprint> file_fingerprint(const platform::JobFolder&, std::string_view, DigestCache*,
                                                     std::stop_token);
  struct Inode {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    friend auto operator<=>(const Inode&, const Inode&) = default;
  };
  static Inode inode_of(const struct stat& st) {
    return Inode{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  }
  struct InodeHash {
    std::size_t operator()(const Inode& i) const noexcept { return std::hash<std::uint64_t>{}(i.ino ^ (i.dev << 32)); }
  };
  struct Item {
    Inode inode;
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::int64_t ctime_ns = 0;
    Digest digest{};
    bool used = true;  // asked for since the last sweep
    bool live = true;  // false once forgotten; gone at the next sorting
  };
  Item* find(const Inode& inode);
  void put(const Item& item);
  void forget(const Inode& inode);
  // Sorts the waiting items in; with `drop`, leaves out those not asked for and marks the rest
  // as not asked for.
  void merge(bool drop);

  std::chrono::nanoseconds m_recent;
  std::vector<Item> m_items;  // by inode
  std::size_t m_next = 0;     // the item after the one found last: files are often asked in inode order
  std::size_t m_dead = 0;     // items in m_items forgotten
  std::unordered_map<Inode, Item, InodeHash> m_fresh;
  std::uint64_t m_files_read = 0;
};

// The fingerprint of a regular file, or none when it cannot be identified reliably now: missing,
// unreadable, a folder, a symbolic link or other special file, a modification time before 1970,
// a read error, a stop request, or a file that changed while it was read. A file above
// kMaxUploadBytes is not read and gets an all-zero digest. Files are opened without following a
// final symbolic link and without blocking on special files.
std::optional<Fingerprint> file_fingerprint(const platform::JobFolder& folder, std::string_view name,
                                            DigestCache* cache = nullptr, std::stop_token stop = {});
// The same by path; links in the folders of the path are followed (the engine's own files and
// tests; the engine reaches a job's files through its folder).
std::optional<Fingerprint> file_fingerprint(const std::filesystem::path& path, DigestCache* cache = nullptr,
                                            std::stop_token stop = {});

// The same for a file already open for reading (read from offset 0, the descriptor's position
// is left alone). `on_read`, when given, is called after each chunk with the bytes read so far.
std::optional<Fingerprint> fingerprint_fd(int fd, std::stop_token stop = {},
                                          const std::function<void(std::uint64_t)>& on_read = {});

}  // namespace kelpo::sync
