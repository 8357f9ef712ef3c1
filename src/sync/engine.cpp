#include "sync/engine.hpp"

#include <fmt/format.h>

#include "sync/loop.hpp"

namespace kelpo::sync {
namespace {

std::string watch_failure(const std::error_code& error) {
  if (error == std::errc::no_space_on_device) return "the inotify watch limit is reached";
  if (error == std::errc::too_many_files_open) return "the inotify instance limit is reached";
  return error.message();
}

}  // namespace

RunningSync start_sync(SyncContext context, std::stop_token cancel, EngineOptions options) {
  RunningSync running;
  const auto log = [log = options.log](std::string_view line) {
    if (log) log(line);
  };
  if (options.watch) {
    std::weak_ptr<SyncShared> weak = context.shared;
    auto watcher = platform::FolderWatcher::start(
        context.job_folder,
        [shared = context.shared](const platform::WatchEvent& event) { on_file_event(*shared, event); },
        [weak, log, label = options.label](const std::string& reason) {
          if (auto shared = weak.lock()) {
            shared->status.lock()->watching = false;
            // Changes since its last report may have gone unseen: a pass looks at the folder now.
            request_scan(*shared);
          }
          log(fmt::format("folder watcher of job {} stopped: {}; syncing by timed passes", label, reason));
        },
        options.watcher);
    if (watcher)
      running.watcher = std::move(*watcher);
    else
      log(fmt::format("folder watcher of job {} not started: {}; syncing by timed passes", options.label,
                      watch_failure(watcher.error())));
  }
  context.shared->status.lock()->watching = running.watcher != nullptr;
  // Held by pointer: the context owns its state writer and cannot be copied as a task's body is.
  auto owned = std::make_shared<SyncContext>(std::move(context));
  running.task = std::make_unique<runtime::BackgroundTask>(
      cancel,
      [owned](std::stop_token cancelled, std::stop_token aborted) { run_sync_loop(*owned, cancelled, aborted); });
  return running;
}

}  // namespace kelpo::sync
