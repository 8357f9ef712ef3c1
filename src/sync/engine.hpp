#pragma once
// A job's running engine: its folder watcher and its loop on a thread of its own. The job
// record owns it; stopping the job cancels the loop and waits for it a limited time.

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "platform/folder_watcher.hpp"
#include "sync/context.hpp"

namespace kelpo::sync {

struct EngineOptions {
  // Watch the job folder for changes; without a watcher the loop relies on its timer.
  bool watch = true;
  platform::WatcherOptions watcher;
  // Names the job in log lines.
  std::string label;
  // Receives the engine's lines for the diagnostics log.
  std::function<void(std::string_view)> log;
};

class SyncEngine {
 public:
  // Starts the watcher on the job folder (the status's `watching` says whether it runs), then
  // the loop with `context`, which must hold the job's block, its store and `cancel`'s token.
  static std::unique_ptr<SyncEngine> start(SyncContext context, std::stop_source cancel, EngineOptions options = {});

  // Cancels the loop and waits for it, unless it was abandoned.
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // The loop has ended (cancelled, or stopped by a fatal failure).
  bool finished() const;
  // Waits in real time up to `limit` for the loop to end; true when it has.
  bool wait_finished(std::chrono::milliseconds limit) const;
  void cancel();
  // Leaves a loop that did not end in time to end on its own; it touches nothing but its own
  // records and the job's shared block from then on.
  void abandon();

  const std::shared_ptr<SyncShared>& shared() const { return m_shared; }

  struct Finish;

 private:
  SyncEngine() = default;
  std::shared_ptr<SyncShared> m_shared;
  std::stop_source m_cancel;
  std::shared_ptr<Finish> m_finish;
  std::unique_ptr<platform::FolderWatcher> m_watcher;
  std::thread m_thread;
};

}  // namespace kelpo::sync
