#pragma once
// File operations the sync engine and the file movers rely on, with the guarantees they need:
// names never created over existing ones, no symbolic link followed where the caller says so,
// and a guard that keeps writers out of a file while it is moved aside.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/unique_fd.hpp"

namespace kelpo::platform {

template <class T>
using FileResult = std::expected<T, std::error_code>;

// The program's one owned file descriptor type.
using kelpo::UniqueFd;

// Opens a folder the program chose itself (links in the path are followed).
FileResult<UniqueFd> open_folder(const std::filesystem::path& path);

// Keeps other programs from opening a file for writing while it is held: a read lease on a
// read-only descriptor. Readers are not disturbed and the file can still be renamed and deleted.
// A program that opens the file for writing meanwhile waits until the guard is released, and the
// guard reports it as broken.
class WriteGuard {
 public:
  WriteGuard(UniqueFd fd, const struct stat& st, bool leased) : m_fd(std::move(fd)), m_stat(st), m_leased(leased) {}
  ~WriteGuard();
  WriteGuard(WriteGuard&&) noexcept = default;
  WriteGuard& operator=(WriteGuard&&) noexcept = default;

  int fd() const { return m_fd.get(); }
  // The file's metadata when it was opened.
  const struct stat& stat() const { return m_stat; }
  // False where the file system offers no lease; writers are then not kept out.
  bool leased() const { return m_leased; }
  // Someone tried to open the file for writing while it was held.
  bool broken() const;
  // Releases the lease and closes the file.
  void release();

 private:
  UniqueFd m_fd;
  struct stat m_stat {};
  bool m_leased = false;
};

struct GuardOpen {
  enum class Outcome { guarded, absent, held_for_writing, failed };
  Outcome outcome = Outcome::failed;
  std::optional<WriteGuard> guard;
  std::error_code error;  // for `failed`
};

// Opens a regular file (a final symbolic link is not followed) under a write guard. Outcomes:
// guarded; absent (no such name); held_for_writing (another program has it open for writing);
// failed (anything else, including a name that is not a regular file).
GuardOpen open_write_guard(const std::filesystem::path& path);

// Whether any program has the file open for writing; false also where it cannot be told.
FileResult<bool> is_open_for_writing(const std::filesystem::path& path);

// Gives a file a second name; never replaces an existing name (EEXIST).
FileResult<void> link_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames, replacing whatever has the new name.
FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames only when the new name is free (EEXIST otherwise).
FileResult<void> rename_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates a file that must not exist yet, for writing; a final symbolic link counts as existing.
FileResult<UniqueFd> create_new(const std::filesystem::path& path, mode_t mode = 0644);

// Forces a file's contents to disk.
FileResult<void> flush_fd(int fd);

// replace: an existing file at the name is emptied first; overwrite: written over in place and
// then cut to the copy's length, so a file reused for one copy after another keeps its room (a
// file emptied and written again is flushed on its close by some file systems), and left
// writable to its owner for the next.
enum class CopyMode { replace, overwrite, create_new };

// Copies a file's contents, permission bits and modification time to `to` (a symbolic link
// there is never written through). A failed copy leaves nothing at `to`. Answers the bytes
// copied.
FileResult<std::uint64_t> copy_file(const std::filesystem::path& from, const std::filesystem::path& to, CopyMode mode);
// The same from a file already open for reading (read from its start).
FileResult<std::uint64_t> copy_from_fd(int from_fd, const std::filesystem::path& to, CopyMode mode);
class JobFolder;
// The same into the entry `to` of an open folder (EINVAL for a name that is not one entry).
FileResult<std::uint64_t> copy_from_fd(int from_fd, const JobFolder& folder, std::string_view to, CopyMode mode);

// Removes a file, a symbolic link (not what it points to) or a folder with everything in it.
// Symbolic links inside are removed as links and never followed.
FileResult<void> remove_tree(const std::filesystem::path& path);

// The read-only bit: set removes every write permission, clear gives the owner write access;
// other permission bits stay. A symbolic link is not followed.
FileResult<void> set_readonly(const std::filesystem::path& path, bool readonly);
FileResult<bool> is_readonly(const std::filesystem::path& path);

// What a folder entry is, seen without following it.
enum class EntryKind { file, folder, link, other };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::other;
};

// A folder's entries read into storage that serves one folder after another, so that a walk of
// many folders allocates nothing per entry.
struct FolderListing {
  struct Item {
    std::uint32_t name_at = 0;  // where the name begins in `names`; a '\0' follows it there
    std::uint32_t name_size = 0;
    EntryKind kind = EntryKind::other;
  };
  std::string names;
  std::vector<Item> items;

  std::string_view name(const Item& item) const { return {names.data() + item.name_at, item.name_size}; }
};

// The one rule by which the sync engine tells names apart: a name's (or a relative path's) key is
// its full Unicode lower case, independent of locale ('İ' becomes "i\u0307", a word-final 'Σ'
// becomes 'ς'; bytes that are not UTF-8 stay as they are). Two names with the same key are one
// file to the engine, though Linux tells them apart.
std::string name_key(std::string_view name);

// One open folder inside a job (or the engine's own work folder), reached through its handle
// alone. Every name given to it is one entry of that folder: an empty name, ".", ".." or a name
// holding '/' is refused with EINVAL, and no symbolic link is ever followed, neither a final one
// nor one on the way. So nothing done through a JobFolder reaches outside the folder it was
// opened on, however the tree is changed meanwhile.
class JobFolder {
 public:
  // Opens a folder the program chose itself; links in `path` are followed.
  static FileResult<JobFolder> open(const std::filesystem::path& path);

  int fd() const { return m_fd.get(); }

  // The subfolder `name`; with `create` it is made first when missing. A link is refused.
  FileResult<JobFolder> folder(std::string_view name, bool create = false) const;

  // Metadata of the entry itself (a link is described, not followed).
  FileResult<struct stat> stat(std::string_view name) const;
  // Whether `name` is that very file now (same device and inode).
  bool names_file(std::string_view name, const struct stat& file) const;

  // The entries without "." and "..", in the file system's order.
  FileResult<std::vector<FolderEntry>> entries() const;
  // The same into `listing`, replacing what it held.
  FileResult<void> list(FolderListing& listing) const;

  // The name to use for `name`: itself when it exists (or when the folder cannot be read),
  // otherwise the first in byte order of the entries whose name_key is that of `name`, otherwise
  // itself.
  std::string match_name(std::string_view name) const;

  // A regular file opened for reading; never blocks on a special file.
  FileResult<UniqueFd> open_read(std::string_view name) const;
  // A new file for writing; an existing name (a link included) is EEXIST.
  FileResult<UniqueFd> create_new(std::string_view name, mode_t mode = 0644) const;
  GuardOpen open_write_guard(std::string_view name) const;

  // Gives the file `from` of this folder a second name in `to_folder`; never replaces (EEXIST).
  FileResult<void> link_new(std::string_view from, const JobFolder& to_folder, std::string_view to) const;
  // Gives an open file a name in this folder, whatever its old name names by now; never replaces.
  FileResult<void> link_fd(int fd, std::string_view to) const;
  // Renames only when the new name is free (EEXIST otherwise).
  FileResult<void> rename_new(std::string_view from, const JobFolder& to_folder, std::string_view to) const;
  // Renames, replacing whatever has the new name.
  FileResult<void> rename_over(std::string_view from, const JobFolder& to_folder, std::string_view to) const;

  // Removes a file, a link or another non-folder entry.
  FileResult<void> remove(std::string_view name) const;
  // Removes an empty folder.
  FileResult<void> remove_folder(std::string_view name) const;
  // Removes an entry of any kind, a folder with everything in it; links are removed as links.
  FileResult<void> remove_tree(std::string_view name) const;

  // Forces the folder's entries to disk (after a rename into it).
  FileResult<void> flush() const;

 private:
  explicit JobFolder(UniqueFd fd) : m_fd(std::move(fd)) {}
  UniqueFd m_fd;
};

// Whether `a` comes before `b`, two entries of one folder (names and kinds), in byte order of
// their relative paths: a folder's name is taken as followed by the '/' of its contents' paths,
// which lies between other characters.
bool in_path_order(std::string_view a, EntryKind a_kind, std::string_view b, EntryKind b_kind);

// What a walk does after an entry.
enum class WalkStep {
  next,  // go on; a folder is entered
  skip,  // go on; a folder is not entered
  stop,  // end the walk
};

// The callbacks of a walk. `relative` is the entry's path below the root, parts joined by '/'.
// A folder that cannot be opened or read goes to `failed`; without one the walk ends with that
// error.
struct WalkVisitor {
  // Every entry, a folder before its contents.
  std::function<WalkStep(const JobFolder& parent, const std::string& relative, const FolderEntry& entry)> entry;
  // A folder after its contents, once it was entered.
  std::function<WalkStep(const JobFolder& parent, const std::string& relative, const FolderEntry& folder)> leave;
  std::function<WalkStep(const std::string& relative, std::error_code error)> failed;
  // Each folder's entries in byte order of their names, a folder's name taken as if it ended in
  // '/', so that every entry comes in byte order of its relative path; otherwise in the order
  // read.
  bool in_path_order = false;
};

// Visits everything below `root`, depth first, each folder's entries in the order read (or in
// path order, see WalkVisitor). Links
// are reported as links and never followed; each folder is entered through its own handle, so
// the depth of the tree costs no stack, only one open handle per level. Ends with an error only
// when a folder fails without a `failed` callback or that callback answers stop.
FileResult<void> walk_folder(const JobFolder& root, const WalkVisitor& visitor);

}  // namespace kelpo::platform
