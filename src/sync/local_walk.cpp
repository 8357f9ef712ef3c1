#include "sync/local_walk.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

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

SyncResult<std::vector<LocalFile>> walk_job_folder(const fs::path& job_folder, std::stop_token stop,
                                                   std::size_t expected_files) {
  auto root = platform::JobFolder::open(job_folder);
  if (!root) return walk_failure(job_folder, root.error());
  std::vector<LocalFile> files;
  // A little room beyond the expected count for files added since; a count from a damaged state
  // reserves no more than a very large job needs.
  constexpr std::size_t kMostReserved = std::size_t{1} << 22;
  files.reserve(std::min(expected_files + expected_files / 16, kMostReserved));
  std::error_code failure;
  std::string failed_at;
  platform::WalkVisitor visitor;
  visitor.in_path_order = true;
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
  // In path order already (see WalkVisitor::in_path_order); the check costs a comparison a file.
  const auto by_path = [](const LocalFile& a, const LocalFile& b) { return a.relative_path < b.relative_path; };
  if (!std::is_sorted(files.begin(), files.end(), by_path)) std::sort(files.begin(), files.end(), by_path);
  return files;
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

namespace {

// "a/b/c.txt" -> "a/b" and "c.txt"; a name at the top has the folder "".
std::pair<std::string_view, std::string_view> split_parent(std::string_view relative_path) {
  const std::size_t slash = relative_path.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view{}, relative_path};
  return {relative_path.substr(0, slash), relative_path.substr(slash + 1)};
}

bool is_absence(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

}  // namespace

platform::FileResult<const platform::JobFolder*> JobTree::folder(std::string_view relative) {
  if (m_last && m_last_path == relative) return &*m_last;
  m_last.reset();
  auto folder = platform::JobFolder::open(m_root);
  if (!folder) return std::unexpected(folder.error());
  std::size_t start = 0;
  while (start < relative.size()) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    const std::string_view name = relative.substr(start, slash - start);
    auto next = folder->folder(name);
    if (!next) {
      // A link is no way through, but neither is it the absence a file in its place would be.
      if (const auto st = folder->stat(name); st && S_ISLNK(st->st_mode))
        return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
      return std::unexpected(next.error());
    }
    folder = std::move(next);
    start = slash + 1;
  }
  m_last = std::move(*folder);
  m_last_path = std::string(relative);
  return &*m_last;
}

std::optional<Fingerprint> JobTree::fingerprint(std::string_view relative_path, DigestCache* cache,
                                                std::stop_token stop) {
  const auto [parent, name] = split_parent(relative_path);
  const auto found = folder(parent);
  if (!found) return std::nullopt;
  return file_fingerprint(**found, name, cache, stop);
}

Existence JobTree::existence(std::string_view relative_path) {
  const auto [parent, name] = split_parent(relative_path);
  const auto found = folder(parent);
  if (!found) return is_absence(found.error()) ? Existence::missing : Existence::unknown;
  const auto st = (*found)->stat(name);
  // A folder under a file's name is not that file: its record is reported as the file's absence.
  if (st) return S_ISDIR(st->st_mode) ? Existence::missing : Existence::exists;
  return is_absence(st.error()) ? Existence::missing : Existence::unknown;
}

const std::map<std::string, std::vector<std::string>>& JobTree::listing(const std::string& relative) {
  auto [it, inserted] = m_listings.try_emplace(relative);
  if (!inserted) return it->second;
  const auto found = folder(relative);
  if (!found) return it->second;
  const auto entries = (*found)->entries();
  if (!entries) return it->second;
  for (const platform::FolderEntry& entry : *entries) it->second[file_key(entry.name)].push_back(entry.name);
  for (auto& [key, names] : it->second) std::sort(names.begin(), names.end());
  return it->second;
}

std::optional<std::string> JobTree::find(const std::string& relative, const std::vector<std::string>& parts,
                                         std::size_t part) {
  const auto& names = listing(relative);
  const auto found = names.find(file_key(parts[part]));
  if (found == names.end()) return std::nullopt;
  // Folders whose names differ only in letter case are each looked into.
  for (const std::string& name : found->second) {
    std::string path = relative.empty() ? name : relative + '/' + name;
    if (part + 1 == parts.size()) return path;
    if (auto deeper = find(path, parts, part + 1)) return deeper;
  }
  return std::nullopt;
}

std::string JobTree::resolve(std::string_view relative_path) {
  const auto [parent, name] = split_parent(relative_path);
  const auto found = folder(parent);
  if (!found) {
    if (found.error() != std::errc::no_such_file_or_directory) return std::string(relative_path);
  } else if (const auto st = (*found)->stat(name); st || st.error() != std::errc::no_such_file_or_directory) {
    return std::string(relative_path);
  }
  const std::vector<std::string> parts = split_relative_path(relative_path);
  if (auto other = find("", parts, 0)) return *other;
  return std::string(relative_path);
}

}  // namespace kelpo::sync
