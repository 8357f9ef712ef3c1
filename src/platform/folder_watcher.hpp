#pragma once
// Change notifications for a whole folder tree: one inotify instance with a watch on every
// folder below the root, kept up to date as folders come and go. Reads and opens are never
// asked for; an overflow of the kernel's queue is reported as an error, which callers take as
// "anything may have changed".

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/files.hpp"

namespace kelpo::platform {

struct WatchEvent {
  // access: a file was read or opened without a change (never asked for here, but a callback
  // must be able to tell it apart); change: anything else; error: the watcher lost track
  // (queue overflow, a read failure, the root gone), so everything may have changed.
  enum class Kind { access, change, error };
  Kind kind = Kind::change;
  std::string detail;  // for errors, for the log
};

struct WatcherOptions {
  // The most watches this watcher may hold; 0 leaves only the kernel's per-user limit.
  std::size_t max_watches = 0;
};

class FolderWatcher {
 public:
  using OnEvent = std::function<void(const WatchEvent&)>;
  // Called once, from the watcher's thread, when it has to stop watching because a watch could
  // not be added (the user's inotify limit or `max_watches` reached, or a failure). All its
  // watches are given back first, so other programs keep their share of the limit.
  using OnGiveUp = std::function<void(const std::string& reason)>;

  // Watches `root` and every folder below it (symbolic links are neither followed nor watched)
  // and calls `on_event` from its own thread. Fails when inotify cannot be set up or the tree
  // needs more watches than it may hold; nothing is left behind then.
  static FileResult<std::unique_ptr<FolderWatcher>> start(const std::filesystem::path& root, OnEvent on_event,
                                                          OnGiveUp on_give_up = {}, WatcherOptions options = {});

  ~FolderWatcher();  // stops the thread and gives every watch back
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Folders watched right now (0 after giving up).
  std::size_t watch_count() const;
  bool gave_up() const;

  struct Impl;

 private:
  explicit FolderWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace kelpo::platform
