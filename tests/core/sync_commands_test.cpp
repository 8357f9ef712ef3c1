// The sync control and status commands through the router, on jobs with real engines whose
// loops are held inside a listing, so that nothing but the command changes their records; and
// the summaries the tray and quitting read.

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "core/settings/settings.hpp"
#include "core/settings/setup_state.hpp"
#include "support/headless_app.hpp"
#include "support/memory_object_store.hpp"
#include "support/sync_job.hpp"
#include "sync/engine.hpp"
#include "workspace/sync_control.hpp"

namespace kelpo::core {
namespace {
using json::Json;
using sync::StorageMode;
namespace text = workspace::sync_text;

// A store whose listings wait until opened: a loop that reached its listing stays there.
class GatedStore final : public sync::ObjectStore {
 public:
  ~GatedStore() override { open(); }
  // The gate opens once and stays open. The flag is set under the mutex, so a listing that has
  // just checked it cannot miss the notification.
  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  // Returns at once if a listing is already waiting, so it does not matter whether the loop or the
  // test gets there first. After 20 seconds without one it returns false, and the test fails
  // instead of hanging.
  bool wait_for_listing() {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting > 0; });
  }
  // Counts itself as waiting and notifies before it blocks, which is what releases
  // wait_for_listing. One condition variable carries both signals, hence notify_all. The wait ends
  // when the gate opens or a stop is requested.
  sync::SyncResult<sync::ObjectPage> list_page(std::string_view, std::uint32_t, const std::optional<std::string>&,
                                               std::stop_token stop) override {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_cv.notify_all();
    m_cv.wait(lock, stop, [&] { return m_open; });
    --m_waiting;
    // The wait also returns on a stop, so the flag tells the two cases apart: a closed gate means
    // the listing was cut short and fails, an open one gives an empty page.
    if (!m_open) return std::unexpected(sync::SyncError(sync::SyncErrorKind::Unavailable, "stopped"));
    return sync::ObjectPage{};
  }
  // Transfers and deletions fail at once and never block, so the listing is the one place where a
  // loop can be held in this store.
  sync::SyncResult<std::string> download_remote_object(std::string_view, const std::filesystem::path&,
                                                       const sync::ByteProgress&, std::stop_token) override {
    return std::unexpected(sync::SyncError(sync::SyncErrorKind::NotFound));
  }
  sync::SyncResult<std::string> upload_remote_object(std::string_view, const std::filesystem::path&,
                                                     const std::optional<std::string>&, const sync::ByteProgress&,
                                                     std::stop_token) override {
    return std::unexpected(sync::SyncError(sync::SyncErrorKind::Unavailable));
  }
  sync::SyncResult<void> delete_remote_object(std::string_view, std::string_view, std::stop_token) override {
    return std::unexpected(sync::SyncError(sync::SyncErrorKind::Unavailable));
  }

 private:
  std::mutex m_mutex;
  // The _any variant is needed because the wait that takes a stop token does not exist on
  // std::condition_variable.
  std::condition_variable_any m_cv;
  // Calls inside the wait right now, not calls ever made; it falls again when a listing leaves.
  // Guarded by m_mutex, as is m_open.
  int m_waiting = 0;
  bool m_open = false;
};

// What job() builds: a loop held in its listing, a loop that was started and has finished, or a
// record for which no loop was ever started.
enum class Engine { running, ended, none };

// Members are destroyed in reverse order of declaration: first the jobs, then the stores, then the
// app. TearDown has emptied the workspace before that.
class SyncCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    // The same tenant that job() uses by default, so a job belongs to the selected company unless
    // a test names another one.
    app.select_company("t1", "Firma");
    ASSERT_TRUE(app.choose_local_storage().has_value());
  }
  void TearDown() override {
    // Engines end before the folders and stores they use.
    *app.workspace().active.lock() = nullptr;
    app.workspace().background.lock()->clear();
  }

  // A job of the company `tenant` with an engine in the given state.
  std::unique_ptr<workspace::JobRuntime> job(std::string job_id, Engine engine, std::string tenant = "t1") {
    auto j = std::make_unique<workspace::JobRuntime>();
    j->tenant_id = std::move(tenant);
    j->job_id = std::move(job_id);
    j->order_number = "S-" + j->job_id;
    // Without an engine the job is a network job. A test that needs a cache job without a loop has
    // to overwrite the mode afterwards.
    j->mode = engine == Engine::none ? StorageMode::network : StorageMode::tolvu;
    if (engine == Engine::none) {
      j->shared = sync::make_sync_shared();
      j->shared->status.lock()->phase = sync::Phase::network;
      return j;
    }
    auto store = std::make_shared<GatedStore>();
    stores.push_back(store);
    jobs.push_back(std::make_unique<test::SyncJob>(store, std::make_shared<test::MemoryObjectStore>()));
    // The folder and the shared state are taken here because the context is moved into start_sync
    // below and must not be read after that.
    j->folder = jobs.back()->job_folder();
    j->shared = jobs.back()->context().shared;
    sync::EngineOptions options;
    options.watch = false;
    auto running = sync::start_sync(std::move(jobs.back()->context()), j->cancel.get_token(), options);
    j->watcher = std::move(running.watcher);
    j->sync_task = std::move(running.task);
    if (engine == Engine::ended) {
      // The loop was given this source's token, so the request reaches it there. The wait uses the
      // real clock because the loop runs in real time, and it is bounded so that a stuck loop
      // fails the test.
      j->cancel.request_stop();
      EXPECT_TRUE(
          j->sync_task->wait_until(runtime::real_clock(), runtime::real_clock().now() + std::chrono::seconds(20)));
    } else {
      // Returning before the loop is held would let it go on changing the status while the test
      // sets and reads the same fields.
      EXPECT_TRUE(store->wait_for_listing());
    }
    return j;
  }
  // Replaces the active job; the previous runtime is destroyed here, so a test can call this
  // several times to go through engine states.
  void activate(std::unique_ptr<workspace::JobRuntime> j) { *app.workspace().active.lock() = std::move(j); }
  void to_background(std::unique_ptr<workspace::JobRuntime> j) {
    app.workspace().background.lock()->push_back(std::move(j));
  }
  // Needs an active job, as the pointer is not checked. The lock on the slot is gone on return, so
  // the reference must not be kept across a later activate().
  sync::SyncShared& active_shared() { return *(*app.workspace().active.lock())->shared; }

  // A success becomes a text of its own, so a command that unexpectedly succeeds shows up as a
  // readable mismatch and error() is not read on a value.
  static std::string failure(const Answer& answer) { return answer ? "(success)" : answer.error(); }

  test::HeadlessApp app;
  std::vector<std::shared_ptr<GatedStore>> stores;
  std::vector<std::unique_ptr<test::SyncJob>> jobs;
};

TEST_F(SyncCommands, SyncStatusViewMembersInOrder) {
  EXPECT_EQ(json::dump_compact(*app.call("sync_status")), "null");
  // A mapped drive alone does not make a status: without an active job the answer stays null.
  app.workspace().exchange_drive_mapping(workspace::DriveLocal{'Y'});
  EXPECT_EQ(json::dump_compact(*app.call("sync_status")), "null");

  auto j = job("job-1", Engine::none);
  // The last byte, 0xff, is not valid UTF-8. The expected text below has the replacement character
  // in its place, so such a folder name does not make the answer fail.
  j->folder = std::string("/cache/t1/Müşteriler/ACME/2024/S-1\xff");
  j->notice = "Not";
  {
    // The guard ends with this block, before the command runs and needs the same status itself.
    auto s = j->shared->status.lock();
    s->requested_scan = 2;
    s->pending = {"a.txt"};
    s->conflicts = {{"b.txt", "b (çakışma – ayse – 2026-03-04 17-05-09-7).txt", "2026-03-04 17-05-09"}};
    s->errors = {{"c.txt", "Geçersiz dosya adı."}};
    s->last_sync = "2026-03-04T17:05:09+03:00";
  }
  j->shared->control.lock()->paused = true;
  activate(std::move(j));
  EXPECT_EQ(
      json::dump_compact(*app.call("sync_status")),
      R"({"tenantId":"t1","jobId":"job-1","folder":"/cache/t1/Müşteriler/ACME/2024/S-1�","notice":"Not",)"
      R"("mode":"network","drive":"Y","status":{"phase":"network","scanning":false,"watching":false,)"
      R"("drained":false,"requestedScan":2,"completedScan":0,"downloadTotal":0,"downloadDone":0,"currentFile":null,)"
      R"("currentBytes":0,"transferredBytes":0,"uploading":null,"pending":["a.txt"],"conflicts":[{"path":"b.txt",)"
      R"("copy":"b (çakışma – ayse – 2026-03-04 17-05-09-7).txt","at":"2026-03-04 17-05-09"}],"errors":[{"path":)"
      R"("c.txt","message":"Geçersiz dosya adı."}],"localDeleted":[],"remoteDeleted":[],"localCount":0,)"
      R"("remoteCount":0,"matched":0,"lastSync":"2026-03-04T17:05:09+03:00","problem":null},"paused":true})");
  app.workspace().exchange_drive_mapping(workspace::DriveNone{});
  EXPECT_EQ((*app.call("sync_status"))["drive"], nullptr);
}

TEST_F(SyncCommands, BackgroundStatusListsTheSelectedCompanysJobsInOrder) {
  to_background(job("b-1", Engine::none));
  // A job of another company between the two expected ones: it must be left out without disturbing
  // their order, so the third list entry becomes the second one of the answer.
  to_background(job("other", Engine::none, "t2"));
  to_background(job("b-2", Engine::none));
  (*app.workspace().background.lock())[2]->shared->control.lock()->paused = true;
  const auto answer = app.call("background_sync_status");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->size(), 2u);
  // Taken from the job's own record, so this test pins the fields around the status and leaves its
  // inner layout to the test above.
  const std::string status = json::dump_compact(
      sync::sync_status_json(sync::clone_sync_status(*(*app.workspace().background.lock())[0]->shared)));
  EXPECT_EQ(json::dump_compact((*answer)[0]),
            R"({"tenantId":"t1","jobId":"b-1","orderNumber":"S-b-1","paused":false,"status":)" + status + "}");
  EXPECT_EQ((*answer)[1]["jobId"], "b-2");
  EXPECT_EQ((*answer)[1]["paused"], true);

  // A company without background jobs gets an empty list, while no company at all, just below, is
  // an error.
  app.select_company("t3", "Başka");
  EXPECT_EQ(json::dump_compact(*app.call("background_sync_status")), "[]");
  app.auth().lock()->company.reset();
  EXPECT_EQ(failure(app.call("background_sync_status")), text::kCompanyFirst);
  test::HeadlessApp signed_out;
  // The company is selected here although nobody signed in, so the failure can be put down to the
  // missing sign-in alone.
  signed_out.select_company("t1", "Firma");
  EXPECT_EQ(failure(signed_out.call("background_sync_status")), account::kSignInFirst);
}

TEST_F(SyncCommands, PauseAndRelease) {
  EXPECT_EQ(failure(app.call("set_sync_paused", Json{{"paused", true}})), kJobStepsFirst);
  activate(job("job-1", Engine::running));
  // The refusal must come before any change, which is why the flag is checked right after it.
  EXPECT_EQ(failure(app.call("set_sync_paused", Json{{"paused", true}, {"jobId", "job-2"}})), text::kActiveJobChanged);
  EXPECT_FALSE(active_shared().control.lock()->paused);

  active_shared().status.lock()->phase = sync::Phase::downloading;
  ASSERT_TRUE(app.call("set_sync_paused", Json{{"paused", true}, {"jobId", "job-1"}}));
  EXPECT_TRUE(active_shared().control.lock()->paused);
  EXPECT_EQ(active_shared().status.lock()->phase, sync::Phase::paused);
  // Released from "attention" the phase stays; only a paused phase becomes "syncing".
  active_shared().status.lock()->phase = sync::Phase::attention;
  // Read beforehand because releasing must leave the scan count alone; it wakes the loop without
  // asking for a new scan.
  const auto scans = active_shared().status.lock()->requested_scan;
  // A null jobId is accepted like a missing one and means whichever job is active.
  ASSERT_TRUE(app.call("set_sync_paused", Json{{"paused", false}, {"jobId", nullptr}}));
  EXPECT_FALSE(active_shared().control.lock()->paused);
  EXPECT_EQ(active_shared().status.lock()->phase, sync::Phase::attention);
  EXPECT_EQ(active_shared().status.lock()->requested_scan, scans);
  // Taking succeeds if a wake is pending. The loop is held in its listing and has not used it up.
  EXPECT_TRUE(active_shared().wake_signal.try_take());

  // Neither state has a loop that could obey a pause, so the command refuses and must leave the
  // flag unset.
  for (const Engine engine : {Engine::none, Engine::ended}) {
    activate(job("job-1", engine));
    EXPECT_EQ(failure(app.call("set_sync_paused", Json{{"paused", true}})), text::kNothingToPause);
    EXPECT_FALSE(active_shared().control.lock()->paused);
  }
  activate(job("job-1", Engine::running));
  // A live loop is not enough: with the phase at error the pause is refused as well.
  active_shared().status.lock()->phase = sync::Phase::error;
  EXPECT_EQ(failure(app.call("set_sync_paused", Json{{"paused", true}})), text::kNothingToPause);
}

TEST_F(SyncCommands, RetryAsksTheEngineForAResetAndAScan) {
  EXPECT_EQ(failure(app.call("retry_sync_errors", Json::object())), kJobStepsFirst);
  // A stopped engine is reported before another job's id.
  activate(job("job-1", Engine::ended));
  EXPECT_EQ(failure(app.call("retry_sync_errors", Json{{"jobId", "job-2"}})), text::kSyncStopped);
  activate(job("job-1", Engine::none));
  EXPECT_EQ(failure(app.call("retry_sync_errors", Json::object())), text::kSyncStopped);

  activate(job("job-1", Engine::running));
  EXPECT_EQ(failure(app.call("retry_sync_errors", Json{{"jobId", "job-2"}})), text::kActiveJobChanged);
  const auto scans = active_shared().status.lock()->requested_scan;
  // Set by hand so that the check below can show that the retry clears it.
  active_shared().status.lock()->drained = true;
  ASSERT_TRUE(app.call("retry_sync_errors", Json{{"jobId", "job-1"}}));
  // The request is still visible because the held loop has had no chance to consume it.
  EXPECT_TRUE(active_shared().control.lock()->reset);
  EXPECT_EQ(active_shared().status.lock()->requested_scan, scans + 1);
  EXPECT_FALSE(active_shared().status.lock()->drained);
}

TEST_F(SyncCommands, DeletionsAreQueuedAsSent) {
  activate(job("job-1", Engine::none));
  EXPECT_EQ(failure(app.call("delete_tolvu_files", Json{{"jobId", "job-1"}, {"paths", {"a.txt"}}})),
            text::kChooseFilesAgain);
  activate(job("job-1", Engine::ended));
  EXPECT_EQ(failure(app.call("delete_tolvu_files", Json{{"jobId", "job-2"}, {"paths", {"a.txt"}}})),
            text::kChooseFilesAgain);
  // A stopped engine still takes the paths; the command does not look at it.
  ASSERT_TRUE(app.call("delete_tolvu_files", Json{{"jobId", "job-1"}, {"paths", {"a.txt", "../x", "a.txt"}}}));
  // An empty list is accepted too and adds nothing to the queue.
  ASSERT_TRUE(app.call("delete_tolvu_files", Json{{"jobId", "job-1"}, {"paths", Json::array()}}));
  // Duplicates, order and the "../x" path reach the queue unchanged; this command neither filters
  // nor normalises them.
  EXPECT_EQ(active_shared().control.lock()->delete_queue, (std::vector<std::string>{"a.txt", "../x", "a.txt"}));
  // One after two accepted calls, so they did not each add a scan.
  EXPECT_EQ(active_shared().status.lock()->requested_scan, 1u);
  EXPECT_TRUE(active_shared().wake_signal.try_take());
}

TEST_F(SyncCommands, BackgroundControl) {
  const auto control = [&](Json args) { return app.call("background_sync_control", args); };
  to_background(job("b-1", Engine::running));
  to_background(job("b-2", Engine::ended));
  to_background(job("b-3", Engine::running, "t2"));
  activate(job("job-1", Engine::running));
  // Refers to the shared state itself, not to a list slot, and stays valid while the job remains
  // in the background list.
  sync::SyncShared& b1 = *(*app.workspace().background.lock())[0]->shared;

  // The job exists and its loop runs, yet it belongs to a company other than the selected one, and
  // that decides the answer.
  EXPECT_EQ(failure(control({{"tenantId", "t2"}, {"jobId", "b-3"}, {"retry", true}})), text::kSignInToCompany);
  // The active job is not found here, even with the right company and id.
  EXPECT_EQ(failure(control({{"tenantId", "t1"}, {"jobId", "job-1"}, {"retry", true}})), text::kNoLongerInBackground);
  EXPECT_EQ(failure(control({{"tenantId", "t1"}, {"jobId", "b-2"}, {"retry", true}})), text::kBackgroundSyncStopped);

  // Neither a pause nor a retry: no flag changes, yet a scan is requested.
  const auto scans = b1.status.lock()->requested_scan;
  ASSERT_TRUE(control({{"tenantId", "t1"}, {"jobId", "b-1"}, {"paused", nullptr}, {"retry", false}}));
  EXPECT_FALSE(b1.control.lock()->paused);
  EXPECT_FALSE(b1.control.lock()->reset);
  EXPECT_EQ(b1.status.lock()->requested_scan, scans + 1);
  ASSERT_TRUE(control({{"tenantId", "t1"}, {"jobId", "b-1"}, {"paused", true}, {"retry", true}}));
  // A later false retry does not withdraw the earlier request.
  ASSERT_TRUE(control({{"tenantId", "t1"}, {"jobId", "b-1"}, {"retry", false}}));
  // Still paused although the last call did not mention it: a missing "paused" leaves the flag as
  // it was.
  EXPECT_TRUE(b1.control.lock()->paused);
  EXPECT_TRUE(b1.control.lock()->reset);

  b1.status.lock()->phase = sync::Phase::error;
  EXPECT_EQ(failure(control({{"tenantId", "t1"}, {"jobId", "b-1"}, {"retry", true}})), text::kBackgroundSyncStopped);
  test::HeadlessApp signed_out;
  EXPECT_EQ(
      failure(signed_out.call("background_sync_control", Json{{"tenantId", "t1"}, {"jobId", "b-1"}, {"retry", true}})),
      text::kSignInToCompany);
}

// The baseline that counts as no work: idle, no names, and as many scans completed as requested.
// Each case below changes its own copy.
sync::SyncStatus quiet_status() {
  sync::SyncStatus s;
  s.phase = sync::Phase::idle;
  s.requested_scan = s.completed_scan = 3;
  return s;
}

TEST_F(SyncCommands, PendingUploadsCountsDistinctNamesPerJob) {
  EXPECT_EQ(workspace::pending_uploads_summary(app.workspace()), 0u);
  const struct {
    const char* name;
    std::function<void(sync::SyncStatus&)> change;
    std::uint64_t adds;
  } cases[] = {
      {"quiet", [](sync::SyncStatus&) {}, 0},
      {"two waiting, one of them uploading, errors for the second and a third",
       [](sync::SyncStatus& s) {
         // The names overlap: a.txt is both waiting and uploading, b.txt both waiting and failed.
         // The distinct ones are a.txt, b.txt and c.txt, hence 3.
         s.phase = sync::Phase::attention;
         s.pending = {"a.txt", "b.txt"};
         s.uploading = "a.txt";
         s.errors = {{"b.txt", "x"}, {"c.txt", "y"}};
       },
       3},
      {"not quiet without a name (a scan was asked for)", [](sync::SyncStatus& s) { ++s.requested_scan; }, 1},
      {"conflicts and deletions are no upload work",
       [](sync::SyncStatus& s) {
         s.phase = sync::Phase::mismatch;
         s.conflicts = {{"a", "b", "c"}};
         s.local_deleted = {"d"};
         s.remote_deleted = {"e"};
         s.current_file = std::nullopt;
       },
       0},
  };
  // Jobs pile up in the background list, so the sum is cumulative: 0, 3, 4 and 4 after the four
  // cases.
  std::uint64_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto j = job(c.name, Engine::none);
    // job() made this a network job, which would count nothing whatever its status says.
    j->mode = StorageMode::tolvu;
    sync::SyncStatus s = quiet_status();
    c.change(s);
    *j->shared->status.lock() = s;
    to_background(std::move(j));
    expected += c.adds;
    EXPECT_EQ(workspace::pending_uploads_summary(app.workspace()), expected);
  }
  // The same name in two jobs counts twice; a network job as the active one counts nothing.
  auto same = job("same", Engine::none);
  // a.txt was already counted for the second case's job. Names are merged within a job but not
  // across jobs, so the total goes from 4 to 5.
  auto s = quiet_status();
  s.phase = sync::Phase::syncing;
  s.pending = {"a.txt"};
  *same->shared->status.lock() = s;
  same->mode = StorageMode::tolvu;
  to_background(std::move(same));
  activate(job("net", Engine::none));
  (*app.workspace().active.lock())->shared->status.lock()->pending = {"z"};
  EXPECT_EQ(workspace::pending_uploads_summary(app.workspace()), expected + 1);
}

TEST_F(SyncCommands, TrayStatusOfTheActiveJob) {
  app.workspace().exchange_drive_mapping(workspace::DriveShare{'K', "//server/share/job", "server"});
  // The drive is mapped, but without an active job there is no tray status at all.
  EXPECT_FALSE(workspace::tray_job_status(app.workspace()));
  activate(job("job-1", Engine::none));
  // The pause lives in the control record, not in the status, so the tray reports it while the
  // phase still reads network.
  active_shared().control.lock()->paused = true;
  const auto tray = workspace::tray_job_status(app.workspace());
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->order_number, "S-job-1");
  EXPECT_EQ(tray->status.phase, sync::Phase::network);
  // The letter comes from the workspace's drive mapping; the job itself was given none.
  EXPECT_EQ(tray->drive_letter, 'K');
  EXPECT_TRUE(tray->paused);
}

}  // namespace
}  // namespace kelpo::core
