#pragma once
// Starting a job's engine: its folder watcher, then its loop as a background task of its own.
// The job record keeps both; stopping the job cancels the loop and waits for it a limited time.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/folder_watcher.hpp"
#include "runtime/background_task.hpp"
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

struct RunningSync {
  std::unique_ptr<platform::FolderWatcher> watcher;  // none when it could not be started
  std::unique_ptr<runtime::BackgroundTask> task;
};

// The one start of a job's engine, for the program (workspace::start_job_sync), the tests and the
// benchmarks alike. Starts the watcher on the job folder (the status's `watching` says whether it
// runs; a watcher that cannot start, or gives up later, is logged and leaves the loop on its
// timer, and one that gives up asks for a pass at once), then the loop with `context`, which must
// hold the job's block and store. `cancel` ends the loop with its last step (phase "stopped"
// unless drained); the task's abort ends it without.
RunningSync start_sync(SyncContext context, std::stop_token cancel, EngineOptions options = {});

}  // namespace kelpo::sync
