/*
 * Wraps Linux file calls so that a failed one comes back as an error value. Free functions take
 * paths, while JobFolder's methods take one entry name and resolve it against an open folder
 * handle, so renaming a parent folder does not redirect them. Both forms share helpers: copies run
 * through copy_into and copy_contents, write guards through open_guard_result and guard_fd. Folder
 * reading starts in read_folder, on which entries() and then walk_folder build, and remove_tree is
 * a walk whose callbacks delete. Since errno links a failed call to its report, it is read or
 * saved before another call can change it.
 */
#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include "base/text.hpp"

namespace kelpo::platform {
namespace fs = std::filesystem;

namespace {

// Must be called straight after the failed call, because any library call in between may change
// errno.
std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::system_category()));
}
std::unexpected<std::error_code> error_of(int code) {
  return std::unexpected(std::error_code(code, std::system_category()));
}

// A lease break is announced with SIGIO, whose default action ends the process. The program
// never asks for that signal otherwise, so it is ignored once for good.
void ignore_lease_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGIO, SIG_IGN); });
}

std::string name_of(const fs::path& p) { return p.filename().native(); }

// Takes over the descriptor and tries to put a read lease on it. The descriptor closes on each
// early return, since only a guarded result moves it into the guard.
GuardOpen guard_fd(UniqueFd fd) {
  GuardOpen out;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    out.error = std::error_code(errno, std::system_category());
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    out.error = std::make_error_code(std::errc::invalid_argument);
    return out;
  }
  // The signal has to be ignored before the lease exists: a writer could break the lease at once,
  // and SIGIO would then end the process.
  ignore_lease_signal();
  bool leased = true;
  if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0) {
    // The kernel refuses a read lease with this error while the file is open for writing, so the
    // refusal itself answers the question.
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      out.outcome = GuardOpen::Outcome::held_for_writing;
      return out;
    }
    // A file system without leases, or a file of another owner: go on without keeping writers out.
    leased = false;
  }
  out.outcome = GuardOpen::Outcome::guarded;
  out.guard.emplace(std::move(fd), st, leased);
  return out;
}

// Expects the direct result of an open call, as errno still has to describe that call when fd is
// negative. A missing file gets an outcome of its own rather than an error.
GuardOpen open_guard_result(int fd) {
  if (fd < 0) {
    GuardOpen out;
    if (errno == ENOENT)
      out.outcome = GuardOpen::Outcome::absent;
    else
      out.error = std::error_code(errno, std::system_category());
    return out;
  }
  return guard_fd(UniqueFd(fd));
}

// Opened read-only because the kernel grants a read lease only on such a descriptor. O_NONBLOCK
// keeps the open from waiting on a FIFO without a writer, before guard_fd can turn it down as no
// regular file; O_NOFOLLOW makes a final link fail.
constexpr int kGuardFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// Reads from offset 0 whatever the position of `from`, and leaves that position alone; writes go
// to the current position of `to`. Returns the number of bytes copied, which copy_into needs to
// cut an overwritten file to length.
FileResult<std::uint64_t> copy_contents(int from, int to) {
  std::uint64_t total = 0;
  off_t offset = 0;
  bool fallback = false;
  for (;;) {
    ssize_t n;
    if (!fallback) {
      n = ::copy_file_range(from, &offset, to, nullptr, 1 << 30, 0);
      // The kernel copy may be unsupported for this pair of files. The switch to plain reads and
      // writes happens only while nothing has been copied, so both offsets still stand at the
      // start.
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) && total == 0) {
        fallback = true;
        continue;
      }
    } else {
      char buffer[65536];
      n = ::pread(from, buffer, sizeof buffer, offset);
      if (n > 0) {
        // A write may take only part of the buffer. With 65536 bytes read and 4096 written, the
        // next round writes the remaining 61440 from buffer + 4096.
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
          if (w < 0) {
            if (errno == EINTR) continue;
            return last_error();
          }
          done += w;
        }
        // pread leaves the offset alone, whereas copy_file_range advances it itself, so only this
        // branch adds to it.
        offset += n;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0) return total;
    total += static_cast<std::uint64_t>(n);
  }
}

}  // namespace

// Follows a final link, unlike JobFolder::folder, which refuses one.
FileResult<UniqueFd> open_folder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

WriteGuard::~WriteGuard() { release(); }

// Without a lease there is nothing to break, so the answer is false, as it is after release().
bool WriteGuard::broken() const {
  if (!m_leased || !m_fd) return false;
  // While a break is pending the kernel reports the lease type asked for, not F_RDLCK.
  return ::fcntl(m_fd.get(), F_GETLEASE) != F_RDLCK;
}

void WriteGuard::release() {
  if (!m_fd) return;
  // Given back explicitly because a lease belongs to the open file description: closing this
  // descriptor alone would leave it in force while a duplicate is open. A second release() finds
  // no descriptor and does nothing.
  if (m_leased) ::fcntl(m_fd.get(), F_SETLEASE, F_UNLCK);
  m_fd.reset();
}

GuardOpen open_write_guard(const fs::path& path) { return open_guard_result(::open(path.c_str(), kGuardFlags)); }

// Asks by trying to take a guard. The probe goes out of scope on return, so a lease it obtained
// lasts only for the question.
FileResult<bool> is_open_for_writing(const fs::path& path) {
  GuardOpen probe = open_write_guard(path);
  switch (probe.outcome) {
    case GuardOpen::Outcome::guarded:
      return false;
    case GuardOpen::Outcome::held_for_writing:
      return true;
    case GuardOpen::Outcome::absent:
      return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    case GuardOpen::Outcome::failed:
      break;
  }
  return std::unexpected(probe.error);
}

FileResult<void> link_new(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

FileResult<void> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

// Fails with EEXIST when `to` exists, instead of replacing it as rename_over does.
FileResult<void> rename_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system without the flag: a second name and the old one removed. Linking never
  // replaces, so the outcome is the same; folders cannot go this way.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  // If the old name cannot be removed, the new one is taken back so that the file does not stay
  // under two names. The error code is saved first because that unlink may change errno.
  if (::unlink(from.c_str()) != 0) {
    const int code = errno;
    ::unlink(to.c_str());
    return error_of(code);
  }
  return {};
}

// O_EXCL makes the kernel test and create in one step, so of two callers racing for a name just
// one succeeds. A dangling link under the name counts as existing too.
FileResult<UniqueFd> create_new(const fs::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

FileResult<void> flush_fd(int fd) {
  if (::fsync(fd) != 0) return last_error();
  return {};
}

namespace {

// The copy into the name `to` of the folder `folder` (AT_FDCWD: `to` is a path).
FileResult<std::uint64_t> copy_into(int from_fd, int folder, const char* to, CopyMode mode) {
  // Shared by both copy_from_fd forms. It writes the contents first, then the length, mode and
  // times, and checks the close last; a failure after the open removes the name, so no partial
  // copy remains under it.
  struct stat st {};
  if (::fstat(from_fd, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return error_of(EISDIR);
  // With neither O_EXCL nor O_TRUNC, overwrite mode writes over the old bytes in place, and the
  // surplus is cut off after the copy.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  if (mode == CopyMode::create_new) flags |= O_EXCL;
  if (mode == CopyMode::replace) flags |= O_TRUNC;
  // A file written over copy after copy stays writable to its owner, whatever the last source's
  // bits: a read-only one would otherwise lock the next copy out.
  const mode_t bits = (st.st_mode & 0777) | (mode == CopyMode::overwrite ? S_IWUSR : 0);
  const int fd = ::openat(folder, to, flags, bits);
  // Returns before the removal helper is in play, so a create_new refused because the name exists
  // leaves that file untouched.
  if (fd < 0) return last_error();
  UniqueFd out(fd);
  auto fail_and_remove = [&](std::error_code code) -> FileResult<std::uint64_t> {
    out.reset();
    ::unlinkat(folder, to, 0);
    return std::unexpected(code);
  };
  auto copied = copy_contents(from_fd, out.get());
  if (!copied) return fail_and_remove(copied.error());
  // Needed when the old file was longer: 40 bytes copied over 100 would otherwise leave 60 old
  // bytes at the end.
  if (mode == CopyMode::overwrite && ::ftruncate(out.get(), static_cast<off_t>(*copied)) != 0)
    return fail_and_remove(std::error_code(errno, std::system_category()));
  // Set after the contents, because each write moves the modification time. The mode is set again
  // as well, since openat applies the umask and ignores the mode for a file that already exists.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(out.get(), bits) != 0 || ::futimens(out.get(), times) != 0)
    return fail_and_remove(std::error_code(errno, std::system_category()));
  // Closed by hand because some file systems report a failed write only at close, and the handle's
  // destructor has no way to return that error.
  if (::close(out.release()) != 0) {
    const int code = errno;
    ::unlinkat(folder, to, 0);
    return error_of(code);
  }
  return *copied;
}

}  // namespace

FileResult<std::uint64_t> copy_from_fd(int from_fd, const fs::path& to, CopyMode mode) {
  return copy_into(from_fd, AT_FDCWD, to.c_str(), mode);
}

FileResult<std::uint64_t> copy_file(const fs::path& from, const fs::path& to, CopyMode mode) {
  // Follows a final link, so the copy holds the contents of the link's target. O_NONBLOCK keeps
  // the open from waiting on a FIFO.
  const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return last_error();
  UniqueFd in(fd);
  return copy_from_fd(in.get(), to, mode);
}

FileResult<void> remove_tree(const fs::path& path) {
  // A bare name such as "x" has an empty parent path, so the current folder stands in for it. A
  // path ending in a slash has an empty file name, which the name check then rejects with EINVAL.
  auto parent = JobFolder::open(path.parent_path().empty() ? fs::path(".") : path.parent_path());
  if (!parent) return std::unexpected(parent.error());
  return parent->remove_tree(name_of(path));
}

FileResult<void> set_readonly(const fs::path& path, bool readonly) {
  // A path descriptor needs no read access to the file and never follows a final link.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return last_error();
  // With O_PATH and O_NOFOLLOW the open succeeds on a link and yields the link itself, so links
  // have to be turned away here.
  if (S_ISLNK(st.st_mode)) return error_of(ELOOP);
  mode_t mode = st.st_mode & 07777;
  // Clearing takes the write bit from everyone, setting gives it back to the owner alone: 0664
  // becomes 0444 and then 0644.
  mode = readonly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  // fchmod refuses an O_PATH descriptor, so the mode is changed through its /proc entry, which
  // leads to the opened file even if the path now names another.
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::chmod(self.c_str(), mode) != 0) return last_error();
  return {};
}

// Looks only at the owner's write bit, not at whether this process could write. A link is judged
// by its own mode, not its target's.
FileResult<bool> is_readonly(const fs::path& path) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return (st.st_mode & S_IWUSR) == 0;
}

namespace {

// One entry of the folder: not empty, not "." or "..", no '/'.
bool is_entry_name(std::string_view name) {
  // The calls relative to a folder handle depend on this: an absolute name makes the kernel ignore
  // the handle, and ".." or a slash could lead out of the folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::unexpected<std::error_code> bad_name() { return error_of(EINVAL); }

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::file;
  if (S_ISDIR(mode)) return EntryKind::folder;
  if (S_ISLNK(mode)) return EntryKind::link;
  return EntryKind::other;
}

}  // namespace

FileResult<JobFolder> JobFolder::open(const fs::path& path) {
  auto fd = open_folder(path);
  if (!fd) return std::unexpected(fd.error());
  return JobFolder(std::move(*fd));
}

FileResult<std::uint64_t> copy_from_fd(int from_fd, const JobFolder& folder, std::string_view to, CopyMode mode) {
  if (!is_entry_name(to)) return bad_name();
  return copy_into(from_fd, folder.fd(), std::string(to).c_str(), mode);
}

FileResult<JobFolder> JobFolder::folder(std::string_view name, bool create) const {
  if (!is_entry_name(name)) return bad_name();
  const std::string n(name);
  // An existing name is accepted here, and the open below decides whether it is a folder: a file
  // or a link under that name fails there.
  if (create && ::mkdirat(fd(), n.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
  const int sub = ::openat(fd(), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return last_error();
  return JobFolder(UniqueFd(sub));
}

FileResult<struct stat> JobFolder::stat(std::string_view name) const {
  if (!is_entry_name(name)) return bad_name();
  // A walk asks for every file: the name is ended on the stack rather than copied to the heap.
  char ended[NAME_MAX + 1];
  // The size check has to come before the copy: a name of exactly NAME_MAX bytes still fits with
  // its terminator, one byte more would not.
  if (name.size() > NAME_MAX) return error_of(ENAMETOOLONG);
  std::memcpy(ended, name.data(), name.size());
  ended[name.size()] = '\0';
  struct stat st {};
  if (::fstatat(fd(), ended, &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return st;
}

// Device and inode together identify a file, so this tells whether the name still leads to the
// file described by `file`. A name that is gone or cannot be examined gives false.
bool JobFolder::names_file(std::string_view name, const struct stat& file) const {
  auto st = stat(name);
  return st && st->st_dev == file.st_dev && st->st_ino == file.st_ino;
}

namespace {

// Reads the folder `fd` through a handle of its own (so that `fd`'s stays untouched) and gives
// each entry but "." and ".." to `take` with its kind, looked up where the file system does not
// say (an entry gone meanwhile is left out).
template <typename Take>
FileResult<void> read_folder(int fd, Take&& take) {
  // Opening "." creates a separate read position; dup() would share the position of `fd`, and a
  // second reading would start where the first one ended.
  const int dup = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dup < 0) return last_error();
  DIR* listing = ::fdopendir(dup);
  if (!listing) {
    const int code = errno;
    ::close(dup);
    return error_of(code);
  }
  // readdir returns null both at the end and on an error, and only errno tells them apart. It has
  // to be zero before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") {
      EntryKind kind = EntryKind::other;
      switch (entry->d_type) {
        case DT_REG:
          kind = EntryKind::file;
          break;
        case DT_DIR:
          kind = EntryKind::folder;
          break;
        case DT_LNK:
          kind = EntryKind::link;
          break;
        case DT_UNKNOWN: {
          struct stat st {};
          if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // The failed lookup set errno, and `continue` skips the reset at the end of the loop,
            // so it is cleared here too.
            errno = 0;
            continue;
          }
          kind = kind_of(st.st_mode);
          break;
        }
        default:
          break;
      }
      // The name lies in the buffer of readdir and is valid only during this call, so a `take`
      // that keeps it must copy it.
      take(n, kind);
    }
    errno = 0;
  }
  const int read_error = errno;
  ::closedir(listing);
  if (read_error != 0) return error_of(read_error);
  return {};
}

}  // namespace

// An error in the middle of the reading discards the entries gathered so far, so a caller never
// takes a partial list for a whole one.
FileResult<std::vector<FolderEntry>> JobFolder::entries() const {
  std::vector<FolderEntry> out;
  auto done = read_folder(fd(), [&out](std::string_view name, EntryKind kind) {
    out.push_back(FolderEntry{std::string(name), kind});
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

// Packs the names into one buffer and records offsets, as pointers would break when the buffer
// grows. Entries "ab" and "c" give the bytes ab\0c\0 with items at 0 (size 2) and 3 (size 1). A
// failed reading leaves the entries read so far.
FileResult<void> JobFolder::list(FolderListing& listing) const {
  listing.names.clear();
  listing.items.clear();
  return read_folder(fd(), [&listing](std::string_view name, EntryKind kind) {
    const auto at = static_cast<std::uint32_t>(listing.names.size());
    listing.names.append(name).push_back('\0');
    listing.items.push_back(FolderListing::Item{at, static_cast<std::uint32_t>(name.size()), kind});
  });
}

std::string name_key(std::string_view name) { return text::to_lower_full(name); }

// Finds the existing spelling of a name. An exact match wins without a listing, and the given name
// comes back unchanged when nothing matches or the folder cannot be read.
std::string JobFolder::match_name(std::string_view name) const {
  const std::string own(name);
  if (!is_entry_name(name)) return own;
  struct stat st {};
  if (::fstatat(fd(), own.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return own;
  auto listed = entries();
  if (!listed) return own;
  const std::string key = name_key(name);
  const std::string* best = nullptr;
  // Listing order is arbitrary, so the smallest spelling by bytes is taken to keep the answer
  // stable. With "Readme" and "README" present, "readme" gives "README", as E sorts before e.
  for (const auto& entry : *listed)
    if (name_key(entry.name) == key && (!best || entry.name < *best)) best = &entry.name;
  return best ? *best : own;
}

FileResult<UniqueFd> JobFolder::open_read(std::string_view name) const {
  if (!is_entry_name(name)) return bad_name();
  const int file = ::openat(fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return last_error();
  return UniqueFd(file);
}

FileResult<UniqueFd> JobFolder::create_new(std::string_view name, mode_t mode) const {
  if (!is_entry_name(name)) return bad_name();
  const int file =
      ::openat(fd(), std::string(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (file < 0) return last_error();
  return UniqueFd(file);
}

GuardOpen JobFolder::open_write_guard(std::string_view name) const {
  if (!is_entry_name(name)) {
    GuardOpen out;
    out.error = std::make_error_code(std::errc::invalid_argument);
    return out;
  }
  return open_guard_result(::openat(fd(), std::string(name).c_str(), kGuardFlags));
}

FileResult<void> JobFolder::link_new(std::string_view from, const JobFolder& to_folder, std::string_view to) const {
  if (!is_entry_name(from) || !is_entry_name(to)) return bad_name();
  if (::linkat(fd(), std::string(from).c_str(), to_folder.fd(), std::string(to).c_str(), 0) != 0) return last_error();
  return {};
}

FileResult<void> JobFolder::link_fd(int file, std::string_view to) const {
  if (!is_entry_name(to)) return bad_name();
  // The open file itself gets the name, whatever its old name points at by now.
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  // AT_SYMLINK_FOLLOW makes the kernel go through the /proc link to the open file; without it the
  // call would try to link the /proc entry itself.
  if (::linkat(AT_FDCWD, self.c_str(), fd(), std::string(to).c_str(), AT_SYMLINK_FOLLOW) != 0) return last_error();
  return {};
}

FileResult<void> JobFolder::rename_new(std::string_view from, const JobFolder& to_folder, std::string_view to) const {
  if (!is_entry_name(from) || !is_entry_name(to)) return bad_name();
  const std::string f(from), t(to);
  if (::renameat2(fd(), f.c_str(), to_folder.fd(), t.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system without the flag: a second name and the old one removed (not for folders).
  if (::linkat(fd(), f.c_str(), to_folder.fd(), t.c_str(), 0) != 0) return last_error();
  if (::unlinkat(fd(), f.c_str(), 0) != 0) {
    const int code = errno;
    ::unlinkat(to_folder.fd(), t.c_str(), 0);
    return error_of(code);
  }
  return {};
}

FileResult<void> JobFolder::rename_over(std::string_view from, const JobFolder& to_folder, std::string_view to) const {
  if (!is_entry_name(from) || !is_entry_name(to)) return bad_name();
  if (::renameat(fd(), std::string(from).c_str(), to_folder.fd(), std::string(to).c_str()) != 0) return last_error();
  return {};
}

FileResult<void> JobFolder::remove(std::string_view name) const {
  if (!is_entry_name(name)) return bad_name();
  if (::unlinkat(fd(), std::string(name).c_str(), 0) != 0) return last_error();
  return {};
}

FileResult<void> JobFolder::remove_folder(std::string_view name) const {
  if (!is_entry_name(name)) return bad_name();
  if (::unlinkat(fd(), std::string(name).c_str(), AT_REMOVEDIR) != 0) return last_error();
  return {};
}

// A link is removed as a link and its target stays, because stat() does not follow it.
FileResult<void> JobFolder::remove_tree(std::string_view name) const {
  auto st = stat(name);
  if (!st) return std::unexpected(st.error());
  if (!S_ISDIR(st->st_mode)) return remove(name);
  // Entries that vanish meanwhile are no failure; anything else ends the removal.
  std::error_code failure;
  const auto gone = [&](FileResult<void> removed) {
    if (!removed && removed.error() != std::errc::no_such_file_or_directory) failure = removed.error();
    return failure ? WalkStep::stop : WalkStep::next;
  };
  WalkVisitor visitor;
  // Files go as they are met, while folders wait for `leave`, which runs when their contents are
  // gone; removing a folder that still has entries would fail.
  visitor.entry = [&](const JobFolder& parent, const std::string&, const FolderEntry& entry) {
    return entry.kind == EntryKind::folder ? WalkStep::next : gone(parent.remove(entry.name));
  };
  visitor.leave = [&](const JobFolder& parent, const std::string&, const FolderEntry& entry) {
    return gone(parent.remove_folder(entry.name));
  };
  {
    auto top = folder(name);
    if (!top) return std::unexpected(top.error());
    if (auto walked = walk_folder(*top, visitor); !walked) return walked;
    // A walk stopped by a visitor still reports success, so the reason for the stop has to be
    // checked separately.
    if (failure) return std::unexpected(failure);
  }
  // The block above has ended, so the handle on the folder is closed before its name is removed.
  return remove_folder(name);
}

// Syncing a folder makes its entries durable, such as a new or renamed name; syncing only the file
// does not ensure that.
FileResult<void> JobFolder::flush() const {
  if (::fsync(fd()) != 0) return last_error();
  return {};
}

// Orders siblings so that a depth-first walk yields full paths in byte order, by comparing a
// folder as if its name ended in a slash. File "a.txt" comes before folder "a", because '.' (0x2E)
// is below '/' (0x2F), while "a0" (0x30) comes after it. A file name that ends first sorts first,
// through -1.
bool in_path_order(std::string_view a, EntryKind a_kind, std::string_view b, EntryKind b_kind) {
  const std::size_t common = std::min(a.size(), b.size());
  if (const int order = std::memcmp(a.data(), b.data(), common); order != 0) return order < 0;
  const auto after = [common](std::string_view name, EntryKind kind) {
    if (common < name.size()) return static_cast<int>(static_cast<unsigned char>(name[common]));
    return kind == EntryKind::folder ? static_cast<int>('/') : -1;
  };
  return after(a, a_kind) < after(b, b_kind);
}

// Walks depth first with a stack of its own instead of recursion, keeping one folder handle open
// per level below the root. For folder "a" holding "x" the calls are entry "a", entry "a/x", leave
// "a". Stopping from a visitor counts as success.
FileResult<void> walk_folder(const JobFolder& root, const WalkVisitor& visitor) {
  // One frame per open level: the folder's handle (none for the root, which the caller holds),
  // its entries as read, and how far the walk got.
  struct Frame {
    std::optional<JobFolder> own;
    FolderEntry self;      // the entry the folder was entered from
    std::string relative;  // "" for the root, else "a/b/"
    std::vector<FolderEntry> entries;
    std::size_t next = 0;
  };
  const auto ordered = [&visitor](std::vector<FolderEntry>& entries) {
    if (visitor.in_path_order)
      std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return in_path_order(a.name, a.kind, b.name, b.kind);
      });
  };
  auto listed = root.entries();
  if (!listed) return std::unexpected(listed.error());
  ordered(*listed);
  std::string relative;
  std::vector<Frame> stack;
  stack.push_back(Frame{std::nullopt, {}, {}, std::move(*listed)});
  const auto folder_of = [&](const Frame& frame) -> const JobFolder& { return frame.own ? *frame.own : root; };
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      // Moved out before the pop, because `leave` still needs the frame's entry and name.
      Frame done = std::move(top);
      stack.pop_back();
      // The root has no parent to report to, so it gets no `leave` call.
      if (stack.empty()) break;
      done.own.reset();  // closed before its parent hears of it, so it can be removed
      const Frame& parent = stack.back();
      if (visitor.leave &&
          visitor.leave(folder_of(parent), parent.relative + done.self.name, done.self) == WalkStep::stop)
        return {};
      continue;
    }
    // Stays where it is while the stack grows: the frames' entry lists move, not their items.
    const FolderEntry& entry = top.entries[top.next++];
    // One text for every entry's path, so that a large folder costs no allocation per entry.
    relative.assign(top.relative);
    relative += entry.name;
    // The path text is reused for the next entry, so a visitor that wants to keep it must copy it.
    const WalkStep step = visitor.entry ? visitor.entry(folder_of(top), relative, entry) : WalkStep::next;
    if (step == WalkStep::stop) return {};
    // A skipped folder is never opened and gets no `leave` call either.
    if (step == WalkStep::skip || entry.kind != EntryKind::folder) continue;
    auto sub = folder_of(top).folder(entry.name);
    auto sub_entries = sub ? sub->entries() : FileResult<std::vector<FolderEntry>>(std::unexpected(sub.error()));
    if (!sub_entries) {
      // Without a `failed` visitor, a folder that cannot be opened or listed ends the walk with
      // its error. With one, the walk can pass over that folder and go on.
      if (!visitor.failed || visitor.failed(relative, sub_entries.error()) == WalkStep::stop)
        return std::unexpected(sub_entries.error());
      continue;
    }
    ordered(*sub_entries);
    stack.push_back(Frame{std::move(*sub), entry, relative + "/", std::move(*sub_entries)});
  }
  return {};
}

}  // namespace kelpo::platform
