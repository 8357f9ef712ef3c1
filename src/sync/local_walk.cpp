#include "sync/local_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace fs = std::filesystem;
using platform::UniqueFd;

namespace {

std::unexpected<SyncError> walk_failure(const fs::path& folder, int code) {
  return std::unexpected(SyncError(SyncErrorKind::LocalIo,
                                   fmt::format("cannot read folder {}: {}", folder.string(), std::strerror(code))));
}

enum class EntryType { folder, file, other };

EntryType type_of(int dir, const dirent& entry) {
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::other;
    if (S_ISDIR(st.st_mode)) return EntryType::folder;
    return S_ISREG(st.st_mode) ? EntryType::file : EntryType::other;
  }
  if (type == DT_DIR) return EntryType::folder;
  return type == DT_REG ? EntryType::file : EntryType::other;
}

}  // namespace

SyncResult<std::vector<LocalFile>> walk_job_folder(const fs::path& job_folder) {
  struct Folder {
    UniqueFd fd;
    std::string prefix;
    fs::path path;
  };
  std::vector<LocalFile> files;
  std::vector<Folder> stack;
  {
    auto root = platform::open_folder(job_folder);
    if (!root) return walk_failure(job_folder, root.error().value());
    stack.push_back(Folder{std::move(*root), {}, job_folder});
  }
  while (!stack.empty()) {
    Folder folder = std::move(stack.back());
    stack.pop_back();
    DIR* listing = ::fdopendir(folder.fd.get());
    if (!listing) return walk_failure(folder.path, errno);
    folder.fd.release();  // owned by the listing now
    std::vector<Folder> children;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || !text::is_valid_utf8(name) || name.starts_with("~$")) {
        errno = 0;
        continue;
      }
      const std::string relative = folder.prefix + std::string(name);
      switch (type_of(::dirfd(listing), *entry)) {
        case EntryType::folder: {
          const int fd =
              ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (fd >= 0) {
            children.push_back(Folder{UniqueFd(fd), relative + "/", folder.path / std::string(name)});
          } else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
            // Gone or replaced meanwhile is no failure: the next pass sees what is there.
            const int code = errno;
            ::closedir(listing);
            return walk_failure(folder.path / std::string(name), code);
          }
          break;
        }
        case EntryType::file:
          files.push_back(LocalFile{relative, folder.path / std::string(name)});
          break;
        case EntryType::other:
          break;
      }
      errno = 0;
    }
    const int read_error = errno;
    ::closedir(listing);
    if (read_error != 0) return walk_failure(folder.path, read_error);
    for (auto& child : children) stack.push_back(std::move(child));
  }
  std::sort(files.begin(), files.end(), [](const LocalFile& a, const LocalFile& b) {
    if (a.relative_path != b.relative_path) return a.relative_path < b.relative_path;
    return a.path.native() < b.path.native();
  });
  return files;
}

const std::map<std::string, std::string>& LocalNames::listing(const fs::path& folder) {
  auto [it, inserted] = m_listings.try_emplace(folder);
  if (!inserted) return it->second;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return it->second;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    auto [slot, fresh] = it->second.try_emplace(file_key(name), name);
    if (!fresh && name < slot->second) slot->second = name;
  }
  ::closedir(dir);
  return it->second;
}

fs::path LocalNames::resolve(std::string_view relative_path) {
  fs::path exact = m_root / fs::path(std::string(relative_path));
  struct stat st {};
  if (::lstat(exact.c_str(), &st) == 0 || errno != ENOENT) return exact;
  fs::path current = m_root;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = relative_path.find('/', start);
    const std::string part(relative_path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    const auto& names = listing(current);
    const auto found = names.find(file_key(part));
    current /= found == names.end() ? part : found->second;
    if (slash == std::string_view::npos) return current;
    start = slash + 1;
  }
}

}  // namespace kelpo::sync
