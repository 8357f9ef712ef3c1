#include "platform/desktop_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/fileio.hpp"
#include "base/unique_fd.hpp"

namespace kelpo::platform {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// An XDG folder variable counts only when it names an absolute path.
std::optional<fs::path> xdg_folder(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return fs::path(*value);
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The temporary a file is written under: hidden, and without the file's own ending, so that no
// desktop program reads it as an entry while it is being written.
fs::path temporary_for(const fs::path& file) {
  return file.parent_path() / ("." + file.filename().string() + ".kelpo-tmp");
}

// Writes the bytes, flushed, to the file's temporary; the folder exists.
Result<fs::path> write_temporary(const fs::path& file, std::string_view bytes, mode_t mode) {
  const fs::path temp = temporary_for(file);
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return fail("cannot write " + file.string(), errno_text(errno));
  auto give_up = [&](int error) -> Result<fs::path> {
    ::unlink(temp.c_str());
    return fail("cannot write " + file.string(), errno_text(error));
  };
  if (::fchmod(fd.get(), mode) != 0) return give_up(errno);
  if (!fileio::write_all(fd.get(), bytes)) return give_up(errno);
  if (::fsync(fd.get()) != 0) return give_up(errno);
  if (fd.close() != 0) return give_up(errno);
  return temp;
}

Result<void> move_into_place(const fs::path& temp, const fs::path& file) {
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail("cannot write " + file.string(), errno_text(error));
  }
  (void)fileio::flush_folder(file.parent_path());
  return {};
}

// Writes the bytes to the temporary and renames it over the file; the folder exists.
Result<void> replace_with(const fs::path& file, std::string_view bytes, mode_t mode) {
  return move_into_place(TRY(write_temporary(file, bytes, mode)), file);
}

// A file as it was read: which file it was, as it was then, and its bytes; none when missing.
struct ReadFile {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
  std::string bytes;

  bool same_as(const ReadFile& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec && bytes == other.bytes;
  }
};

bool same_file(const std::optional<ReadFile>& a, const std::optional<ReadFile>& b) {
  return a.has_value() == b.has_value() && (!a || a->same_as(*b));
}

Result<std::optional<ReadFile>> read_with_identity(const fs::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    return fail("cannot read " + file.string(), errno_text(errno));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("cannot read " + file.string(), errno_text(errno));
  ReadFile read{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, {}};
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot read " + file.string(), errno_text(errno));
    }
    read.bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return read;
}

// What lies at the path: nothing, a regular file with these bytes, or something else (a folder,
// a link, a file that cannot be read), which is never the program's own.
struct Found {
  bool exists = false;
  std::optional<std::string> bytes;  // only for a regular file that could be read
};

Result<Found> look_at(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Found{};
    return fail("cannot look at " + file.string(), errno_text(errno));
  }
  if (!S_ISREG(st.st_mode)) return Found{true, std::nullopt};
  auto bytes = fileio::read_file(file);
  if (!bytes) return Found{true, std::nullopt};
  return Found{true, std::move(*bytes)};
}

// A bookmarks file changed this often by others while the program changes it is left to them.
constexpr int kBookmarkAttempts = 5;

// The bookmarks with the folder's line of ours set to the label (none: removed); none when that
// changes nothing. The empty text: no line is left.
std::optional<std::string> changed_bookmarks(const std::string* old, const fs::path& folder,
                                             const std::optional<std::string_view>& label,
                                             const std::function<bool(std::string_view)>& ours) {
  const std::string uri = file_uri(folder);
  std::string out;
  bool placed = false;
  std::string_view rest = old ? std::string_view(*old) : std::string_view();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = end == std::string_view::npos ? rest : rest.substr(0, end + 1);
    rest.remove_prefix(line.size());
    std::string_view text = line;
    if (text.ends_with('\n')) text.remove_suffix(1);
    const std::size_t blank = text.find(' ');
    const bool mine = blank != std::string_view::npos && text.substr(0, blank) == uri && ours(text.substr(blank + 1));
    if (!mine) {
      out += line;
    } else if (label && !placed) {
      out += uri + " " + std::string(*label) + "\n";
      placed = true;
    }
  }
  if (label && !placed) {
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    out += uri + " " + std::string(*label) + "\n";
  }
  if (old && out == *old) return std::nullopt;
  if (!old && out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<DesktopFolders> DesktopFolders::from_environment() {
  return from_variables(variable("XDG_CONFIG_HOME"), variable("XDG_DATA_HOME"), variable("HOME"));
}

std::optional<DesktopFolders> DesktopFolders::from_variables(const std::optional<std::string>& config_home,
                                                             const std::optional<std::string>& data_home,
                                                             const std::optional<std::string>& home) {
  const std::optional<fs::path> home_folder = home && !home->empty() ? std::optional(fs::path(*home)) : std::nullopt;
  std::optional<fs::path> config = xdg_folder(config_home);
  std::optional<fs::path> data = xdg_folder(data_home);
  if (!config && home_folder) config = *home_folder / ".config";
  if (!data && home_folder) data = *home_folder / ".local" / "share";
  if (!config || !data) return std::nullopt;
  return DesktopFolders{*config, *data};
}

Result<bool> write_own_file(const fs::path& file, std::string_view bytes, mode_t mode, const IsOwnContent& ours) {
  const Found found = TRY(look_at(file));
  if (found.exists) {
    if (!found.bytes || !ours(*found.bytes)) return false;
    if (*found.bytes == bytes) {
      // The content is in place; only the permission bits may have been changed.
      struct stat st {};
      if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 07777) == mode) return true;
    }
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return fail("cannot make the folder of " + file.string(), ec.message());
  TRY(replace_with(file, bytes, mode));
  return true;
}

Result<void> remove_own_file(const fs::path& file, const IsOwnContent& ours) {
  const Found found = TRY(look_at(file));
  if (!found.exists || !found.bytes || !ours(*found.bytes)) return {};
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return fail("cannot remove " + file.string(), errno_text(errno));
  (void)fileio::flush_folder(file.parent_path());
  return {};
}

std::string file_uri(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path.native()) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

Result<void> Bookmarks::put(const fs::path& folder, std::string_view label,
                            const std::function<bool(std::string_view)>& ours) const {
  return change(folder, label, ours);
}

Result<void> Bookmarks::remove(const fs::path& folder, const std::function<bool(std::string_view)>& ours) const {
  return change(folder, std::nullopt, ours);
}

Result<void> Bookmarks::change(const fs::path& folder, const std::optional<std::string_view>& label,
                               const std::function<bool(std::string_view)>& ours) const {
  if (!m_file) return {};
  std::lock_guard guard(*m_lock);
  // A bookmarks file that is a link (kept with the user's other settings elsewhere) is changed
  // where it points, so the link stays.
  fs::path file = *m_file;
  std::error_code ec;
  if (fs::is_symlink(file, ec)) {
    file = fs::canonical(file, ec);
    if (ec) return fail("cannot follow " + m_file->string(), ec.message());
  }
  // Other programs (the file managers) write the file too, without any lock: a change is made
  // only over the file as it was read, and made again from the file as it is otherwise.
  for (int attempt = 0; attempt < kBookmarkAttempts; ++attempt) {
    const std::optional<ReadFile> read = TRY(read_with_identity(file));
    const std::optional<std::string> out = changed_bookmarks(read ? &read->bytes : nullptr, folder, label, ours);
    if (!out) return {};
    const auto still_as_read = [&]() -> Result<bool> { return same_file(TRY(read_with_identity(file)), read); };

    if (out->empty()) {
      if (!TRY(still_as_read())) continue;
      if (::unlink(file.c_str()) != 0 && errno != ENOENT)
        return fail("cannot remove " + file.string(), errno_text(errno));
      return {};
    }
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return fail("cannot make the folder of " + file.string(), ec.message());
    const fs::path temp = TRY(write_temporary(file, *out, mode));
    const Result<bool> unchanged = still_as_read();
    if (!unchanged || !*unchanged) {
      ::unlink(temp.c_str());
      if (!unchanged) return std::unexpected(unchanged.error());
      continue;
    }
    return move_into_place(temp, file);
  }
  return fail("cannot change " + file.string(), "another program kept changing it");
}

DesktopFiles DesktopFiles::from_environment() {
  if (auto folders = DesktopFolders::from_environment()) return at(*folders);
  return none();
}

DesktopFiles DesktopFiles::at(const DesktopFolders& folders) {
  return DesktopFiles{folders, Bookmarks(folders.bookmarks())};
}

}  // namespace kelpo::platform
