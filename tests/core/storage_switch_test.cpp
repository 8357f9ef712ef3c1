// The storage switch from the local cache to the share, against the dev service: it changes
// nothing while files of the local cache wait to be uploaded, looks again on the application's
// clock, gives up after ten minutes, and goes through at its next look once they are up.

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/settings/settings.hpp"
#include "core/storage/storage_switch.hpp"
#include "support/dev_service.hpp"
#include "support/eventually.hpp"
#include "support/headless_app.hpp"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;

const std::string kSwitchCompany(test::kDemoCompany);

class StorageSwitchWait : public ::testing::Test {
 protected:
  test::DevServiceProcess& service = test::fresh_dev_service();
  test::TempDir dir;
  std::unique_ptr<test::HeadlessApp> app;
  fs::path share = dir.path() / "nas";

  void SetUp() override {
    app = std::make_unique<test::HeadlessApp>(test::HeadlessApp::Options{
        .root = dir.path(), .service_url = service.base_url(), .trust_pem = service.ca_pem()});
    ASSERT_TRUE(app->call("begin_login", {{"differentAccount", false}}).has_value());
    ASSERT_TRUE(service.confirm_in_browser(app->browser().last()));
    ASSERT_TRUE(test::eventually([&] {
      auto status = app->call("auth_status");
      return status && (*status)["authenticated"] == true;
    }));
    ASSERT_TRUE(app->call("select_company", {{"tenantId", kSwitchCompany}}).has_value());
    fs::create_directories(share / "Müşteriler");
    app->shares().add_share("\\\\nas\\isler", share);
    // The local cache, with the share's settings and password kept beside it.
    auto saved = app->call("save_storage_settings", {{"input",
                                                      {{"storage", "tolvu"},
                                                       {"networkRoot", "\\\\nas\\isler"},
                                                       {"networkUser", "ali"},
                                                       {"password", "şifre"},
                                                       {"driveLetter", "Y"},
                                                       {"hotkey", false},
                                                       {"openExplorer", false}}}});
    ASSERT_TRUE(saved.has_value()) << saved.error();
  }

  // The active job in the local cache, with one file waiting; its engine is the test.
  std::shared_ptr<sync::SyncShared> waiting_job(const std::string& id, const std::string& number) {
    auto job = std::make_unique<workspace::JobRuntime>();
    job->tenant_id = kSwitchCompany;
    job->job_id = id;
    job->order_number = number;
    job->shared = sync::make_sync_shared();
    {
      auto status = job->shared->status.lock();
      status->phase = sync::Phase::syncing;
      status->pending = {"teklif.pdf"};
    }
    auto shared = job->shared;
    *app->workspace().active.lock() = std::move(job);
    return shared;
  }

  std::future<Result<void>> switch_to_share() {
    return std::async(std::launch::async,
                      [&] { return core::storage_switch(app->app(), sync::StorageMode::network, true); });
  }

  // Still waiting: no answer, the mode and the job as they were.
  void still_waiting(std::future<Result<void>>& switched, const std::shared_ptr<sync::SyncShared>& shared) {
    ASSERT_TRUE(app->clock().wait_for_sleepers(1));
    EXPECT_EQ(switched.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(core::load_settings(app->data_dir()).storage, sync::StorageMode::tolvu);
    auto active = app->workspace().active.lock();
    ASSERT_NE(*active, nullptr);
    EXPECT_EQ((*active)->shared, shared);
  }
};

TEST_F(StorageSwitchWait, TheSwitchWaitsForTheUploadsOrGivesUp) {
  const Json order = service.add_order(kSwitchCompany, {{"customerId", std::string(test::kFirstCustomer)},
                                                        {"customerCode", "Deniz-12"},
                                                        {"orderNumber", "SP-2026-9912"},
                                                        {"orderYear", 2026},
                                                        {"status", "Completed"}});
  const std::string id = order.at("id").get<std::string>();
  const auto shared = waiting_job(id, "SP-2026-9912");
  EXPECT_EQ((*app->call("storage_switch_check", {{"target", "network"}}))["status"], "wait");

  // Ten minutes without the upload done: the time-out, and everything stays.
  auto switched = switch_to_share();
  still_waiting(switched, shared);
  EXPECT_EQ(shared->status.lock()->requested_scan, 1u) << "the job was asked for a fresh look";
  app->clock().advance(599s);
  still_waiting(switched, shared);
  app->clock().advance(1s);
  const auto timed_out = switched.get();
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().text,
            "Yüklemeler bitmedi; geçiş yapılmadı. Dosyalar bu bilgisayardaki önbellekte duruyor.");
  EXPECT_EQ(core::load_settings(app->data_dir()).storage, sync::StorageMode::tolvu);
  EXPECT_EQ(workspace::active_job_snapshot(app->workspace())->mode, sync::StorageMode::tolvu);
  EXPECT_FALSE(fs::exists(share / "Müşteriler" / "Deniz-12"));

  // The upload done while the switch waits: it goes through at its next look.
  switched = switch_to_share();
  still_waiting(switched, shared);
  {
    auto status = shared->status.lock();
    status->pending.clear();
    status->completed_scan = status->requested_scan;
    status->phase = sync::Phase::idle;
  }
  app->clock().advance(500ms);
  const auto answer = switched.get();
  ASSERT_TRUE(answer.has_value()) << answer.error().describe();
  EXPECT_EQ(core::load_settings(app->data_dir()).storage, sync::StorageMode::network);
  EXPECT_EQ(workspace::active_job_snapshot(app->workspace())->mode, sync::StorageMode::network);
  EXPECT_TRUE(fs::is_directory(share / "Müşteriler" / "Deniz-12" / "2026" / "SP-2026-9912"));
}

}  // namespace
}  // namespace kelpo
