// The panel's reply: what it carries with and without an active job, what each answer of the
// order check does to it, the drop after a definite answer, and the check with the dev service.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "account/session.hpp"
#include "account/tokens.hpp"
#include "core/panel/panel_state.hpp"
#include "panel_answers.hpp"
#include "support/dev_service.hpp"
#include "support/headless_app.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using Kind = OrderCheck::Kind;
using test::HeadlessApp;

// Runs the `panel_state` command on a headless app and compares its reply with the workspace,
// files and events it leaves behind. Apart from the test of the panel context, the tests put the
// order service under their own control: a `ScriptedCheck` is built first and its checker handed
// to the app, or the fixture at the end signs in to the dev service process. Set-up is then
// completed and `activate` writes a job straight into the workspace where one is needed. The reply
// and the stored state are asserted separately, because they may differ after the same call.
constexpr std::string_view kJobId = "3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f";

// Throws on a refusal, so the test ends with the error's text instead of reading an answer that is
// not there.
Json answer_of(const Answer& a) {
  if (!a) throw std::runtime_error("failed: " + a.error());
  return *a;
}

// The order service, played by the test: one answer for every check, and how many came.
struct ScriptedCheck {
  // Read afresh at each check, so a test can replace it between two calls.
  OrderCheck answer;
  std::atomic<int> checks = 0;
  // Runs inside the check, after it is counted and before it answers. The default does nothing,
  // because calling an empty `std::function` would throw.
  std::function<void()> during = [] {};

  // The returned function keeps a pointer to this object, so the object must stay in place and
  // outlive the app. The tests declare it before the app, which makes it the later of the two to
  // be destroyed.
  OrderChecker checker() {
    return [this](account::Auth&, const workspace::JobSnapshot& job) {
      EXPECT_EQ(job.job_id, kJobId);
      ++checks;
      during();
      return answer;
    };
  }
};

// The id is `kJobId` whatever job the data is attached to; only the status varies, which is how
// the tests tell stored data from fresh data.
account::OrderInfo order_info(std::string status) {
  account::OrderInfo info;
  info.id = std::string(kJobId);
  info.order_number = "S-1042";
  info.customer_name = "Akın Yapı";
  info.status = std::move(status);
  return info;
}

// The storage step through the settings form's command: the local cache, unless the test
// gives other input.
void complete_setup_by_form(HeadlessApp& app, std::optional<Json> input = std::nullopt) {
  app.sign_in();
  app.select_company("t1", "Firma");
  // Without a data root the helper returns quietly and nothing is saved, so set-up stays
  // incomplete.
  if (!app.data().root()) return;
  auto saved = app.call("save_storage_settings", {{"input", input.value_or(HeadlessApp::local_storage_input())}});
  // A fatal assertion returns from this helper only; the calling test goes on and fails at its own
  // checks.
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

void activate(HeadlessApp& app, std::string_view tenant_id = "t1", std::string_view job_id = kJobId) {
  // The job is filled in before the lock on `active` is taken, and replaces whatever job was
  // there. No folder is created and no drive letter mapped; tests that need them add them
  // afterwards.
  auto job = std::make_unique<workspace::JobRuntime>();
  job->tenant_id = std::string(tenant_id);
  job->job_id = std::string(job_id);
  job->order_number = "S-1042";
  job->folder = "/home/u/cache/S-1042";
  job->notice = "Klasör yeniden bağlandı.";
  // "Taslak" is the stored status that the rows of the order check compare against.
  job->order_info = order_info("Taslak");
  *app.workspace().active.lock() = std::move(job);
}

TEST(PanelState, FailsUntilSetUpIsComplete) {
  ScriptedCheck service;
  HeadlessApp app({.check_order = service.checker()});
  // The steps add up on one app: nothing, then signed in, then a company, then storage. The same
  // refusal is expected after each of them.
  const std::function<void()> steps[] = {
      [] {},
      [&] { app.sign_in(); },
      [&] { app.select_company("t1", "Firma"); },
      // Storage chosen, but neither a job nor a dropped job's notice.
      [&] { ASSERT_TRUE(app.choose_local_storage().has_value()); },
  };
  for (const auto& step : steps) {
    step();
    EXPECT_EQ(failure_of(app.call("panel_state", Json::object(), "panel")), kSetupFirst);
  }
  // The refusal comes before the service is asked.
  EXPECT_EQ(service.checks, 0);
  // The lock was given back with the failure.
  EXPECT_TRUE(app.workspace().operation_lock.try_lock());
  // The probe above took the lock itself, so it has to give it back.
  app.workspace().operation_lock.unlock();
}

TEST(PanelState, WithoutAJobOffersThePickerWithTheNotice) {
  ScriptedCheck service;
  HeadlessApp app({.check_order = service.checker()});
  std::filesystem::create_directories(app.root() / "nas");
  // The share name is backed by a directory made just before, so the network root in the settings
  // has something real behind it.
  app.shares().add_share("\\\\nas\\isler", app.root() / "nas");
  Json network = HeadlessApp::local_storage_input();
  network["storage"] = "network";
  network["networkRoot"] = "\\\\nas\\isler";
  complete_setup_by_form(app, network);
  // This notice is what separates the case from the last step of the test before, where complete
  // storage without a job or notice was still refused.
  app.workspace().set_dropped_notice("Bu sipariş iptal edilmiş.");
  // Set to true so that the two expectations below mean something: the reply says false without a
  // job, while the stored flag stays true.
  app.workspace().offline = true;
  const Json reply = answer_of(app.call("panel_state", Json::object(), "panel"));
  // Comparing the dumped text fixes the order of the members as well as their values.
  EXPECT_EQ(json::dump_compact(reply),
            R"({"companyName":"Firma","storageMode":"network","networkRoot":"\\\\nas\\isler","job":null,)"
            R"("info":null,"drive":{"letter":null,"matches":false,"problem":null},"problem":null,)"
            R"("tenantId":"t1","unavailable":"Bu sipariş iptal edilmiş.","offline":false,"openPicker":true})");
  EXPECT_EQ(service.checks, 0);                 // nothing to ask the service
  EXPECT_TRUE(app.workspace().offline.load());  // and the flag is left as it was
}

TEST(PanelState, TheContextComesFromTheSettingsOrTheirDefaults) {
  // No data folder but a company: the root falls back to an empty string and the mode to `tolvu`,
  // while the name still comes from the session.
  HeadlessApp without({.data_folder = false});
  without.select_company("t1", "Firma");
  EXPECT_EQ(load_panel_context(without.app()), (PanelContext{"", "Firma", sync::StorageMode::tolvu}));

  HeadlessApp with;
  // The file is written directly and no company is chosen, so the settings are read but the name
  // is absent. The two sources do not depend on each other.
  test::write_text(with.data_dir() / "settings.json", R"({"storage":"network","networkRoot":"\\\\nas\\isler"})");
  EXPECT_EQ(load_panel_context(with.app()), (PanelContext{"\\\\nas\\isler", std::nullopt, sync::StorageMode::network}));
}

TEST(PanelState, EachAnswerOfTheOrderCheck) {
  // In each row `offline_before` is the opposite of `offline_after`, so a call that left the flag
  // alone would fail.
  const struct {
    const char* what;
    OrderCheck answer;
    bool offline_before;
    bool offline_after;
    std::string shown_status;   // the reply's `info`
    std::string stored_status;  // the active job's data after the call
  } rows[] = {
      {"fresh data", {Kind::fresh, order_info("Onaylandı"), {}}, true, false, "Onaylandı", "Onaylandı"},
      {"no verdict", {Kind::no_verdict, {}, {}}, true, false, "Taslak", "Taslak"},
      {"temporary failure", {Kind::temporary, {}, {}}, false, true, "Taslak", "Taslak"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row gets its own service and app, so neither the count nor the flag carries over.
    ScriptedCheck service{.answer = row.answer};
    HeadlessApp app({.check_order = service.checker()});
    complete_setup_by_form(app);
    activate(app);
    app.workspace().offline = row.offline_before;

    const Json reply = answer_of(app.call("panel_state", Json::object(), "panel"));
    EXPECT_EQ(service.checks, 1);
    // With fresh data this is already "Onaylandı" while the job's copy below is still "Taslak":
    // the job part is taken before the new data is stored.
    EXPECT_EQ(reply["info"]["status"], row.shown_status);
    // The job's own data is what it held before this call.
    EXPECT_EQ(reply["job"]["info"]["status"], "Taslak");
    // `info` is copied from the reply itself, so this comparison covers the other members and
    // their order; its status was checked just above.
    EXPECT_EQ(json::dump_compact(reply["job"]), json::dump_compact(Json{{"tenantId", "t1"},
                                                                        {"jobId", kJobId},
                                                                        {"orderNumber", "S-1042"},
                                                                        {"customerName", "Akın Yapı"},
                                                                        {"mode", "tolvu"},
                                                                        {"folder", "/home/u/cache/S-1042"},
                                                                        {"notice", "Klasör yeniden bağlandı."},
                                                                        {"info", reply["job"]["info"]}}));
    EXPECT_EQ(reply["offline"], row.offline_after);
    EXPECT_EQ(app.workspace().offline.load(), row.offline_after);
    EXPECT_EQ(reply["unavailable"], nullptr);
    EXPECT_EQ(reply["openPicker"], false);
    EXPECT_EQ(reply["problem"], nullptr);
    EXPECT_EQ(reply["tenantId"], "t1");
    EXPECT_EQ(workspace::active_job_snapshot(app.workspace())->order_info.status, row.stored_status);

    // The next call shows the stored data in both places.
    service.answer = {Kind::no_verdict, {}, {}};
    // The second check brings no data, so what is shown must come from the workspace. In the first
    // row that is "Onaylandı" in both places, which proves the fresh data was stored.
    const Json next = answer_of(app.call("panel_state", Json::object(), "panel"));
    EXPECT_EQ(next["info"]["status"], row.stored_status);
    EXPECT_EQ(next["job"]["info"]["status"], row.stored_status);
    // Neither call sent an event; of the answers tried here, only the definite one in the next
    // test does.
    EXPECT_TRUE(app.host().emitted().empty());
  }
}

TEST(PanelState, ADefiniteAnswerDropsTheJob) {
  ScriptedCheck service{.answer = {Kind::definite, {}, "Bu sipariş iptal edilmiş."}};
  HeadlessApp app({.check_order = service.checker()});
  complete_setup_by_form(app);
  activate(app);
  const auto folder = app.data_dir() / "cache" / "t1" / "S-1042";
  std::filesystem::create_directories(folder);
  (*app.workspace().active.lock())->folder = folder;
  // The letter really points at the job's folder, and the next line records it as the workspace's
  // own. Both are needed for the reply to say that it matches.
  ASSERT_TRUE(app.drives().subst('Y', folder));
  app.workspace().exchange_drive_mapping(workspace::DriveLocal{'Y'});
  app.workspace().offline = true;
  // A saved session with company, job and drive, so the test can see which of them the drop
  // clears.
  test::write_text(app.data_dir() / "resume.json",
                   R"({"company":{"tenantId":"t1","tenantName":"Firma"},)"
                   R"("job":{"id":"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f","orderNumber":"S-1042","customerName":"A"},)"
                   R"("drive":"Y"})");

  const Json reply = answer_of(app.call("panel_state", Json::object(), "panel"));
  // The drive is still Y and matching here although the letter is released by the time the call
  // returns: the reply describes the drive as it was before the drop. `offline` is false although
  // the stored flag is true.
  EXPECT_EQ(json::dump_compact(reply),
            R"({"companyName":"Firma","storageMode":"tolvu","networkRoot":"","job":null,"info":null,)"
            R"("drive":{"letter":"Y","matches":true,"problem":null},"problem":null,"tenantId":"t1",)"
            R"("unavailable":"Bu sipariş iptal edilmiş.","offline":false,"openPicker":true})");
  EXPECT_FALSE(workspace::active_job_snapshot(app.workspace()));
  EXPECT_FALSE(app.drives().subst_target('Y'));  // the letter was given back
  EXPECT_TRUE(app.workspace().offline.load());   // a definite answer leaves the flag
  EXPECT_EQ(app.workspace().dropped_notice(), "Bu sipariş iptal edilmiş.");
  // Only the job and the drive are cleared; the company stays for the next start.
  EXPECT_EQ(test::read_text(app.data_dir() / "resume.json"),
            R"({"company":{"tenantId":"t1","tenantName":"Firma"},"job":null,"drive":null})");
  EXPECT_NE(
      test::read_text(app.data_dir() / "diagnostics.log").find(" active job dropped: definite answer from Paltrex\n"),
      std::string::npos);
  // The whole list is compared, so exactly one event went out, to the main window and with a null
  // payload.
  EXPECT_EQ(app.host().emitted(), (std::vector<test::RecordingHost::Emitted>{{"main", "job-cleared", Json(nullptr)}}));

  // The next call finds no job and gives the same reason without asking again.
  const Json next = answer_of(app.call("panel_state", Json::object(), "panel"));
  EXPECT_EQ(next["unavailable"], "Bu sipariş iptal edilmiş.");
  EXPECT_EQ(next["openPicker"], true);
  // Unlike the first reply, this one is made after the drop and has no letter left to show.
  EXPECT_EQ(next["drive"]["letter"], nullptr);
  EXPECT_EQ(service.checks, 1);
}

TEST(PanelState, HoldsTheOperationLockWhileTheServiceAnswers) {
  ScriptedCheck service{.answer = {Kind::no_verdict, {}, {}}};
  HeadlessApp app({.check_order = service.checker()});
  complete_setup_by_form(app);
  activate(app);
  // Starts as true, so the test also fails if the check never runs.
  bool lock_was_free = true;
  service.during = [&] {
    // The lock is tried from another thread, because trying it on the thread that may already hold
    // it would prove nothing. Waiting with `get` keeps the captured references alive until the
    // probe is done.
    lock_was_free = std::async(std::launch::async, [&] {
                      const bool free = app.workspace().operation_lock.try_lock();
                      // A lock that was free is returned at once, so the probe does not block the
                      // command it observes.
                      if (free) app.workspace().operation_lock.unlock();
                      return free;
                    }).get();
  };
  ASSERT_TRUE(app.call("panel_state", Json::object(), "panel"));
  EXPECT_FALSE(lock_was_free);
}

// The check with the service itself, signed in to the dev service.
class PanelStateWithTheService : public ::testing::Test {
 protected:
  test::DevServiceProcess& service = test::fresh_dev_service();

  std::unique_ptr<HeadlessApp> signed_in_app(std::string service_url) {
    auto app = std::make_unique<HeadlessApp>(
        HeadlessApp::Options{.service_url = std::move(service_url), .trust_pem = service.ca_pem()});
    const account::Tokens tokens = service.sign_in();
    auto& client = app->auth().client();
    {
      // The inner block releases the client's lock before the session is locked below.
      auto lock = client.lock();
      // Not a fatal assertion, because those can only be used in functions that return void.
      EXPECT_TRUE(account::store_session(client, lock, tokens));
    }
    // The session's state is written directly: it counts as checked and has its company without
    // going through the selection.
    app->auth().lock()->session_checked = true;
    app->auth().lock()->company = account::Company{std::string(test::kDemoCompany), "Demo Matbaa"};
    EXPECT_TRUE(app->choose_local_storage().has_value());
    return app;
  }
};

TEST_F(PanelStateWithTheService, FreshDataACancelledOrderAndAnUnreachableService) {
  auto app = signed_in_app(service.base_url());
  activate(*app, test::kDemoCompany, test::kCurrentOrder);
  const Json current = answer_of(app->call("panel_state", Json::object(), "panel"));
  // `activate` fills the stored data with `kJobId`, whatever job id it is given; this expects the
  // id of the order that was asked about.
  EXPECT_EQ(current["info"]["id"], test::kCurrentOrder);
  EXPECT_EQ(current["info"]["source"], "summary");
  EXPECT_EQ(current["offline"], false);

  // An error status from the access path counts as a temporary failure: the reply turns offline
  // and the job stays.
  service.fault({{"path", "/desktop/access/" + std::string(test::kDemoCompany)}, {"status", 500}});
  const Json unreachable = answer_of(app->call("panel_state", Json::object(), "panel"));
  EXPECT_EQ(unreachable["offline"], true);
  EXPECT_EQ(unreachable["job"]["jobId"], test::kCurrentOrder);
  // The fault must be gone before the next call, which needs the service's real verdict on the
  // order.
  service.clear_faults();

  (*app->workspace().active.lock())->job_id = std::string(test::kCancelledOrder);
  // The same active job now carries the cancelled order's id, so the service's answer is definite
  // and the job is dropped.
  const Json dropped = answer_of(app->call("panel_state", Json::object(), "panel"));
  EXPECT_EQ(dropped["job"], nullptr);
  EXPECT_EQ(dropped["unavailable"], "Bu sipariş iptal edilmiş.");
  EXPECT_EQ(app->workspace().dropped_notice(), "Bu sipariş iptal edilmiş.");
}

}  // namespace
}  // namespace kelpo::core
