#include "platform/files.hpp"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/sendfile.h>
#include <unistd.h>

namespace kelpo::platform {
namespace fs = std::filesystem;

namespace {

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

FileResult<UniqueFd> open_parent(const fs::path& p) {
  const fs::path parent = p.parent_path();
  return open_folder(parent.empty() ? fs::path(".") : parent);
}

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
  ignore_lease_signal();
  bool leased = true;
  if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0) {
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

constexpr int kGuardFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

FileResult<void> remove_entry_at(int dir, const std::string& name);

FileResult<void> empty_folder(int folder) {
  const int dup = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return last_error();
  DIR* listing = ::fdopendir(dup);
  if (!listing) {
    ::close(dup);
    return last_error();
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    errno = 0;
  }
  const int read_error = errno;
  ::closedir(listing);
  if (read_error != 0) return error_of(read_error);
  for (const auto& n : names) {
    auto removed = remove_entry_at(folder, n);
    if (!removed && removed.error() != std::errc::no_such_file_or_directory) return removed;
  }
  return {};
}

FileResult<void> remove_entry_at(int dir, const std::string& name) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dir, name.c_str(), 0) != 0) return last_error();
    return {};
  }
  // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
  const int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return last_error();
  UniqueFd folder(sub);
  if (auto emptied = empty_folder(folder.get()); !emptied) return emptied;
  folder.reset();
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return last_error();
  return {};
}

FileResult<std::uint64_t> copy_contents(int from, int to) {
  std::uint64_t total = 0;
  off_t offset = 0;
  bool fallback = false;
  for (;;) {
    ssize_t n;
    if (!fallback) {
      n = ::copy_file_range(from, &offset, to, nullptr, 1 << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) && total == 0) {
        fallback = true;
        continue;
      }
    } else {
      char buffer[65536];
      n = ::pread(from, buffer, sizeof buffer, offset);
      if (n > 0) {
        for (ssize_t done = 0; done < n;) {
          const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
          if (w < 0) {
            if (errno == EINTR) continue;
            return last_error();
          }
          done += w;
        }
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

void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

FileResult<UniqueFd> open_folder(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

FileResult<UniqueFd> open_folder_at(int dir, const std::string& name, bool create) {
  if (create && ::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return last_error();
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

WriteGuard::~WriteGuard() { release(); }

bool WriteGuard::broken() const {
  if (!m_leased || !m_fd) return false;
  // While a break is pending the kernel reports the lease type asked for, not F_RDLCK.
  return ::fcntl(m_fd.get(), F_GETLEASE) != F_RDLCK;
}

void WriteGuard::release() {
  if (!m_fd) return;
  if (m_leased) ::fcntl(m_fd.get(), F_SETLEASE, F_UNLCK);
  m_fd.reset();
}

GuardOpen open_write_guard_at(int dir, const std::string& name) {
  return open_guard_result(::openat(dir, name.c_str(), kGuardFlags));
}

GuardOpen open_write_guard(const fs::path& path) { return open_guard_result(::open(path.c_str(), kGuardFlags)); }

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

FileResult<void> link_new_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::linkat(from_dir, from.c_str(), to_dir, to.c_str(), 0) != 0) return last_error();
  return {};
}

FileResult<void> link_new(const fs::path& from, const fs::path& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

FileResult<void> link_fd_at(int fd, int to_dir, const std::string& to) {
  // The open file itself gets the name, whatever its old name points at by now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), to_dir, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return last_error();
  return {};
}

FileResult<void> rename_over(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

FileResult<void> rename_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system without the flag: a second name and the old one removed. Linking never
  // replaces, so the outcome is the same; folders cannot go this way.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  if (::unlink(from.c_str()) != 0) {
    const int code = errno;
    ::unlink(to.c_str());
    return error_of(code);
  }
  return {};
}

FileResult<UniqueFd> create_new(const fs::path& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return last_error();
  return UniqueFd(fd);
}

FileResult<void> flush_fd(int fd) {
  if (::fsync(fd) != 0) return last_error();
  return {};
}

FileResult<std::uint64_t> copy_from_fd(int from_fd, const fs::path& to, CopyMode mode) {
  struct stat st {};
  if (::fstat(from_fd, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return error_of(EISDIR);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  flags |= mode == CopyMode::create_new ? O_EXCL : O_TRUNC;
  const int fd = ::open(to.c_str(), flags, st.st_mode & 0777);
  if (fd < 0) return last_error();
  UniqueFd out(fd);
  auto fail_and_remove = [&](std::error_code code) -> FileResult<std::uint64_t> {
    out.reset();
    ::unlink(to.c_str());
    return std::unexpected(code);
  };
  auto copied = copy_contents(from_fd, out.get());
  if (!copied) return fail_and_remove(copied.error());
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(out.get(), st.st_mode & 0777) != 0 || ::futimens(out.get(), times) != 0)
    return fail_and_remove(std::error_code(errno, std::system_category()));
  if (::close(out.release()) != 0) {
    const int code = errno;
    ::unlink(to.c_str());
    return error_of(code);
  }
  return *copied;
}

FileResult<std::uint64_t> copy_file(const fs::path& from, const fs::path& to, CopyMode mode) {
  const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return last_error();
  UniqueFd in(fd);
  return copy_from_fd(in.get(), to, mode);
}

FileResult<void> remove_tree(const fs::path& path) {
  auto parent = open_parent(path);
  if (!parent) return std::unexpected(parent.error());
  return remove_entry_at(parent->get(), name_of(path));
}

FileResult<void> set_readonly(const fs::path& path, bool readonly) {
  // A path descriptor needs no read access to the file and never follows a final link.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return last_error();
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return last_error();
  if (S_ISLNK(st.st_mode)) return error_of(ELOOP);
  mode_t mode = st.st_mode & 07777;
  mode = readonly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::chmod(self.c_str(), mode) != 0) return last_error();
  return {};
}

FileResult<bool> is_readonly(const fs::path& path) {
  struct stat st {};
  if (::fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return last_error();
  return (st.st_mode & S_IWUSR) == 0;
}

}  // namespace kelpo::platform
