#include "sync/local_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "sync/names.hpp"

namespace kelpo::sync {
namespace fs = std::filesystem;

namespace {

std::unexpected<SyncError> walk_failure(const fs::path& folder, const std::error_code& error) {
  return std::unexpected(
      SyncError(SyncErrorKind::LocalIo, fmt::format("cannot read folder {}: {}", folder.string(), error.message())));
}

}  // namespace

SyncResult<std::vector<LocalFile>> walk_job_folder(const fs::path& job_folder, std::stop_token stop) {
  auto root = platform::JobFolder::open(job_folder);
  if (!root) return walk_failure(job_folder, root.error());
  std::vector<LocalFile> files;
  std::error_code failure;
  std::string failed_at;
  platform::WalkVisitor visitor;
  bool stopped = false;
  visitor.entry = [&](const platform::JobFolder& parent, const std::string& relative,
                      const platform::FolderEntry& entry) {
    if (stop.stop_requested()) {
      stopped = true;
      return platform::WalkStep::stop;
    }
    if (!text::is_valid_utf8(entry.name) || entry.name.starts_with("~$")) return platform::WalkStep::skip;
    if (entry.kind == platform::EntryKind::file) {
      // Read here, through the folder's handle, it spares the pass a lookup of the whole path
      // for every file.
      LocalFile file{relative, {}};
      if (auto metadata = parent.stat(entry.name)) file.metadata = FileMetadata::of(*metadata);
      files.push_back(std::move(file));
    }
    // Links are neither followed nor synced; nor are sockets, pipes and devices.
    return entry.kind == platform::EntryKind::folder ? platform::WalkStep::next : platform::WalkStep::skip;
  };
  visitor.failed = [&](const std::string& relative, std::error_code error) {
    // A folder gone or replaced meanwhile is no failure: the next pass sees what is there.
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
        error == std::errc::too_many_symbolic_link_levels)
      return platform::WalkStep::next;
    failure = error;
    failed_at = relative;
    return platform::WalkStep::stop;
  };
  if (auto walked = platform::walk_folder(*root, visitor); !walked)
    return walk_failure(failed_at.empty() ? job_folder : job_folder / failed_at, walked.error());
  if (failure) return walk_failure(job_folder / failed_at, failure);
  if (stopped)
    return std::unexpected(SyncError(SyncErrorKind::LocalIo, fmt::format("walk of {} stopped", job_folder.string())));
  std::sort(files.begin(), files.end(),
            [](const LocalFile& a, const LocalFile& b) { return a.relative_path < b.relative_path; });
  return files;
}

fs::path local_path(const fs::path& job_folder, std::string_view relative_path) {
  return job_folder / fs::path(relative_path);
}

Existence existence(const fs::path& path) {
  struct stat st {};
  // A folder under a file's name is not that file: its record is reported as the file's absence.
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? Existence::missing : Existence::exists;
  return errno == ENOENT || errno == ENOTDIR ? Existence::missing : Existence::unknown;
}

platform::FileResult<ParentFolder> open_parent_folder(const fs::path& job_folder, std::string_view relative_path) {
  auto folder = platform::JobFolder::open(job_folder);
  if (!folder) return std::unexpected(folder.error());
  std::size_t start = 0;
  for (std::size_t slash; (slash = relative_path.find('/', start)) != std::string_view::npos; start = slash + 1) {
    auto next = folder->folder(relative_path.substr(start, slash - start));
    if (!next) return std::unexpected(next.error());
    folder = std::move(next);
  }
  return ParentFolder{std::move(*folder), std::string(relative_path.substr(start))};
}

const std::map<std::string, std::vector<std::string>>& LocalNames::listing(const fs::path& folder) {
  auto [it, inserted] = m_listings.try_emplace(folder);
  if (!inserted) return it->second;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return it->second;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    it->second[file_key(name)].emplace_back(name);
  }
  ::closedir(dir);
  for (auto& [key, names] : it->second) std::sort(names.begin(), names.end());
  return it->second;
}

std::optional<fs::path> LocalNames::find(const fs::path& folder, const std::vector<std::string>& parts,
                                         std::size_t part) {
  const auto& names = listing(folder);
  const auto found = names.find(file_key(parts[part]));
  if (found == names.end()) return std::nullopt;
  // Folders whose names differ only in letter case are each looked into.
  for (const std::string& name : found->second) {
    if (part + 1 == parts.size()) return folder / name;
    if (auto deeper = find(folder / name, parts, part + 1)) return deeper;
  }
  return std::nullopt;
}

fs::path LocalNames::resolve(std::string_view relative_path) {
  fs::path exact = m_root / fs::path(std::string(relative_path));
  struct stat st {};
  if (::lstat(exact.c_str(), &st) == 0 || errno != ENOENT) return exact;
  const std::vector<std::string> parts = split_relative_path(relative_path);
  if (auto found = find(m_root, parts, 0)) return *found;
  return exact;
}

}  // namespace kelpo::sync
