#pragma once
// File operations the sync engine and the file movers rely on, with the guarantees they need:
// names never created over existing ones, no symbolic link followed where the caller says so,
// and a guard that keeps writers out of a file while it is moved aside.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kelpo::platform {

template <class T>
using FileResult = std::expected<T, std::error_code>;

// An owned file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int m_fd = -1;
};

// Opens a folder the program chose itself (links in the path are followed).
FileResult<UniqueFd> open_folder(const std::filesystem::path& path);

// Opens the folder `name` inside `dir` without following a symbolic link; with `create` it is
// made first when missing.
FileResult<UniqueFd> open_folder_at(int dir, const std::string& name, bool create);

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

// Opens the regular file `name` inside `dir` (a final symbolic link is not followed) under a
// write guard. Outcomes: guarded; absent (no such name); held_for_writing (another program has
// it open for writing); failed (anything else, including a name that is not a regular file).
GuardOpen open_write_guard_at(int dir, const std::string& name);
GuardOpen open_write_guard(const std::filesystem::path& path);

// Whether any program has the file open for writing; false also where it cannot be told.
FileResult<bool> is_open_for_writing(const std::filesystem::path& path);

// Gives a file a second name; never replaces an existing name (EEXIST).
FileResult<void> link_new_at(int from_dir, const std::string& from, int to_dir, const std::string& to);
FileResult<void> link_new(const std::filesystem::path& from, const std::filesystem::path& to);
// Gives an open file a second name; never replaces an existing name.
FileResult<void> link_fd_at(int fd, int to_dir, const std::string& to);

// Renames, replacing whatever has the new name.
FileResult<void> rename_over(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames only when the new name is free (EEXIST otherwise).
FileResult<void> rename_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates a file that must not exist yet, for writing; a final symbolic link counts as existing.
FileResult<UniqueFd> create_new(const std::filesystem::path& path, mode_t mode = 0644);

// Forces a file's contents to disk.
FileResult<void> flush_fd(int fd);

enum class CopyMode { replace, create_new };

// Copies a file's contents, permission bits and modification time to `to` (a symbolic link
// there is never written through). A failed copy leaves nothing at `to`. Answers the bytes
// copied.
FileResult<std::uint64_t> copy_file(const std::filesystem::path& from, const std::filesystem::path& to, CopyMode mode);
// The same from a file already open for reading (read from its start).
FileResult<std::uint64_t> copy_from_fd(int from_fd, const std::filesystem::path& to, CopyMode mode);

// Removes a file, a symbolic link (not what it points to) or a folder with everything in it.
// Symbolic links inside are removed as links and never followed.
FileResult<void> remove_tree(const std::filesystem::path& path);

// The read-only bit: set removes every write permission, clear gives the owner write access;
// other permission bits stay. A symbolic link is not followed.
FileResult<void> set_readonly(const std::filesystem::path& path, bool readonly);
FileResult<bool> is_readonly(const std::filesystem::path& path);

}  // namespace kelpo::platform
