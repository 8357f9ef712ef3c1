#pragma once
// Which file a name held when the engine read it, so that a later look can tell that very file,
// written over in place since, from another file saved under the same name meanwhile.

#include <cstdint>
#include <optional>

namespace kelpo::sync {

// A file on this system: its device and inode, with what tells it from a later file given the
// same inode once it was deleted (file systems hand a freed inode to the next new file): its
// birth time and the inode's generation number, each where the file system keeps it. Writing
// into the file changes none of them; saving a new file under its name (deleted and saved again,
// or written beside it and renamed over it) changes the inode or, where the inode is reused, the
// generation (and the birth time, unless both fall in one tick of a coarse clock).
struct FileIdentity {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::optional<std::int64_t> birth_ns;     // nanoseconds since 1970 UTC
  std::optional<std::uint32_t> generation;  // the file system's number for this use of the inode
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of an open file; none when not even its device and inode can be read.
std::optional<FileIdentity> file_identity(int fd);

// Whether both surely are one file: the same device and inode, and a birth time or a generation
// number that both know, with nothing that both know differing. Device and inode alone do not
// tell a file from one saved later into the same inode, so they never suffice.
bool same_file(const FileIdentity& a, const FileIdentity& b);

}  // namespace kelpo::sync
