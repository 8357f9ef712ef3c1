/*
 * Shuts down all open jobs and gives the drive letter back. Each job's sync task gets a cancel
 * token first and an abort token once five seconds have passed without it ending. The tasks here
 * are small loops that obey one token or the other and note in a Seen what had fired when they
 * ended. Time is a fake clock moved by the test, so a stop that has to wait runs on a second
 * thread while the test advances the clock.
 */
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "places/drives.hpp"
#include "platform/drives.hpp"
#include "runtime/fake_clock.hpp"
#include "support/computer.hpp"
#include "support/desktop.hpp"
#include "workspace/resume.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::workspace {
namespace {

using namespace std::chrono_literals;

// What one job's task saw.
struct Seen {
  // Atomic because the task's thread writes these while the test's thread reads them.
  std::atomic<bool> cancelled_before_abort = false;
  std::atomic<bool> aborted = false;
  std::atomic<bool> ended = false;
};

// Waits until its token fires; the abort is what ends a loop that ignores its cancellation.
void wait_for(std::stop_token token) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  // The predicate is always false and nobody notifies, so only a stop request on the token ends
  // the wait.
  cv.wait(lock, token, [] { return false; });
}

// Without a Seen the job is a network job and has no task to wait for. With one, the task keeps
// the bare pointer, so the Seen has to outlive the job.
std::unique_ptr<JobRuntime> job(std::string id, Seen* seen, bool honours_cancel) {
  auto j = std::make_unique<JobRuntime>();
  j->job_id = std::move(id);
  if (!seen) {
    j->mode = StorageMode::network;  // no sync task
    return j;
  }
  j->sync_task = std::make_unique<runtime::BackgroundTask>(
      j->cancel.get_token(), [seen, honours_cancel](std::stop_token cancel, std::stop_token abort) {
        // A loop that ignores its cancellation waits for the abort alone; firing cancel does not
        // wake it.
        wait_for(honours_cancel ? cancel : abort);
        seen->cancelled_before_abort = cancel.stop_requested();
        seen->aborted = abort.stop_requested();
        seen->ended = true;
      });
  return j;
}

class StopJobs : public ::testing::Test, protected test::Computer {
 protected:
  Workspace ws;
};

// The letter, its label and the drive problem go, while the dropped notice and the offline flag
// are kept: they are not about an open job.
TEST_F(StopJobs, WithNothingOpenOnlyTheDriveLetterIsGivenBack) {
  const auto job_folder = *data.cache() / "t" / "Müşteriler" / "A" / "2026" / "SP-1";
  std::filesystem::create_directories(job_folder);
  ASSERT_TRUE(drives->subst('Y', job_folder));
  places::set_drive_label(desktop.bookmarks, *drives, 'Y', "Kelpo – SP-1");
  ASSERT_EQ(test::bookmark_name(*desktop.bookmarks.file(), drives->letter_path('Y')), "Kelpo – SP-1");
  ws.exchange_drive_mapping(DriveLocal{'Y'});
  ws.set_drive_problem("Sürücü harfi kullanılıyor.");
  ws.set_dropped_notice("Bu sipariş iptal edilmiş.");
  ws.offline = true;
  const auto start = clock.now();
  stop_all_jobs(ws, user_platform);
  EXPECT_TRUE(std::holds_alternative<DriveNone>(ws.drive_mapping()));
  EXPECT_EQ(drives->subst_target('Y'), std::nullopt);
  EXPECT_EQ(test::bookmark_name(*desktop.bookmarks.file(), drives->letter_path('Y')), std::nullopt);
  EXPECT_EQ(ws.drive_problem(), std::nullopt);
  EXPECT_EQ(ws.dropped_notice(), "Bu sipariş iptal edilmiş.");
  EXPECT_TRUE(ws.offline);
  EXPECT_EQ(clock.now(), start);
}

// A letter may have been reassigned since the job took it, so the table's present target is
// compared with the mapping before it is released.
TEST_F(StopJobs, TheDriveLetterIsReleasedOnlyWhereItStillPointsAtTheJob) {
  const auto share = dir.path() / "share";
  std::filesystem::create_directories(share);
  const struct {
    const char* name;
    DriveMapping mapping;
    std::function<void()> arrange;
    char letter;
    bool released;
  } cases[] = {
      {"share connection", DriveShare{'X', "\\\\srv\\jobs\\SP-1", "srv"},
       [&] { ASSERT_TRUE(drives->connect('X', "\\\\SRV\\jobs\\SP-1\\", share)); }, 'X', true},
      {"letter connected elsewhere since", DriveShare{'X', "\\\\srv\\jobs\\SP-1", "srv"},
       [&] { ASSERT_TRUE(drives->connect('X', "\\\\srv\\jobs\\SP-2", share)); }, 'X', false},
      {"substitution outside the cache", DriveLocal{'W'}, [&] { ASSERT_TRUE(drives->subst('W', share)); }, 'W', false},
  };
  for (const auto& c : cases) {
    c.arrange();
    ws.exchange_drive_mapping(c.mapping);
    stop_all_jobs(ws, user_platform);
    // The mapping is forgotten in every case, even when the letter itself is left alone.
    EXPECT_TRUE(std::holds_alternative<DriveNone>(ws.drive_mapping())) << c.name;
    const bool still_used = drives->subst_target(c.letter).has_value() || drives->connection(c.letter).has_value();
    EXPECT_EQ(still_used, !c.released) << c.name;
    // Frees the letter for the next case, since the first two both use X. Both calls are made
    // because a letter may be a connection or a substitution.
    drives->disconnect(c.letter);
    drives->unsubst(c.letter);
  }
}

// Four loops ignore their cancellation. They share one waiting time, so the stop takes 5 seconds
// and not 4 times 5.
TEST_F(StopJobs, LoopsThatIgnoreTheirCancellationAreAbortedTogetherAfterFiveSeconds) {
  Seen a, b, c, active;
  ws.background.lock()->push_back(job("a", &a, false));
  ws.background.lock()->push_back(job("network", nullptr, false));
  ws.background.lock()->push_back(job("b", &b, false));
  ws.background.lock()->push_back(job("c", &c, false));
  *ws.active.lock() = job("active", &active, false);
  ws.set_dropped_notice("kept");
  const auto start = clock.now();

  // The stop blocks until the clock moves, and this thread has to move it.
  auto stopping = std::async(std::launch::async, [&] { stop_all_jobs(ws, user_platform); });
  // Every job with a task waits for it at the same time, network job or not.
  ASSERT_TRUE(clock.wait_for_waiters(4));
  // These 50 ms are real time; the fake clock has not moved, so the stop must still be waiting.
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  // One millisecond short of the limit: 4999 ms must not abort yet, and the next 1 ms makes it
  // 5000.
  clock.advance(4999ms);
  EXPECT_EQ(stopping.wait_for(50ms), std::future_status::timeout);
  clock.advance(1ms);
  stopping.get();

  EXPECT_EQ(clock.now() - start, 5s);
  for (Seen* s : {&a, &b, &c, &active}) {
    EXPECT_TRUE(s->ended);
    EXPECT_TRUE(s->aborted);
    // Shows the order for each job: the cancellation had already been requested when the abort
    // ended the loop.
    EXPECT_TRUE(s->cancelled_before_abort);
  }
  EXPECT_TRUE(ws.background.lock()->empty());
  EXPECT_FALSE(active_job_snapshot(ws).has_value());
  EXPECT_EQ(ws.dropped_notice(), "kept");
}

// The loops end on the cancel token, so the abort is never requested and the clock stays where it
// was.
TEST_F(StopJobs, LoopsThatHonourTheirCancellationEndWithoutWaiting) {
  Seen a, active;
  ws.background.lock()->push_back(job("a", &a, true));
  *ws.active.lock() = job("active", &active, true);
  const auto start = clock.now();
  stop_all_jobs(ws, user_platform);
  EXPECT_EQ(clock.now(), start);
  for (Seen* s : {&a, &active}) {
    EXPECT_TRUE(s->ended);
    EXPECT_FALSE(s->aborted);
  }
}

TEST_F(StopJobs, OneJobAndAFailingTask) {
  // A task that throws has ended like any other.
  auto failing = std::make_unique<JobRuntime>();
  failing->sync_task = std::make_unique<runtime::BackgroundTask>(
      failing->cancel.get_token(), [](std::stop_token, std::stop_token) { throw std::runtime_error("x"); });
  // Returning normally is the check here: the task's exception must not come out of stop_job.
  stop_job(std::move(failing), clock);

  Seen seen;
  auto one = job("one", &seen, false);
  auto stopping = std::async(std::launch::async, [&] { stop_job(std::move(one), clock); });
  // Advancing before the stop has begun to wait would use up the five seconds too early.
  ASSERT_TRUE(clock.wait_for_waiters(1));
  clock.advance(5s);
  stopping.get();
  EXPECT_TRUE(seen.aborted);
}

// change_resume reads the record, lets the function alter it and writes it back, so members the
// function does not touch are kept.
TEST(ResumeRecordFile, ChangingMembers) {
  test::TempDir dir;
  const auto data = platform::DataFolder::at(dir.path() / "data");
  const Company company{"t-1", "Kelpo Yapı"};
  const ResumeJob job{"0f8fad5b-d9cb-469f-a165-70867728950e", "SO-12", "Ağaç Ltd"};

  write_resume(data, {company, job, "Y"});  // creates the folder
  change_resume(data, [](Resume& r) { r.drive.reset(); });
  EXPECT_EQ(read_resume(data), (Resume{company, job, std::nullopt}));

  // A change while the file is unreadable keeps none of what it held.
  test::write_text(*data.resume(), "{");
  change_resume(data, [](Resume& r) { r.drive = "X"; });
  EXPECT_EQ(test::read_text(*data.resume()), R"({"company":null,"job":null,"drive":"X"})");

  // Without a data folder nothing is read or written.
  change_resume(platform::DataFolder::none(), [](Resume& r) { r.drive = "Z"; });
  // Reading without a data folder gives an empty record, not the drive "Z" set above.
  EXPECT_EQ(read_resume(platform::DataFolder::none()), Resume{});
}

}  // namespace
}  // namespace kelpo::workspace
