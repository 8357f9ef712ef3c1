#include "sync/engine.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "sync/loop.hpp"

namespace kelpo::sync {

struct SyncEngine::Finish {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  bool done = false;
};

namespace {

std::string watch_failure(const std::error_code& error) {
  if (error == std::errc::no_space_on_device) return "the inotify watch limit is reached";
  if (error == std::errc::too_many_files_open) return "the inotify instance limit is reached";
  return error.message();
}

}  // namespace

std::unique_ptr<SyncEngine> SyncEngine::start(SyncContext context, std::stop_source cancel, EngineOptions options) {
  std::unique_ptr<SyncEngine> engine(new SyncEngine());
  engine->m_shared = context.shared;
  engine->m_cancel = cancel;
  engine->m_finish = std::make_shared<Finish>();
  context.stop = cancel.get_token();

  const auto log = [log = options.log](std::string_view line) {
    if (log) log(line);
  };
  bool watching = false;
  if (options.watch) {
    std::weak_ptr<SyncShared> weak = context.shared;
    auto watcher = platform::FolderWatcher::start(
        context.job_folder,
        [shared = context.shared](const platform::WatchEvent& event) { on_file_event(*shared, event); },
        [weak, log, label = options.label](const std::string& reason) {
          if (auto shared = weak.lock()) shared->status.lock()->watching = false;
          log(fmt::format("folder watcher of job {} stopped: {}; syncing by timed passes", label, reason));
        },
        options.watcher);
    if (watcher) {
      engine->m_watcher = std::move(*watcher);
      watching = true;
    } else {
      log(fmt::format("folder watcher of job {} not started: {}; syncing by timed passes", options.label,
                      watch_failure(watcher.error())));
    }
  }
  context.shared->status.lock()->watching = watching;
  engine->m_thread = std::thread([context = std::move(context), finish = engine->m_finish]() mutable {
    const std::stop_token token = context.stop;
    run_sync_loop(context, token);
    std::lock_guard lock(finish->mutex);
    finish->done = true;
    finish->cv.notify_all();
  });
  return engine;
}

SyncEngine::~SyncEngine() {
  m_cancel.request_stop();
  m_watcher.reset();
  if (m_thread.joinable()) m_thread.join();
}

bool SyncEngine::finished() const {
  std::lock_guard lock(m_finish->mutex);
  return m_finish->done;
}

bool SyncEngine::wait_finished(std::chrono::milliseconds limit) const {
  std::unique_lock lock(m_finish->mutex);
  return m_finish->cv.wait_for(lock, limit, [this] { return m_finish->done; });
}

void SyncEngine::cancel() { m_cancel.request_stop(); }

void SyncEngine::abandon() {
  m_cancel.request_stop();
  m_watcher.reset();
  if (m_thread.joinable()) m_thread.detach();
}

}  // namespace kelpo::sync
