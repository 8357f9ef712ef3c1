#include "sync/local_walk.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sched.h>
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

// The most threads that read one job folder at once. The walk waits on the file system's
// metadata, and a few readers of separate folders take most of what more cores could give.
constexpr unsigned kMostWalkThreads = 4;

unsigned walk_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(static_cast<unsigned>(cores), 1U, kMostWalkThreads);
}

// One folder of the job as the walk read it: its files in path order, and its subfolders in path
// order, each with the number of the folder's files that come before it. The files' names lie
// one after another in one text, so that the threads of the walk ask the allocator for nothing
// per file: the program's one heap has one lock.
struct WalkedFolder {
  struct File {
    std::uint32_t name_end = 0;  // in `names`; the name begins where the previous file's ends
    FileMetadata metadata;
  };
  struct Sub {
    std::size_t files_before = 0;
    std::unique_ptr<WalkedFolder> folder;
  };
  std::string relative;  // "" for the job folder, else "a/b/"
  std::string names;
  std::vector<File> files;
  std::vector<Sub> folders;
};

// The walk of a job folder, one folder at a time, by the calling thread and, in a job with
// subfolders, by as many others as the process has cores for (kMostWalkThreads at most). Each
// folder is read whole by one thread, through a handle reached from its parent's without
// following a link; a folder waiting to be read keeps its parent's handle open, and the folders
// last found are read first, so that few handles are open at a time. The files are put in path
// order, with their paths, by the calling thread at the end.
class FolderWalk {
 public:
  explicit FolderWalk(std::stop_token stop) : m_stop(std::move(stop)) {}

  // The walk of the job folder `root`, whose entries are in `listing`.
  void run(platform::JobFolder root, platform::FolderListing& listing) {
    read(m_root, std::make_shared<const platform::JobFolder>(std::move(root)), listing);
    {
      const std::lock_guard lock(m_mutex);
      if (m_waiting.empty()) return;
    }
    // Started only for a job with subfolders; without another thread the caller reads them all.
    std::vector<std::jthread> helpers;
    for (unsigned i = 1, threads = walk_threads(); i < threads; ++i) {
      try {
        helpers.emplace_back([this] {
          name_walk_thread();
          platform::FolderListing own;
          work(own);
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    work(listing);
  }

  bool stopped() const { return m_stopped; }
  std::size_t files_found() const { return m_files_found; }
  // The folder that failed the walk (the first in byte order of those that did), if any: the
  // files are then not all there.
  const std::error_code& failure() const { return m_failure; }
  const std::string& failed_at() const { return m_failed_at; }

  // Every file found, in path order; the walk's own records are emptied on the way.
  void take_files(std::vector<LocalFile>& files) {
    struct Frame {
      WalkedFolder* folder;
      std::size_t file = 0;
      std::size_t sub = 0;
    };
    std::vector<Frame> frames{Frame{&m_root}};
    while (!frames.empty()) {
      Frame& top = frames.back();
      WalkedFolder& folder = *top.folder;
      const std::size_t until =
          top.sub < folder.folders.size() ? folder.folders[top.sub].files_before : folder.files.size();
      for (; top.file < until; ++top.file) {
        const WalkedFolder::File& file = folder.files[top.file];
        const std::size_t name_begin = top.file == 0 ? 0 : folder.files[top.file - 1].name_end;
        std::string path;
        path.reserve(folder.relative.size() + file.name_end - name_begin);
        path.append(folder.relative).append(folder.names, name_begin, file.name_end - name_begin);
        files.push_back(LocalFile{std::move(path), file.metadata});
      }
      if (top.sub < folder.folders.size()) {
        WalkedFolder* sub = folder.folders[top.sub++].folder.get();
        frames.push_back(Frame{sub});  // `top` is not used after this
      } else {
        std::vector<WalkedFolder::File>().swap(folder.files);
        std::string().swap(folder.names);
        frames.pop_back();
      }
    }
  }

 private:
  // A folder to read: the walk's record of it, and the folder it is an entry of.
  struct Waiting {
    WalkedFolder* folder = nullptr;
    std::shared_ptr<const platform::JobFolder> parent;
    std::string name;
  };

  // Reads waiting folders until none is left and no thread is reading one (so none can come).
  void work(platform::FolderListing& listing) {
    for (;;) {
      Waiting next;
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_waiting.empty() || m_reading == 0; });
        if (m_waiting.empty()) return;
        next = std::move(m_waiting.back());
        m_waiting.pop_back();
        ++m_reading;
      }
      open_and_read(next, listing);
      {
        const std::lock_guard lock(m_mutex);
        --m_reading;
      }
      m_changed.notify_all();
    }
  }

  void open_and_read(Waiting& waiting, platform::FolderListing& listing) {
    WalkedFolder& folder = *waiting.folder;
    auto opened = waiting.parent->folder(waiting.name);
    waiting.parent.reset();  // one handle less while this folder is read
    auto listed = opened ? opened->list(listing) : platform::FileResult<void>(std::unexpected(opened.error()));
    if (!listed) {
      const std::error_code error = listed.error();
      // A folder gone or replaced meanwhile is no failure: the next pass sees what is there.
      if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
          error == std::errc::too_many_symbolic_link_levels)
        return;
      std::string relative = folder.relative.substr(0, folder.relative.size() - 1);
      const std::lock_guard lock(m_mutex);
      if (!m_failure || relative < m_failed_at) {
        m_failure = error;
        m_failed_at = std::move(relative);
      }
      m_waiting.clear();  // the walk is over: the threads end once their folders are read
      return;
    }
    read(folder, std::make_shared<const platform::JobFolder>(std::move(*opened)), listing);
  }

  // Takes in one folder's entries: its files with their metadata, and its subfolders to wait.
  void read(WalkedFolder& folder, const std::shared_ptr<const platform::JobFolder>& handle,
            platform::FolderListing& listing) {
    using Item = platform::FolderListing::Item;
    std::sort(listing.items.begin(), listing.items.end(), [&listing](const Item& a, const Item& b) {
      return platform::in_path_order(listing.name(a), a.kind, listing.name(b), b.kind);
    });
    std::vector<Waiting> found;
    for (const Item& item : listing.items) {
      if (m_stop.stop_requested()) {
        m_stopped = true;
        const std::lock_guard lock(m_mutex);
        m_waiting.clear();
        return;
      }
      const std::string_view name = listing.name(item);
      if (!text::is_valid_utf8(name) || name.starts_with("~$")) continue;
      if (item.kind == platform::EntryKind::file) {
        // Read through the folder's handle, it spares the pass a lookup of the whole path for
        // every file.
        WalkedFolder::File file;
        if (auto metadata = handle->stat(name)) file.metadata = FileMetadata::of(*metadata);
        folder.names.append(name);
        file.name_end = static_cast<std::uint32_t>(folder.names.size());
        folder.files.push_back(file);
      } else if (item.kind == platform::EntryKind::folder) {
        // Links are neither followed nor synced; nor are sockets, pipes and devices.
        auto sub = std::make_unique<WalkedFolder>();
        sub->relative.reserve(folder.relative.size() + name.size() + 1);
        sub->relative.append(folder.relative).append(name).push_back('/');
        found.push_back(Waiting{sub.get(), handle, std::string(name)});
        folder.folders.push_back(WalkedFolder::Sub{folder.files.size(), std::move(sub)});
      }
    }
    m_files_found += folder.files.size();
    if (found.empty()) return;
    {
      const std::lock_guard lock(m_mutex);
      if (m_failure) return;
      // The first in path order is read next.
      std::move(found.rbegin(), found.rend(), std::back_inserter(m_waiting));
    }
    m_changed.notify_all();
  }

  std::stop_token m_stop;
  WalkedFolder m_root;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Waiting> m_waiting;  // read from the back
  std::size_t m_reading = 0;       // folders being read by a thread
  std::atomic<bool> m_stopped = false;
  std::atomic<std::size_t> m_files_found = 0;
  std::error_code m_failure;
  std::string m_failed_at;
};

}  // namespace

void name_walk_thread() { ::pthread_setname_np(::pthread_self(), "folder walk"); }

SyncResult<std::vector<LocalFile>> walk_job_folder(const fs::path& job_folder, std::stop_token stop) {
  auto root = platform::JobFolder::open(job_folder);
  if (!root) return walk_failure(job_folder, root.error());
  platform::FolderListing listing;
  if (auto listed = root->list(listing); !listed) return walk_failure(job_folder, listed.error());
  FolderWalk walk(std::move(stop));
  walk.run(std::move(*root), listing);
  if (walk.failure()) return walk_failure(job_folder / walk.failed_at(), walk.failure());
  if (walk.stopped())
    return std::unexpected(SyncError(SyncErrorKind::LocalIo, fmt::format("walk of {} stopped", job_folder.string())));
  std::vector<LocalFile> files;
  files.reserve(walk.files_found());
  walk.take_files(files);
  // In path order already; the check costs a comparison a file.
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
