// Quitting: the tray's quit check and `quit_app` with and without waiting, on the fake clock.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/desktop/quit.hpp"
#include "core/desktop/shell_actions.hpp"
#include "places/drives.hpp"
#include "support/desktop.hpp"
#include "support/headless_app.hpp"
#include "sync/status.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using test::HeadlessApp;

// A job whose sync is played by the test through its shared block.
std::shared_ptr<sync::SyncShared> add_job(HeadlessApp& app, bool active, sync::SyncStatus status,
                                          workspace::StorageMode mode = workspace::StorageMode::tolvu) {
  // One lock holds both the filled status and, later, the test's own edits, so a job starts with
  // exactly the state passed in. The mode matters to the count: an idle job in network mode leaves
  // nothing to wait for, while an idle one in tolvu mode still has its fresh scan outstanding.
  auto job = std::make_unique<workspace::JobRuntime>();
  job->job_id = active ? "active" : "background";
  job->mode = mode;
  job->shared = sync::make_sync_shared();
  *job->shared->status.lock() = std::move(status);
  // Taken before the job is moved into the workspace, where `job` becomes empty. The test keeps
  // this pointer to play the engine against the same block the quit reads.
  auto shared = job->shared;
  if (active)
    *app.workspace().active.lock() = std::move(job);
  else
    app.workspace().background.lock()->push_back(std::move(job));
  return shared;
}

sync::SyncStatus idle() {
  sync::SyncStatus s;
  s.phase = sync::Phase::idle;
  return s;
}

// The engine finishing every scan asked of it.
void complete_scans(sync::SyncShared& shared) {
  // Both numbers are touched under one lock, so no request can slip in between reading one and
  // writing the other.
  auto s = shared.status.lock();
  s->completed_scan = s->requested_scan;
}

// `launch::async` forces a real thread; a deferred call would not start before `get()`, and no
// sleeper would ever appear on the clock. The app is held by reference and must outlive the
// future, whose destructor waits for the call to end.
std::future<Answer> call_async(HeadlessApp& app, std::string command, Json args) {
  return std::async(std::launch::async,
                    [&app, command = std::move(command), args = std::move(args)] { return app.call(command, args); });
}

// Waits until a waiting quit sleeps between two checks.
void asleep(HeadlessApp& app) { ASSERT_TRUE(app.clock().wait_for_sleepers(1)); }

TEST(TrayQuit, EndsAtOnceWhenNothingIsLeftElseAsksThePage) {
  {
    HeadlessApp app;
    // Network mode is what makes this end at once: the same idle job in tolvu mode counts 1 in the
    // block below.
    add_job(app, true, idle(), workspace::StorageMode::network);
    tray_quit(app.app());
    EXPECT_EQ(app.host().exit_code(), 0);
  }
  {
    // A fresh scan that is still outstanding counts 1; waiting and failing files count once each.
    HeadlessApp app;
    add_job(app, true, idle());
    auto s = idle();
    s.pending = {"a.txt", "b.txt"};
    s.uploading = "b.txt";
    s.errors = {{"c.txt", "x"}, {"a.txt", "y"}};
    // The active job names no file and counts 1 for its scan. This one names a.txt, b.txt and
    // c.txt across three lists, b.txt and a.txt twice, and counts 3. The sum is 4, so a job that
    // names files adds nothing more for its scan.
    add_job(app, false, s);
    tray_quit(app.app());
    EXPECT_FALSE(app.host().exit_code());
    EXPECT_TRUE(app.host().window("main")->visible);
    ASSERT_EQ(app.host().emitted().size(), 1u);
    EXPECT_EQ(app.host().emitted()[0], (test::RecordingHost::Emitted{std::nullopt, "tray-quit", Json(4)}));
  }
}

TEST(QuitApp, WithoutWaitingEndsAtOnce) {
  HeadlessApp app;
  add_job(app, true, [] {
    auto s = idle();
    s.pending = {"a.txt"};
    return s;
  }());
  // The answer is 0 although a.txt is still pending: without waiting, the count of unfinished work
  // is not reported.
  EXPECT_EQ(app.call("quit_app", Json{{"wait", false}}), Answer(Json(0)));
  EXPECT_EQ(app.host().exit_code(), 0);
  EXPECT_EQ(app.application().flags().quit_cancel_count.load(), 1u);
}

TEST(QuitApp, WaitingEndsOnceEveryJobIsQuietAndLiftsPauses) {
  HeadlessApp app;
  auto paused = idle();
  paused.phase = sync::Phase::paused;
  // A pause lives in two places, the status phase and the control flag. The active job has both
  // set and the background job just the flag, so the quit has to look at the flag as well as the
  // phase.
  auto active = add_job(app, true, paused);
  active->control.lock()->paused = true;
  auto background = add_job(app, false, idle());
  background->control.lock()->paused = true;

  auto answer = call_async(app, "quit_app", Json{{"wait", true}});
  // The fresh scans are outstanding: no end yet.
  asleep(app);
  // Read once the quit is asleep on the fake clock, so its first check is over and it cannot
  // change these values until the clock moves.
  EXPECT_FALSE(active->control.lock()->paused);
  EXPECT_FALSE(background->control.lock()->paused);
  EXPECT_EQ(active->status.lock()->phase, sync::Phase::syncing);
  EXPECT_FALSE(app.host().exit_code());
  // The engine's part must be played before the clock advances, since one `kQuitPoll` wakes the
  // quit for exactly the check that should find every job quiet.
  active->status.lock()->phase = sync::Phase::idle;
  complete_scans(*active);
  complete_scans(*background);
  app.clock().advance(kQuitPoll);
  EXPECT_EQ(answer.get(), Answer(Json(0)));
  EXPECT_EQ(app.host().exit_code(), 0);
}

TEST(QuitApp, WaitingAnswersTheErrorsOnceNoJobIsInAPass) {
  HeadlessApp app;
  auto s = idle();
  s.errors = {{"a.txt", "x"}, {"b.txt", "y"}};
  s.problem = "Tolvu'ya ulaşılamadı.";
  // A job in a pass may still clear its errors, so while this is set the quit goes on waiting
  // instead of answering them.
  s.scanning = true;
  auto job = add_job(app, true, s);
  auto answer = call_async(app, "quit_app", Json{{"wait", true}});
  for (int check = 0; check < 3; ++check) {
    asleep(app);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Skipped on the last round, so the quit is still asleep when `scanning` is cleared below and
    // the next check surely sees the change.
    if (check < 2) app.clock().advance(kQuitPoll);
  }
  job->status.lock()->scanning = false;
  app.clock().advance(kQuitPoll);
  // The two failing files and the problem text make 3. A quit that answers a count leaves the
  // program running.
  EXPECT_EQ(answer.get(), Answer(Json(3)));
  EXPECT_FALSE(app.host().exit_code());
}

TEST(QuitApp, WaitingAnswersThePendingCountAtTheDeadline) {
  HeadlessApp app;
  auto s = idle();
  s.pending = {"a.txt", "b.txt"};
  s.uploading = "b.txt";
  add_job(app, true, s);
  add_job(app, false, idle());  // its fresh scan never completes: counts 1
  auto answer = call_async(app, "quit_app", Json{{"wait", true}});
  // The fake clock moves by `advance` alone, so this is the quit's start time whether or not its
  // thread has begun.
  const auto start = app.clock().now();
  while (answer.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    ASSERT_LE(app.clock().now() - start, kQuitWait);
    // The bound of 50 real milliseconds covers a quit that finished since the loop condition was
    // read: no sleeper comes, the clock stays put and the loop looks at the answer again.
    if (app.clock().wait_for_sleepers(1, std::chrono::milliseconds(50))) app.clock().advance(kQuitPoll);
  }
  // The clock moves in steps of `kQuitPoll`, so equality also needs `kQuitWait` to be a whole
  // number of them.
  EXPECT_EQ(app.clock().now() - start, kQuitWait);
  // a.txt and b.txt count 2, b.txt once although it is both pending and uploading, and the
  // background scan adds 1.
  EXPECT_EQ(answer.get(), Answer(Json(3)));
  EXPECT_FALSE(app.host().exit_code());
}

TEST(QuitApp, ACancelOrAnotherQuitOvertakesAWaitingOne) {
  for (const bool other_quit : {false, true}) {
    HeadlessApp app;
    auto s = idle();
    s.pending = {"a.txt"};
    add_job(app, true, s);
    auto answer = call_async(app, "quit_app", Json{{"wait", true}});
    // The quit must be waiting before the second command comes; one that began afterwards would
    // have nothing to be overtaken by.
    asleep(app);
    if (other_quit) {
      EXPECT_EQ(app.call("quit_app", Json{{"wait", false}}), Answer(Json(0)));
      EXPECT_EQ(app.host().exit_code(), 0);
    } else {
      EXPECT_EQ(app.call("cancel_quit"), Answer(Json(nullptr)));
    }
    app.clock().advance(kQuitPoll);
    // An overtaken quit answers 0, not the 1 file still pending, and leaves the exit to whoever
    // overtook it: the exit code is set in the other-quit round and stays empty after a cancel.
    EXPECT_EQ(answer.get(), Answer(Json(0))) << other_quit;
    EXPECT_EQ(app.host().exit_code().has_value(), other_quit);
  }
}

TEST(QuitApp, WaitsForTheOperationLock) {
  HeadlessApp app;
  std::unique_lock operation(app.workspace().operation_lock);
  // Run directly, so the cancel below surely comes after the quit began.
  std::promise<void> began;
  auto answer = std::async(std::launch::async, [&] {
    began.set_value();
    return quit_app(app.app(), true);
  });
  began.get_future().wait();
  // Real time, not the fake clock: the quit is blocked on the mutex, so it still has no answer
  // after 100 ms. The lock must be released before `get()`, which would otherwise never return.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  EXPECT_FALSE(app.host().exit_code());
  operation.unlock();
  // With no job at all the first check ends the program.
  EXPECT_EQ(answer.get(), 0u);
  EXPECT_EQ(app.host().exit_code(), 0);
}

TEST(ExitHandler, GivesTheLetterBackStopsTheJobsItCanAndRemovesTheSubmenu) {
  for (const bool active_lock_held : {false, true}) {
    HeadlessApp app;
    auto& ws = app.workspace();
    const auto folder = app.data_dir() / "cache" / "t1" / "SP-1";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(app.drives().subst('Y', folder));
    ws.exchange_drive_mapping(workspace::DriveLocal{'Y'});
    write_explorer_menu(app.desktop().folders, std::filesystem::path("/opt/kelpo/kelpodesktop"));
    ASSERT_TRUE(test::folder_menu_present(*app.desktop().folders));
    add_job(app, true, idle());
    add_job(app, false, idle());
    add_job(app, false, idle());
    // A stop token shares the job's stop state, so it can be read after the exit without taking
    // the workspace locks again.
    const std::stop_token active_token = (*ws.active.lock())->cancel.get_token();
    std::vector<std::stop_token> background_tokens;
    for (const auto& job : *ws.background.lock()) background_tokens.push_back(job->cancel.get_token());

    if (active_lock_held) {
      // Another task in the middle of a change of the active job: its lock is skipped, not waited for.
      std::promise<void> taken, done;
      // Held from a second thread because `stop()` runs on this one. `taken` makes sure the lock
      // is held before the stop starts, and `done` is set after it returns, so a stop that waited
      // for the lock would hang here.
      std::thread holder([&] {
        auto held = ws.active.lock();
        taken.set_value();
        done.get_future().wait();
      });
      taken.get_future().wait();
      app.application().stop();
      done.set_value();
      holder.join();
    } else {
      app.application().stop();
    }
    // The skipped lock costs the active job its stop request and nothing else: the background
    // jobs, the drive letter and the submenu are dealt with in both rounds.
    EXPECT_EQ(active_token.stop_requested(), !active_lock_held);
    for (const auto& token : background_tokens) EXPECT_TRUE(token.stop_requested());
    EXPECT_TRUE(std::holds_alternative<workspace::DriveNone>(ws.drive_mapping()));
    EXPECT_EQ(app.drives().subst_target('Y'), std::nullopt);
    EXPECT_TRUE(test::folder_menu_absent(*app.desktop().folders));
    // The jobs stay in the workspace; the process ends with them.
    EXPECT_TRUE(*ws.active.lock());
    EXPECT_EQ(ws.background.lock()->size(), 2u);
  }
}

}  // namespace
}  // namespace kelpo::core
