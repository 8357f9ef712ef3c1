// The engine's loop on its own thread with the fake clock: its waits, wake-ups, failures,
// cancellation and the folder watcher that feeds it.

#include "sync/loop.hpp"

#include <gtest/gtest.h>

#include "support/eventually.hpp"
#include "support/memory_object_store.hpp"
#include "support/sync_job.hpp"
#include "sync/engine.hpp"

namespace kelpo::sync {
namespace {
namespace fs = std::filesystem;
using test::MemoryObjectStore;
using test::SyncJob;
using Op = MemoryObjectStore::Op;
using test::eventually;
using test::kPatience;

struct Harness {
  // Starts the engine on the job; the job's context goes to the engine's thread.
  void start(bool watch = false, std::size_t max_watches = 0) {
    EngineOptions options;
    options.watch = watch;
    options.watcher.max_watches = max_watches;
    shared = job.context().shared;
    options.label = "1234";
    options.log = [this](std::string_view line) {
      std::lock_guard lock(log_mutex);
      log.emplace_back(line);
    };
    engine = start_sync(std::move(job.context()), cancel.get_token(), std::move(options));
  }

  SyncStatus status() const { return clone_sync_status(*shared); }
  bool finished() const { return engine.task->ended(); }
  bool wait_finished() {
    return engine.task->wait_until(runtime::real_clock(), runtime::real_clock().now() + kPatience);
  }

  // The loop waits for a wake-up (and, when `timed`, for the end of its period too).
  bool resting(bool timed) {
    return eventually([&] {
      return shared->wake_signal.waiters() == 1 && (!timed || job.clock().waiters() == 1) && !status().scanning;
    });
  }

  // Moves the clock to the loop's next deadline and waits for the pass that follows; answers
  // how far the clock moved.
  runtime::Duration next_pass() {
    const auto passes = store->calls(Op::list);
    const auto before = job.clock().now();
    EXPECT_TRUE(job.clock().advance_to_next_deadline());
    EXPECT_TRUE(eventually([&] { return store->calls(Op::list) > passes; }));
    EXPECT_TRUE(resting(true));
    return job.clock().now() - before;
  }

  void set_drain_requested() { shared->control.lock()->drain_requested = true; }

  std::shared_ptr<MemoryObjectStore> store = std::make_shared<MemoryObjectStore>();
  SyncJob job{store, store};
  std::shared_ptr<SyncShared> shared;
  std::stop_source cancel;
  std::mutex log_mutex;
  std::vector<std::string> log;
  RunningSync engine;  // ends first: its thread uses everything above
};

class Loop : public ::testing::Test, public Harness {};

TEST(LoopFailure, FailedPassesBecomePhasesAndProblems) {
  const struct {
    const char* name;
    std::function<void(Harness&)> arrange;
    Phase phase;
    std::string problem;
    bool goes_on;
  } cases[] = {
      {"unreachable store",
       [](Harness& t) { t.store->fail(Op::list, "", SyncError(SyncErrorKind::Unavailable), 1000); }, Phase::offline,
       "Tolvu şu anda yanıt vermiyor. Daha sonra yeniden denenecek.", true},
      {"session ended", [](Harness& t) { t.store->fail(Op::list, "", SyncError(SyncErrorKind::SessionExpired)); },
       Phase::error, "Oturum sona erdi. Yeniden giriş yapın.", false},
      {"job folder unreadable",
       [](Harness& t) {
         fs::remove_all(t.job.job_folder());
         test::write_text(t.job.job_folder(), "a file where the folder was");
       },
       Phase::attention, "Dosya yerelde okunamadı veya yazılamadı.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    c.arrange(t);
    t.start();
    if (c.goes_on) {
      ASSERT_TRUE(t.resting(true));
      // The idle period: nothing waits, so the next pass comes 15 s later.
      EXPECT_EQ(t.next_pass(), std::chrono::seconds(15));
    } else {
      ASSERT_TRUE(t.wait_finished());
    }
    const SyncStatus s = t.status();
    EXPECT_EQ(s.phase, c.phase);
    EXPECT_EQ(s.problem, c.problem);
    EXPECT_FALSE(s.scanning);
    EXPECT_EQ(s.completed_scan, 0u);
    EXPECT_EQ(t.finished(), !c.goes_on);
  }
}

TEST_F(Loop, WaitsOneSecondWhileFilesSettleThenUploads) {
  job.write("a.txt", "content");
  start();
  ASSERT_TRUE(resting(true));
  EXPECT_EQ(status().pending, std::vector<std::string>{"a.txt"});
  for (int second = 1; second <= 3; ++second) EXPECT_EQ(next_pass(), std::chrono::seconds(1));
  EXPECT_EQ(store->content(std::string(SyncJob::kPrefix) + "a.txt"), "content");
  EXPECT_EQ(status().phase, Phase::idle);
  EXPECT_TRUE(is_sync_quiet(status()));
}

TEST_F(Loop, WakeUpsDuringAPassLeadToExactlyOneMorePass) {
  store->put(std::string(SyncJob::kPrefix) + "remote.txt", "remote");
  store->on_download([this](const std::string&) {
    for (int i = 0; i < 3; ++i) request_scan(*shared);
  });
  start();
  // A wait that finds the wake-up already there can look like rest for a moment; the loop has
  // rested only once every requested scan is done.
  ASSERT_TRUE(eventually([&] { return status().completed_scan == 4u; }));
  ASSERT_TRUE(resting(true));
  EXPECT_EQ(store->calls(Op::list), 2u);
  EXPECT_EQ(status().requested_scan, 4u);
  EXPECT_EQ(status().completed_scan, 4u);
  EXPECT_TRUE(is_sync_quiet(status()));
}

TEST_F(Loop, CancellationEndsTheLoopAsStoppedUnlessDrained) {
  start();
  ASSERT_TRUE(resting(true));
  cancel.request_stop();
  ASSERT_TRUE(wait_finished());
  EXPECT_EQ(status().phase, Phase::stopped);

  Harness drained;
  drained.start();
  // At rest first: a request made while the first pass starts can be taken in by that pass and
  // still wake the loop once more, which looks like rest for a moment.
  ASSERT_TRUE(drained.resting(true));
  drained.set_drain_requested();
  request_scan(*drained.shared);
  ASSERT_TRUE(eventually([&] { return drained.status().drained; }));
  ASSERT_TRUE(drained.resting(true));
  drained.cancel.request_stop();
  ASSERT_TRUE(drained.wait_finished());
  EXPECT_EQ(drained.status().phase, Phase::idle);

  // An aborted loop (its stop ran out of time) leaves the phase as it was.
  Harness aborted;
  aborted.start();
  ASSERT_TRUE(aborted.resting(true));
  aborted.engine.task->abort();
  ASSERT_TRUE(aborted.wait_finished());
  EXPECT_EQ(aborted.status().phase, Phase::idle);
}

TEST_F(Loop, ADrainedWatchedJobRestsWithoutATimerUntilItsFolderChanges) {
  start(true);
  ASSERT_TRUE(status().watching);
  ASSERT_TRUE(resting(true));  // at rest first, as above
  set_drain_requested();
  request_scan(*shared);
  ASSERT_TRUE(eventually([&] { return status().drained; }));
  ASSERT_TRUE(resting(false));
  EXPECT_EQ(job.clock().waiters(), 0u);
  const auto passes = store->calls(Op::list);
  const auto requested = status().requested_scan;

  job.write("new.txt", "saved");
  ASSERT_TRUE(eventually([&] { return store->calls(Op::list) > passes; }));
  ASSERT_TRUE(eventually([&] { return status().requested_scan > requested; }));
  // Settling needs the clock: the job is busy, with its one-second timer, until the upload.
  ASSERT_TRUE(eventually([&] {
    job.clock().advance(std::chrono::seconds(1));
    return store->content(std::string(SyncJob::kPrefix) + "new.txt").has_value();
  }));
  ASSERT_TRUE(eventually([&] { return status().drained; }));
  EXPECT_TRUE(resting(false));
}

TEST_F(Loop, WithoutAWatcherADrainedJobKeepsItsTimer) {
  start(false);
  EXPECT_FALSE(status().watching);
  ASSERT_TRUE(resting(true));  // at rest first, as above
  set_drain_requested();
  request_scan(*shared);
  ASSERT_TRUE(eventually([&] { return status().drained; }));
  ASSERT_TRUE(resting(true));
  EXPECT_EQ(next_pass(), std::chrono::seconds(15));
  EXPECT_TRUE(status().drained);
}

TEST_F(Loop, AWatcherOverItsLimitFallsBackToTimedPassesAndSaysSo) {
  fs::create_directories(job.local("a/b"));
  start(true, 2);
  EXPECT_FALSE(status().watching);
  ASSERT_TRUE(resting(true));
  std::lock_guard lock(log_mutex);
  EXPECT_EQ(log,
            std::vector<std::string>{
                "folder watcher of job 1234 not started: the inotify watch limit is reached; syncing by timed passes"});
}

TEST_F(Loop, AWatcherThatGivesUpLaterAlsoFallsBack) {
  start(true, 2);
  ASSERT_TRUE(status().watching);
  ASSERT_TRUE(resting(true));
  fs::create_directories(job.local("a/b"));
  ASSERT_TRUE(eventually([&] { return !status().watching; }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(log_mutex);
    return log == std::vector<std::string>{
                      "folder watcher of job 1234 stopped: more folders than the 2 watches "
                      "allowed; syncing by timed passes"};
  }));
}

TEST(FileEvent, ReadsDoNotWakeTheLoop) {
  SyncShared block;
  on_file_event(block, platform::WatchEvent{platform::WatchEvent::Kind::access, ""});
  EXPECT_EQ(block.status.copy().requested_scan, 0u);
  EXPECT_FALSE(block.wake_signal.try_take());
  block.status.lock()->drained = true;
  for (auto kind : {platform::WatchEvent::Kind::change, platform::WatchEvent::Kind::error})
    on_file_event(block, platform::WatchEvent{kind, ""});
  EXPECT_EQ(block.status.copy().requested_scan, 2u);
  EXPECT_FALSE(block.status.copy().drained);
  EXPECT_TRUE(block.wake_signal.try_take());
  EXPECT_FALSE(block.wake_signal.try_take());
}

}  // namespace
}  // namespace kelpo::sync
