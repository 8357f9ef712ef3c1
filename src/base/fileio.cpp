/*
 * Reads whole files, replaces files through a temporary and a rename, and adds to a log that lays
 * zeroed room ahead of its lines. The replace_file overloads end in replace_file_unless_abandoned,
 * which has the temporary filled and closed before the rename shows it under the target's name.
 * Causes of failure travel in errno, so cleanup must not come between a failed call and the use of
 * its errno unless the value is saved.
 */
#include "base/fileio.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/unique_fd.hpp"

namespace kelpo::fileio {
namespace {
constexpr std::string_view kIoFailed = "Dosya işlemi başarısız oldu.";

std::unexpected<Error> errno_failure(std::string_view what, const fs::path& p) {
  return fail(std::string(kIoFailed), std::string(what) + " " + p.string() + ": " + std::strerror(errno));
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  // write may take only part of the bytes; the rest goes out in the next round.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // nothing accepted: no progress would ever be made
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {
// `missing` tells a file that does not exist apart from every other failure.
Result<std::string> read_whole(const fs::path& path, bool& missing) {
  missing = false;
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!f) {
    missing = errno == ENOENT;
    return errno_failure("open", path);
  }
  struct stat st {};
  if (::fstat(f.get(), &st) != 0) return errno_failure("stat", path);
  // open accepts a folder for reading, so it is turned away here, with errno set by hand for the
  // detail text.
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return errno_failure("read", path);
  }
  auto bytes = read_all(f.get());
  if (!bytes) return errno_failure("read", path);
  return std::move(*bytes);
}
}  // namespace

std::optional<std::string> read_all(int fd) {
  std::string out;
  struct stat st {};
  // The size is only a hint for the reservation: files under /proc report 0 yet have content, and
  // a file may grow meanwhile. The loop therefore trusts read's 0 alone.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

Result<std::string> read_file(const fs::path& path) {
  bool missing = false;
  return read_whole(path, missing);
}

Result<std::optional<std::string>> read_file_if_exists(const fs::path& path) {
  bool missing = false;
  auto bytes = read_whole(path, missing);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  if (missing) return std::nullopt;
  return std::unexpected(std::move(bytes).error());
}

std::optional<DurableLog> DurableLog::take(UniqueFd fd, std::optional<std::uint64_t> end, Room room) {
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!end) end = size;
  // Once the file ends at `end` there is no room behind the lines, which is why the constructor
  // may set m_room_end equal to m_end.
  if (size != *end && ::ftruncate(fd.get(), static_cast<off_t>(*end)) != 0) return std::nullopt;
  return DurableLog(std::move(fd), *end, room);
}

// Writes at m_end, over zeros laid earlier, and lays new room in the same write when the group
// does not fit what is left. Both ends move only after the write and the flush have succeeded.
std::optional<std::uint64_t> DurableLog::append(std::string_view group, Flush flush) {
  constexpr std::uint64_t kPage = 4096;
  std::string_view bytes = group;
  std::string with_room;
  const std::uint64_t after = m_end + group.size();
  if (m_room_end < after && after >= m_room.from) {
    // Room for about as much as the file holds, up to the most at a time, ending on a page.
    const std::uint64_t room = std::clamp(after, kPage, std::max(kPage, m_room.most));
    // With the default Room, a first group of 100 bytes gets room 4096 and room_end (100 + 4096 +
    // 4095) / 4096 * 4096 = 8192, so 8192 bytes are written; the next 100 bytes fit and cost only
    // themselves. The max above keeps clamp's bounds in order when `most` is below a page.
    const std::uint64_t room_end = (after + room + kPage - 1) / kPage * kPage;
    with_room.reserve(room_end - m_end);
    with_room.append(group).append(room_end - after, '\0');
    bytes = with_room;
  }
  // Closing makes the log test false, so no group is added behind one that may be half written.
  // errno is set last because the close may change it.
  const auto fail = [&](int code) -> std::optional<std::uint64_t> {
    m_fd.reset();
    errno = code;
    return std::nullopt;
  };
  const std::uint64_t written = bytes.size();
  for (std::uint64_t at = m_end; !bytes.empty();) {
    const ssize_t n = ::pwrite(m_fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += static_cast<std::uint64_t>(n);
  }
  // fdatasync also writes out a changed file length, without which new lines could not be read
  // back, but lets timestamps wait.
  if (flush != Flush::no && ::fdatasync(m_fd.get()) != 0) return fail(errno);
  // A group inside the room leaves this as it is (200 against 8192 in the example); with no room
  // laid it keeps step with m_end.
  m_room_end = std::max(m_room_end, m_end + written);
  m_end += group.size();
  return written;
}

bool DurableLog::empty_out() {
  if (::ftruncate(m_fd.get(), 0) != 0) return false;
  m_end = m_room_end = 0;
  return true;
}

std::string_view boot_id() {
  // Read once per process, since the id cannot change while the system runs; the language makes
  // this initialisation thread-safe.
  static const std::string id = [] {
    auto bytes = read_file_if_exists("/proc/sys/kernel/random/boot_id");
    std::string text = bytes && *bytes ? std::move(**bytes) : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }();
  return id;
}

Result<void> flush_folder(const fs::path& folder) {
  // parent_path of a bare file name is empty, and that stands for the current folder, which open
  // needs as ".".
  UniqueFd f(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!f) return errno_failure("open folder", folder);
  if (::fsync(f.get()) != 0) return errno_failure("flush folder", folder);
  return {};
}

namespace {

// Writes the temporary whole; on failure the temporary is removed again, so a full disk leaves
// nothing half written behind. Answers false, the temporary removed, when `produce` gave up.
Result<bool> write_temporary(const fs::path& temp, const std::function<bool(const PieceWriter&)>& produce, bool flush) {
  UniqueFd f(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!f) return errno_failure("create", temp);
  // The error is built first, because close and unlink may overwrite errno.
  const auto failed = [&](const char* what) {
    auto failure = errno_failure(what, temp);
    f.close();
    ::unlink(temp.c_str());
    return failure;
  };
  // Keeps the first failure's errno, since `produce` may ignore the writer's false and make other
  // calls before it returns.
  int write_error = 0;
  const bool wanted = produce([&](std::string_view piece) {
    if (write_error != 0) return false;
    errno = 0;
    if (write_all(f.get(), piece)) return true;
    // A write that accepted nothing leaves errno as it was.
    write_error = errno != 0 ? errno : EIO;
    return false;
  });
  // Checked before `wanted`, so a producer that gave up because a write failed is reported as a
  // failed write, not as abandoned.
  if (write_error != 0) {
    errno = write_error;
    return failed("write");
  }
  if (!wanted) {
    f.close();
    ::unlink(temp.c_str());
    return false;
  }
  if (flush && ::fsync(f.get()) != 0) return failed("flush");
  // Some file systems, NFS among them, report a failed write only at close, so a bad close must
  // stop the rename too.
  if (f.close() != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    errno = error;
    return errno_failure("close", temp);
  }
  return true;
}

}  // namespace

Result<bool> replace_file_unless_abandoned(const fs::path& target, const fs::path& temp,
                                           const std::function<bool(const PieceWriter&)>& produce, Flush flush) {
  if (!TRY(write_temporary(temp, produce, flush != Flush::no))) return false;
  // Within one file system rename swaps the name in a single step: whoever opens the target gets
  // the old file or the new one, whole.
  if (::rename(temp.c_str(), target.c_str()) != 0) return errno_failure("rename", target);
  // The target is already the new file here, so an error from this flush does not mean the old one
  // is still in place.
  if (flush == Flush::yes) TRY(flush_folder(target.parent_path()));
  return true;
}

Result<void> replace_file(const fs::path& target, const fs::path& temp,
                          const std::function<void(const PieceWriter&)>& produce, Flush flush) {
  // This producer cannot give up, so the answer is true whenever there is one, and only an error
  // matters.
  TRY(replace_file_unless_abandoned(
      target, temp,
      [&produce](const PieceWriter& write) {
        produce(write);
        return true;
      },
      flush));
  return {};
}

Result<void> replace_file(const fs::path& target, const fs::path& temp, std::string_view bytes, Flush flush) {
  return replace_file(
      target, temp, [bytes](const PieceWriter& write) { write(bytes); }, flush);
}

Result<void> replace_file(const fs::path& target, std::string_view bytes, Flush flush) {
  fs::path temp = target;
  // Appends to the name instead of swapping the extension: "a.json" becomes "a.json.tmp", in the
  // same folder as the rename needs.
  temp += ".tmp";
  return replace_file(target, temp, bytes, flush);
}

std::string system_error_text(const std::error_code& error) {
  // Only in these two categories is the number an errno value; elsewhere the same number means
  // something else and gets the general sentence.
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    switch (error.value()) {
      case ENOENT:
        return "Sistem belirtilen yolu bulamıyor.";
      case EACCES:
      case EPERM:
        return "Erişim engellendi.";
      case ENOSPC:
        return "Diskte yeterli boş alan yok.";
      case EDQUOT:
        return "Disk kotası aşıldı.";
      case EROFS:
        return "Ortam yazma korumalı.";
      case ENAMETOOLONG:
        return "Dosya adı ya da yol çok uzun.";
      case ENOTDIR:
        return "Yolun bir parçası klasör değil.";
      case EEXIST:
        return "Bu adla bir dosya zaten var.";
      case ELOOP:
        return "Yolda sembolik bağlantı var.";
      case EIO:
        return "Giriş/çıkış aygıtı hatası.";
      case EBUSY:
      case ETXTBSY:
        return "Dosya başka bir işlem tarafından kullanılıyor.";
      case EINVAL:
        return "Parametre yanlış.";
      default:
        break;
    }
  }
  return "Sistem hatası (kod " + std::to_string(error.value()) + ").";
}

}  // namespace kelpo::fileio
