#include "platform/folder_watcher.hpp"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kelpo::platform {
namespace fs = std::filesystem;

namespace {

// Everything that changes a folder's entries or a file's content or attributes; no reads or
// opens. IN_EXCL_UNLINK keeps a deleted file that is still open from reporting further writes.
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::error_code errno_code(int code = errno) { return std::error_code(code, std::system_category()); }

bool is_folder_entry(int dir, const dirent& entry) {
  if (entry.d_type == DT_DIR) return true;
  if (entry.d_type != DT_UNKNOWN) return false;
  struct stat st {};
  return ::fstatat(dir, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The names of the sub-folders of an open folder (symbolic links excluded).
std::vector<std::string> sub_folders(int dir) {
  std::vector<std::string> out;
  const int dup = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
  if (dup < 0) return out;
  DIR* listing = ::fdopendir(dup);
  if (!listing) {
    ::close(dup);
    return out;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (is_folder_entry(dir, *entry)) out.emplace_back(name);
  }
  ::closedir(listing);
  return out;
}

}  // namespace

struct FolderWatcher::Impl {
  fs::path root;
  OnEvent on_event;
  OnGiveUp on_give_up;
  WatcherOptions options;
  UniqueFd inotify;
  UniqueFd stop_event;
  int root_wd = -1;

  mutable std::mutex mutex;
  std::map<int, fs::path> folders;  // watch descriptor -> folder path
  std::atomic<bool> gave_up{false};
  std::jthread thread;

  enum class Added { ok, limit, failed };

  // Adds a watch on the open folder `dir` (named `path`). The kernel answers the same watch
  // descriptor for a folder already watched.
  Added watch(int dir, const fs::path& path, std::error_code& error, int* wd_out = nullptr) {
    const std::string self = "/proc/self/fd/" + std::to_string(dir);
    const int wd = ::inotify_add_watch(inotify.get(), self.c_str(), kMask);
    if (wd < 0) {
      error = errno_code();
      return errno == ENOSPC ? Added::limit : Added::failed;
    }
    std::lock_guard lock(mutex);
    const bool known = folders.contains(wd);
    if (!known && options.max_watches != 0 && folders.size() >= options.max_watches) {
      ::inotify_rm_watch(inotify.get(), wd);
      error = std::make_error_code(std::errc::no_space_on_device);
      return Added::limit;
    }
    folders.insert_or_assign(wd, path);
    if (wd_out) *wd_out = wd;
    return Added::ok;
  }

  // Watches `path` and every folder below it, never through a symbolic link. `seen`, when
  // given, collects the watch descriptors of the tree.
  Added watch_tree(UniqueFd top, const fs::path& path, std::error_code& error, std::set<int>* seen = nullptr) {
    std::vector<std::pair<UniqueFd, fs::path>> stack;
    stack.emplace_back(std::move(top), path);
    while (!stack.empty()) {
      auto [dir, dir_path] = std::move(stack.back());
      stack.pop_back();
      int wd = -1;
      if (const Added added = watch(dir.get(), dir_path, error, &wd); added != Added::ok) return added;
      if (seen) seen->insert(wd);
      for (const std::string& name : sub_folders(dir.get())) {
        const int fd = ::openat(dir.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Gone or swapped for a link meanwhile: its own events already told the caller.
        if (fd >= 0) stack.emplace_back(UniqueFd(fd), dir_path / name);
      }
    }
    return Added::ok;
  }

  // Watches a folder that appeared below the root (created or moved in), with its contents:
  // files and folders may have been made in it before its watch existed.
  Added watch_new_folder(const fs::path& path, std::error_code& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Added::ok;  // gone again, or no folder after all
    return watch_tree(UniqueFd(fd), path, error);
  }

  // Brings the watches in line with the tree as it is now: after an overflow (creations may
  // have been missed) and after folders moved (the paths remembered for them are stale).
  Added resync(std::error_code& error) {
    auto top = open_folder(root);
    if (!top) {
      error = top.error();
      return Added::failed;
    }
    std::set<int> seen;
    const Added added = watch_tree(std::move(*top), root, error, &seen);
    if (added != Added::ok) return added;
    std::lock_guard lock(mutex);
    for (auto it = folders.begin(); it != folders.end();) {
      if (seen.contains(it->first)) {
        ++it;
        continue;
      }
      ::inotify_rm_watch(inotify.get(), it->first);
      it = folders.erase(it);
    }
    return Added::ok;
  }

  void give_up(const std::string& reason) {
    {
      std::lock_guard lock(mutex);
      for (const auto& [wd, path] : folders) ::inotify_rm_watch(inotify.get(), wd);
      folders.clear();
    }
    inotify.reset();
    gave_up = true;
    if (on_give_up) on_give_up(reason);
    on_event(WatchEvent{WatchEvent::Kind::error, reason});
  }

  void report(WatchEvent::Kind kind, std::string detail = {}) { on_event(WatchEvent{kind, std::move(detail)}); }

  // Handles one batch of events; false when the watcher gave up.
  bool handle(const char* data, std::size_t size) {
    bool overflow = false;
    bool moved = false;
    std::vector<fs::path> new_folders;
    for (std::size_t offset = 0; offset < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(data + offset);
      offset += sizeof(inotify_event) + event->len;
      if (event->mask & IN_Q_OVERFLOW) {
        overflow = true;
        continue;
      }
      if (event->mask & IN_IGNORED) {
        // The folder is gone (its removal was reported by its parent) or its watch was dropped.
        std::lock_guard lock(mutex);
        folders.erase(event->wd);
        continue;
      }
      if (event->mask & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) {
        report(WatchEvent::Kind::access);
        continue;
      }
      if (event->wd == root_wd && (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF))) {
        give_up("the watched folder was removed or moved");
        return false;
      }
      const std::string name = event->len ? std::string(event->name) : std::string();
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && !name.empty()) {
        std::lock_guard lock(mutex);
        if (auto it = folders.find(event->wd); it != folders.end()) new_folders.push_back(it->second / name);
      }
      if (((event->mask & IN_ISDIR) && (event->mask & IN_MOVED_FROM)) || (event->mask & IN_MOVE_SELF)) moved = true;
      report(WatchEvent::Kind::change);
    }
    std::error_code error;
    for (const fs::path& folder : new_folders) {
      if (const Added added = watch_new_folder(folder, error); added != Added::ok) {
        give_up(reason_of(added, error));
        return false;
      }
    }
    if (overflow || moved) {
      if (const Added added = resync(error); added != Added::ok) {
        give_up(reason_of(added, error));
        return false;
      }
    }
    if (overflow) report(WatchEvent::Kind::error, "event queue overflow");
    return true;
  }

  std::string reason_of(Added added, const std::error_code& error) const {
    if (added == Added::limit)
      return options.max_watches != 0 && error == std::errc::no_space_on_device
                 ? "more folders than the " + std::to_string(options.max_watches) + " watches allowed"
                 : "the inotify watch limit of the user is reached";
    return "cannot watch a folder: " + error.message();
  }

  void run(std::stop_token stop) {
    alignas(inotify_event) char buffer[64 * 1024];
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {stop_event.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        give_up("cannot wait for changes: " + errno_code().message());
        return;
      }
      if (fds[1].revents) return;
      const ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        give_up("cannot read changes: " + errno_code().message());
        return;
      }
      if (!handle(buffer, static_cast<std::size_t>(n))) return;
    }
  }
};

FileResult<std::unique_ptr<FolderWatcher>> FolderWatcher::start(const fs::path& root, OnEvent on_event,
                                                                OnGiveUp on_give_up, WatcherOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->root = root;
  impl->on_event = std::move(on_event);
  impl->on_give_up = std::move(on_give_up);
  impl->options = options;
  const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (in < 0) return std::unexpected(errno_code());
  impl->inotify.reset(in);
  const int ev = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (ev < 0) return std::unexpected(errno_code());
  impl->stop_event.reset(ev);

  auto top = open_folder(root);
  if (!top) return std::unexpected(top.error());
  std::error_code error;
  if (impl->watch(top->get(), root, error, &impl->root_wd) != Impl::Added::ok ||
      impl->watch_tree(std::move(*top), root, error) != Impl::Added::ok)
    return std::unexpected(error);
  impl->thread = std::jthread([raw = impl.get()](std::stop_token stop) { raw->run(stop); });
  return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(impl)));
}

FolderWatcher::FolderWatcher(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

FolderWatcher::~FolderWatcher() {
  const std::uint64_t one = 1;
  m_impl->thread.request_stop();
  [[maybe_unused]] const ssize_t n = ::write(m_impl->stop_event.get(), &one, sizeof one);
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

std::size_t FolderWatcher::watch_count() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->folders.size();
}

bool FolderWatcher::gave_up() const { return m_impl->gave_up; }

}  // namespace kelpo::platform
