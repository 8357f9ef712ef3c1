// The start-up check task on the fake clock: when it checks, how its pauses grow and shrink, what
// each answer does to the offline flag and the job, and the drop after a definite answer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "core/panel/startup_check.hpp"
#include "support/headless_app.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

using namespace std::chrono_literals;
using json::Json;
using Kind = OrderCheck::Kind;
using test::HeadlessApp;

constexpr std::string_view kJobId = "3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f";

// The order service, played by the test: hands out the queued answers one per check and
// records when each check came.
class ScriptedService {
 public:
  explicit ScriptedService(runtime::Clock& clock) : m_clock(clock) {}

  // The returned function holds a pointer to this service, so the service must outlive the task
  // that calls it. The tests declare the task after the service, and it is therefore destroyed
  // first.
  OrderChecker checker() {
    return [this](account::Auth&, const workspace::JobSnapshot& job) {
      std::lock_guard g(m_mutex);
      m_checked.push_back({m_clock.now(), job.job_id});
      OrderCheck answer;
      if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
      }
      // Wakes the waiter while the answer has yet to be applied: a test that reads its effect must
      // also wait for the task to sleep again, as the tests below do.
      m_changed.notify_all();
      return answer;
    };
  }
  void queue(OrderCheck answer) {
    std::lock_guard g(m_mutex);
    m_answers.push_back(std::move(answer));
  }
  std::size_t checks() const {
    std::lock_guard g(m_mutex);
    return m_checked.size();
  }
  bool wait_for_checks(std::size_t n) {
    std::unique_lock g(m_mutex);
    // Ten seconds of real time, not of the fake clock, so that a missing check fails the test
    // instead of hanging it. The predicate also covers a check that came before the wait began.
    return m_changed.wait_for(g, 10s, [&] { return m_checked.size() >= n; });
  }

 private:
  struct Checked {
    runtime::TimePoint at;
    std::string job_id;
  };
  runtime::Clock& m_clock;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<OrderCheck> m_answers;
  std::vector<Checked> m_checked;
};

// After this both conditions for a check hold: set-up is complete and a job is active. A failed
// ASSERT leaves this helper alone, not the test.
void complete_setup_with_job(HeadlessApp& app) {
  app.sign_in();
  app.select_company("t1", "Firma");
  ASSERT_TRUE(app.choose_local_storage().has_value());
  auto job = std::make_unique<workspace::JobRuntime>();
  job->tenant_id = "t1";
  job->job_id = std::string(kJobId);
  job->order_info.order_number = "S-1042";
  *app.workspace().active.lock() = std::move(job);
}

// Lets `wait` pass on the fake clock and expects the next check exactly then: none a second
// earlier, one at that moment.
void expect_check_after(HeadlessApp& app, ScriptedService& service, std::chrono::seconds wait) {
  const std::size_t before = service.checks();
  // The task must be asleep before time moves, or its pause would start at the later time and end
  // late. For a wait of 15 s the clock then goes 14 s with no check allowed, and 1 s more, after
  // which the check has to come.
  ASSERT_TRUE(app.clock().wait_for_sleepers(1));
  app.clock().advance(wait - 1s);
  ASSERT_TRUE(app.clock().wait_for_sleepers(1));
  ASSERT_EQ(service.checks(), before) << "checked before " << wait.count() << " s";
  app.clock().advance(1s);
  ASSERT_TRUE(service.wait_for_checks(before + 1)) << "no check after " << wait.count() << " s";
}

// A row's wait follows from the answer in the row above. Temporary failures in a row give pauses
// of 15, 30, 60, 120 and 240 s, then 300 s, where doubling would give 480 and the cap holds. A
// no_verdict or fresh answer brings back 120 s and clears the offline flag, and the next failure
// begins at 15 s again.
TEST(StartupCheck, PausesGrowAfterTemporaryFailuresAndResetAfterAnyOtherAnswer) {
  HeadlessApp app;
  complete_setup_with_job(app);
  ScriptedService service(app.clock());
  const struct {
    std::chrono::seconds wait;  // before this check
    Kind answer;
    bool offline_after;
  } rows[] = {
      {120s, Kind::temporary, true}, {15s, Kind::temporary, true},    {30s, Kind::temporary, true},
      {60s, Kind::temporary, true},  {120s, Kind::temporary, true},   {240s, Kind::temporary, true},
      {300s, Kind::temporary, true}, {300s, Kind::no_verdict, false}, {120s, Kind::temporary, true},
      {15s, Kind::temporary, true},  {30s, Kind::fresh, false},       {120s, Kind::no_verdict, false},
      {120s, Kind::temporary, true}, {15s, Kind::fresh, false},
  };
  // All answers are queued before the task starts, so no check can find the queue empty.
  for (const auto& row : rows) service.queue({row.answer, {}, {}});
  auto task = start_startup_check_task(app.app(), service.checker());
  for (const auto& row : rows) {
    expect_check_after(app, service, row.wait);
    ASSERT_TRUE(app.clock().wait_for_sleepers(1));
    EXPECT_EQ(app.workspace().offline.load(), row.offline_after) << row.wait.count();
  }
  // The job stayed active through all of it.
  EXPECT_TRUE(workspace::active_job_snapshot(app.workspace()));
}

TEST(StartupCheck, ChecksOnlyWithCompleteSetUpAndAnActiveJob) {
  HeadlessApp app;
  ScriptedService service(app.clock());
  // Set beforehand, because a cycle that wrongly cleared the flag would otherwise go unnoticed.
  app.workspace().offline = true;
  auto task = start_startup_check_task(app.app(), service.checker());
  // Signed out; then signed in with a company but storage not chosen; then with a dropped job's
  // notice only: no check, the offline flag kept, the next cycle two minutes later.
  const std::function<void()> steps[] = {
      [] {},
      [&] {
        app.sign_in();
        app.select_company("t1", "Firma");
      },
      [&] {
        // The notice makes set-up complete without a job, so this step shows that the active job
        // is a condition of its own.
        ASSERT_TRUE(app.choose_local_storage().has_value());
        app.workspace().set_dropped_notice("Bu sipariş iptal edilmiş.");
      },
  };
  for (const auto& step : steps) {
    step();
    ASSERT_TRUE(app.clock().wait_for_sleepers(1));
    app.clock().advance(kOrderCheckPeriod);
    ASSERT_TRUE(app.clock().wait_for_sleepers(1));
    EXPECT_EQ(service.checks(), 0u);
    EXPECT_TRUE(app.workspace().offline.load());
  }
  complete_setup_with_job(app);
  service.queue({Kind::no_verdict, {}, {}});
  expect_check_after(app, service, kOrderCheckPeriod);
}

TEST(StartupCheck, FreshOrderDataReplacesTheActiveJobsOnlyForThatJob) {
  HeadlessApp app;
  complete_setup_with_job(app);
  account::OrderInfo fresh;
  fresh.order_number = "S-1042";
  fresh.status = "Onaylandı";
  EXPECT_FALSE(run_order_check_cycle(app.app(), [&](account::Auth&, const workspace::JobSnapshot&) {
    return OrderCheck{Kind::fresh, fresh, {}};
  }));
  EXPECT_EQ(workspace::active_job_snapshot(app.workspace())->order_info, fresh);

  // Another job became active while the service answered: it keeps its own data.
  account::OrderInfo stale = fresh;
  // Differs from fresh, so that an update applied to the wrong job would show. The checker changes
  // the active job's id before it answers, which makes this answer belong to a job that is no
  // longer active.
  stale.status = "Eski";
  (void)run_order_check_cycle(app.app(), [&](account::Auth&, const workspace::JobSnapshot&) {
    (*app.workspace().active.lock())->job_id = "0e6b7a52-5d1c-4c3e-9a5f-6b7c8d9e0f1a";
    return OrderCheck{Kind::fresh, stale, {}};
  });
  EXPECT_EQ(workspace::active_job_snapshot(app.workspace())->order_info, fresh);
}

TEST(StartupCheck, HoldsTheOperationLockWhileTheServiceAnswers) {
  HeadlessApp app;
  complete_setup_with_job(app);
  // Starts as true so that the test also fails if the checker is never called.
  bool lock_was_free = true;
  (void)run_order_check_cycle(app.app(), [&](account::Auth&, const workspace::JobSnapshot&) {
    // Asked from another thread, as a command would.
    lock_was_free = std::async(std::launch::async, [&] {
                      const bool free = app.workspace().operation_lock.try_lock();
                      if (free) app.workspace().operation_lock.unlock();
                      return free;
                    }).get();
    return OrderCheck{Kind::no_verdict, {}, {}};
  });
  EXPECT_FALSE(lock_was_free);
  EXPECT_TRUE(app.workspace().operation_lock.try_lock());
  app.workspace().operation_lock.unlock();
}

TEST(StartupCheck, ADefiniteAnswerDropsTheJobAndOpensThePanelAtItsJobList) {
  HeadlessApp app;
  complete_setup_with_job(app);
  // The record names a job and a drive so that the drop has both to erase; the company must
  // survive.
  test::write_text(app.data_dir() / "resume.json",
                   R"({"company":{"tenantId":"t1","tenantName":"Firma"},)"
                   R"("job":{"id":"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f","orderNumber":"S-1042","customerName":"A"},)"
                   R"("drive":"Y"})");
  app.workspace().offline = true;
  ScriptedService service(app.clock());
  service.queue({Kind::definite, {}, "Bu sipariş iptal edilmiş."});
  auto task = start_startup_check_task(app.app(), service.checker());
  expect_check_after(app, service, kOrderCheckPeriod);
  // The first wait lets the cycle finish with the answer, the second lets the application's own
  // tasks run out, so that the state, the log and the events are complete when they are read.
  ASSERT_TRUE(app.clock().wait_for_sleepers(1));
  app.application().tasks().wait_idle();

  EXPECT_FALSE(workspace::active_job_snapshot(app.workspace()));
  EXPECT_EQ(app.workspace().dropped_notice(), "Bu sipariş iptal edilmiş.");
  EXPECT_TRUE(app.workspace().offline.load());  // a definite answer leaves it
  EXPECT_EQ(test::read_text(app.data_dir() / "resume.json"),
            R"({"company":{"tenantId":"t1","tenantName":"Firma"},"job":null,"drive":null})");
  EXPECT_NE(
      test::read_text(app.data_dir() / "diagnostics.log").find(" active job dropped: definite answer from Paltrex\n"),
      std::string::npos);
  // Main is told first that the job is gone, then the panel opens; the order is part of what is
  // tested.
  const auto emitted = app.host().emitted();
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[0], (test::RecordingHost::Emitted{"main", "job-cleared", Json(nullptr)}));
  EXPECT_EQ(emitted[1], (test::RecordingHost::Emitted{"panel", "panel-open", Json("jobs")}));
  EXPECT_TRUE(app.host().window("panel")->visible);

  // With only the notice left there is nothing to check.
  app.clock().advance(kOrderCheckPeriod);
  ASSERT_TRUE(app.clock().wait_for_sleepers(1));
  EXPECT_EQ(service.checks(), 1u);
}

// Here the cycle runs directly, without task or clock. The company is null although t1 is
// selected: the drop does not fill a missing record from the current sign-in.
TEST(StartupCheck, ADropWithoutAResumeRecordWritesAnEmptyOne) {
  HeadlessApp app;
  complete_setup_with_job(app);
  (void)run_order_check_cycle(app.app(), [](account::Auth&, const workspace::JobSnapshot&) {
    return OrderCheck{Kind::definite, {}, "Bu siparişi görme izniniz bulunmuyor."};
  });
  EXPECT_EQ(test::read_text(app.data_dir() / "resume.json"), R"({"company":null,"job":null,"drive":null})");
  EXPECT_EQ(app.workspace().dropped_notice(), "Bu siparişi görme izniniz bulunmuyor.");
}

}  // namespace
}  // namespace kelpo::core
