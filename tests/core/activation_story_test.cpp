// Job activation and the read-only archive as the page uses them, through the router of a whole
// application against the dev service: the job's folder, its drive letter and its sync engine,
// jobs going to the background and back, a refused job dropped for good, and archive files
// taken over without being uploaded again.

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "account/tolvu.hpp"
#include "base/fileio.hpp"
#include "core/settings/settings.hpp"
#include "platform/files.hpp"
#include "support/dev_service.hpp"
#include "support/eventually.hpp"
#include "support/headless_app.hpp"
#include "support/service_client.hpp"
#include "sync/state_file.hpp"
#include "workspace/archive_records.hpp"
#include "workspace/resume.hpp"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;
using test::eventually;

const std::string kCompany(test::kDemoCompany);

// An order of the demo company under the first customer, with its own customer code.
struct Order {
  std::string id;
  std::string customer;
  std::string number;
  std::string prefix() const { return "Müşteriler/" + customer + "/2026/" + number + "/"; }
};

class ActivationStory : public ::testing::Test {
 protected:
  test::DevServiceProcess& service = test::fresh_dev_service();
  test::TempDir scratch;
  std::optional<account::TolvuStore> store;  // another computer of the company

  void SetUp() override {
    store.emplace(test::signed_in_client(service).tenant(kCompany));
    service.clear_requests();
  }

  Order add_order(std::string customer, std::string number) {
    const Json added = service.add_order(kCompany, {{"customerId", std::string(test::kFirstCustomer)},
                                                    {"customerCode", customer},
                                                    {"orderNumber", number},
                                                    {"orderYear", 2026},
                                                    {"status", "Completed"}});
    return {added.at("id").get<std::string>(), std::move(customer), std::move(number)};
  }

  // Stores a file as another computer of the company would.
  void put(const std::string& key, const std::string& content) {
    const fs::path source = scratch.path() / "upload";
    test::write_text(source, content);
    auto stored = store->upload_remote_object(key, source, std::nullopt, {}, {});
    ASSERT_TRUE(stored.has_value()) << key << ": " << sync::sync_error_message(stored.error()) << " "
                                    << stored.error().detail();
  }

  std::size_t uploads_of(const std::string& key) {
    std::size_t n = 0;
    for (const auto& entry : service.requests()) {
      if (entry["method"] != "PUT" || entry["path"] != "/api/desktop/workspace/object") continue;
      for (const auto& [name, value] : entry["query"].get<std::vector<std::pair<std::string, std::string>>>())
        if (value == key) ++n;
    }
    return n;
  }

  // Signed in through the browser, the demo company chosen, the local cache as storage.
  std::unique_ptr<test::HeadlessApp> ready_app() {
    auto app = std::make_unique<test::HeadlessApp>(
        test::HeadlessApp::Options{.service_url = service.base_url(), .trust_pem = service.ca_pem()});
    auto begun = app->call("begin_login", {{"differentAccount", false}});
    EXPECT_TRUE(begun.has_value()) << begun.error();
    EXPECT_TRUE(service.confirm_in_browser(app->browser().last()));
    EXPECT_TRUE(eventually([&] {
      auto status = app->call("auth_status");
      return status && (*status)["authenticated"] == true;
    }));
    auto selected = app->call("select_company", {{"tenantId", kCompany}});
    EXPECT_TRUE(selected.has_value()) << selected.error();
    EXPECT_EQ((*app->call("setup_state"))["stage"], "storage");
    EXPECT_FALSE(fs::exists(app->data_dir() / "settings.json"));
    // The storage step as the set-up form takes it: the local cache, through the command.
    auto chosen = app->choose_local_storage();
    EXPECT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ((*app->call("setup_state"))["stage"], "job");
    return app;
  }

  static Json activation(const Order& order, bool resume = false) {
    return {{"tenantId", kCompany},     {"jobId", order.id},     {"orderNumber", nullptr}, {"customerName", nullptr},
            {"confirmFolder", nullptr}, {"openExplorer", false}, {"resume", resume}};
  }

  static fs::path folder_of(test::HeadlessApp& app, const Order& order) {
    return app.data_dir() / "cache" / kCompany / "Müşteriler" / order.customer / "2026" / order.number;
  }

  static std::shared_ptr<sync::SyncShared> active_shared(test::HeadlessApp& app) {
    auto active = app.workspace().active.lock();
    return *active ? (*active)->shared : nullptr;
  }

  static std::vector<std::string> background_jobs(test::HeadlessApp& app) {
    std::vector<std::string> ids;
    for (const auto& job : *app.workspace().background.lock()) ids.push_back(job->job_id);
    return ids;
  }
};

TEST_F(ActivationStory, JobsOpenSyncGoToTheBackgroundComeBackAndARefusedJobIsDropped) {
  const Order first = add_order("Çınar-01", "SP-2026-9101");
  const Order second = add_order("Çınar-01", "SP-2026-9102");
  put(first.prefix() + "Teklif/Özet.pdf", "özet");
  put(first.prefix() + "logo.png", "png");
  auto app_owner = ready_app();
  test::HeadlessApp& app = *app_owner;

  auto opened = app.call("activate_job", activation(first));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(*opened,
            (Json{{"drive", {{"letter", "Y"}, {"matches", true}, {"problem", nullptr}}}, {"opened", nullptr}}));
  const fs::path folder1 = folder_of(app, first);
  EXPECT_TRUE(fs::is_directory(folder1 / "01 - Gelen Dosyalar"));
  EXPECT_EQ(fs::canonical(app.drives().letter_path('Y')), fs::canonical(folder1));
  EXPECT_TRUE(
      eventually([&] { return fs::exists(folder1 / "Teklif" / "Özet.pdf") && fs::exists(folder1 / "logo.png"); },
                 {.clock = &app.clock()}));
  EXPECT_EQ(test::read_text(folder1 / "Teklif" / "Özet.pdf"), "özet");
  {
    const auto resume = workspace::read_resume(app.data());
    ASSERT_TRUE(resume.job.has_value());
    EXPECT_EQ(resume.job->id, first.id);
    EXPECT_EQ(resume.job->order_number, "SP-2026-9101");
    EXPECT_EQ(resume.drive, std::optional<std::string>("Y"));
  }
  const auto engine1 = active_shared(app);
  ASSERT_NE(engine1, nullptr);
  const auto refreshes = [&] {
    std::size_t n = 0;
    for (const auto& e : app.host().emitted())
      if (e.label == std::optional<std::string>("panel") && e.event == "panel-refresh") ++n;
    return n;
  };
  EXPECT_EQ(refreshes(), 1u);

  // The second job becomes active; the first keeps syncing in the background.
  auto second_opened = app.call("activate_job", activation(second));
  ASSERT_TRUE(second_opened.has_value()) << second_opened.error();
  EXPECT_EQ(fs::canonical(app.drives().letter_path('Y')), fs::canonical(folder_of(app, second)));
  EXPECT_EQ(background_jobs(app), std::vector<std::string>{first.id});
  test::write_text(folder1 / "Yeni Çizim.ai", "çizim");
  EXPECT_TRUE(eventually([&] { return uploads_of(first.prefix() + "Yeni Çizim.ai") == 1; }, {.clock = &app.clock()}));

  // Back to the first: the same engine, the second goes to the background.
  Json with_explorer = activation(first);
  with_explorer["openExplorer"] = true;
  auto again = app.call("activate_job", with_explorer);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["opened"], "Y:");
  EXPECT_EQ(app.browser().folders(), std::vector<fs::path>{app.drives().letter_path('Y')});
  EXPECT_EQ(active_shared(app), engine1);
  EXPECT_EQ(background_jobs(app), std::vector<std::string>{second.id});
  EXPECT_EQ(fs::canonical(app.drives().letter_path('Y')), fs::canonical(folder1));
  EXPECT_EQ(refreshes(), 3u);

  // The service refuses a remembered job for good: every job stops and it is forgotten.
  auto refused = app.call("activate_job", activation({std::string(test::kCancelledOrder), "", ""}, true));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Bu sipariş iptal edilmiş.");
  EXPECT_EQ(active_shared(app), nullptr);
  EXPECT_TRUE(background_jobs(app).empty());
  EXPECT_EQ(app.workspace().dropped_notice(), "Bu sipariş iptal edilmiş.");
  const auto resume = workspace::read_resume(app.data());
  EXPECT_EQ(resume.company->tenant_id, kCompany);
  EXPECT_FALSE(resume.job.has_value());
  EXPECT_FALSE(resume.drive.has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(app.drives().letter_path('Y'))));
  EXPECT_EQ(engine1->status.lock()->phase, sync::Phase::stopped);
  EXPECT_EQ(refreshes(), 4u);
}

TEST_F(ActivationStory, AFailureBringsThePreviousJobBackUnlessTheRefusalIsDefinite) {
  const Order first = add_order("Lale-02", "SP-2026-9201");
  auto app_owner = ready_app();
  test::HeadlessApp& app = *app_owner;
  ASSERT_TRUE(app.call("activate_job", activation(first)).has_value());

  // Without resume a definite refusal is an ordinary failure: the job that was active stays.
  auto refused = app.call("activate_job", activation({std::string(test::kCancelledOrder), "", ""}, false));
  EXPECT_EQ(refused.error(), "Bu sipariş iptal edilmiş.");
  ASSERT_NE(active_shared(app), nullptr);
  EXPECT_EQ(workspace::active_job_snapshot(app.workspace())->job_id, first.id);
  EXPECT_FALSE(app.workspace().dropped_notice().has_value());

  // A job whose folder cannot be made fails after the first went to the background; the first
  // comes back into the slot with its engine and its letter.
  const Order blocked = add_order("Kapalı-05", "SP-2026-9202");
  test::write_text(app.data_dir() / "cache" / kCompany / "Müşteriler" / "Kapalı-05", "a file in the way");
  const auto engine = active_shared(app);
  auto failed = app.call("activate_job", activation(blocked, true));
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_EQ(active_shared(app), engine);
  EXPECT_TRUE(background_jobs(app).empty());
  EXPECT_EQ(fs::canonical(app.drives().letter_path('Y')), fs::canonical(folder_of(app, first)));
  EXPECT_FALSE(app.workspace().dropped_notice().has_value());

  // Ids are checked before anything is sent.
  service.clear_requests();
  for (const char* bad : {"e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a5", "e3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52a",
                          "e3a91c5f-8b2d-4a7e-96f0x1d4c7b3e8a52", "g3a91c5f-8b2d-4a7e-96f0-1d4c7b3e8a52"}) {
    Json args = activation(first);
    args["jobId"] = bad;
    EXPECT_EQ(app.call("activate_job", args).error(), "İş kimliği geçersiz.") << bad;
  }
  EXPECT_EQ(service.count("GET", "/desktop/records/orders/" + first.id + "/summary"), 0u);
  EXPECT_EQ(workspace::active_job_snapshot(app.workspace())->job_id, first.id);
}

// On the share, a saved user name needs its stored password before anything is tried there:
// without it activation answers so at once, connects nothing and makes no folder, and the job
// the program remembers stays as it was, ready for when the password is entered again.
TEST_F(ActivationStory, ANetworkJobWithoutItsStoredPasswordIsRefusedBeforeTheShareIsTried) {
  const Order first = add_order("Deniz-04", "SP-2026-9401");
  const Order second = add_order("Deniz-04", "SP-2026-9402");
  auto app_owner = ready_app();
  test::HeadlessApp& app = *app_owner;
  const fs::path share = scratch.path() / "nas";
  fs::create_directories(share);
  app.shares().add_share("\\\\nas\\isler", share);
  app.shares().require_password("nas", "ali", Secret("doğru"));
  const auto save = [&](Json password) {
    return app.call("save_storage_settings", {{"input",
                                               {{"storage", "network"},
                                                {"networkRoot", "\\\\nas\\isler"},
                                                {"networkUser", "ali"},
                                                {"password", password},
                                                {"driveLetter", "Y"},
                                                {"hotkey", false},
                                                {"openExplorer", false}}}});
  };
  const fs::path resume = app.data_dir() / "resume.json";
  const auto read_resume = [&] { return fs::exists(resume) ? test::read_text(resume) : std::string(); };
  const std::string refused = "Ağ klasörü şifresi kayıtlı değil. Ayarlar'dan girin.";

  // A user name saved with no password (the save's own look at the share is refused).
  (void)save(nullptr);
  EXPECT_FALSE(app.credentials().contains("nas"));
  std::uint64_t attempts = app.shares().connection_attempts();
  std::string remembered = read_resume();
  for (const bool resuming : {false, true}) {
    SCOPED_TRACE(resuming ? "resumed" : "chosen");
    EXPECT_EQ(app.call("activate_job", activation(first, resuming)).error(), refused);
    EXPECT_EQ(app.shares().connection_attempts(), attempts);
    EXPECT_FALSE(workspace::active_job_snapshot(app.workspace()).has_value());
    EXPECT_EQ(read_resume(), remembered);
    EXPECT_FALSE(app.workspace().dropped_notice().has_value());
  }
  EXPECT_FALSE(fs::exists(share / "Müşteriler" / first.customer));
  EXPECT_EQ(app.drives().connection('Y'), std::nullopt);

  // With the password stored the job opens on the share.
  ASSERT_TRUE(save("doğru").has_value());
  auto opened = app.call("activate_job", activation(first));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_TRUE(fs::is_directory(share / "Müşteriler" / first.customer / "2026" / first.number));
  ASSERT_TRUE(app.drives().connection('Y').has_value());

  // The stored password removed afterwards (outside the program): the next activation, of
  // another job or of the remembered one at start-up, is refused the same way.
  ASSERT_TRUE(app.credentials().remove("nas").has_value());
  attempts = app.shares().connection_attempts();
  remembered = read_resume();
  EXPECT_NE(remembered.find(first.id), std::string::npos);
  EXPECT_EQ(app.call("activate_job", activation(second)).error(), refused);
  EXPECT_EQ(app.call("activate_job", activation(first, true)).error(), refused);
  EXPECT_EQ(app.shares().connection_attempts(), attempts);
  EXPECT_EQ(read_resume(), remembered);
  EXPECT_FALSE(app.workspace().dropped_notice().has_value());
  EXPECT_FALSE(fs::exists(share / "Müşteriler" / second.customer / "2026" / second.number));
  EXPECT_FALSE(app.credentials().contains("nas"));
}

// The job step is told why the share refused the job (at start-up as later), until an
// activation succeeds, the settings are saved or the user signs out.
TEST_F(ActivationStory, TheJobStepKeepsTheSharesRefusalUntilTheSettingsChange) {
  const Order first = add_order("Deniz-05", "SP-2026-9501");
  auto app_owner = ready_app();
  test::HeadlessApp& app = *app_owner;
  const fs::path share = scratch.path() / "nas";
  fs::create_directories(share);
  app.shares().add_share("\\\\nas\\isler", share);
  app.shares().require_password("nas", "ali", Secret("eski"));
  const auto save = [&](Json password) {
    return app.call("save_storage_settings", {{"input",
                                               {{"storage", "network"},
                                                {"networkRoot", "\\\\nas\\isler"},
                                                {"networkUser", "ali"},
                                                {"password", password},
                                                {"driveLetter", "Y"},
                                                {"hotkey", false},
                                                {"openExplorer", false}}}});
  };
  const auto problem = [&] { return app.call("setup_state", Json::object()).value()["shareProblem"]; };
  const std::string refused = "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.";

  ASSERT_TRUE(save("eski").has_value());
  ASSERT_TRUE(app.call("activate_job", activation(first)).has_value());
  EXPECT_EQ(problem(), Json(nullptr));

  // The password changed on the server: the remembered job is refused at the next start.
  app.shares().require_password("nas", "ali", Secret("yeni"));
  EXPECT_EQ(app.call("activate_job", activation(first, true)).error(), refused);
  const Json state = app.call("setup_state", Json::object()).value();
  EXPECT_EQ(state["stage"], "job");
  EXPECT_EQ(state["shareProblem"], refused);
  EXPECT_EQ(state["unavailable"], Json(nullptr));
  EXPECT_EQ(state["remembered"]["id"], first.id);

  // A later failure that is not the share's (an order the service does not know) tells no share
  // problem: the last one is past.
  EXPECT_FALSE(app.call("activate_job", activation({"3f2504e0-4f89-41d3-9a0c-0305e82c3301", "", ""})).has_value());
  EXPECT_EQ(problem(), Json(nullptr));
  EXPECT_EQ(app.call("activate_job", activation(first, true)).error(), refused);
  EXPECT_EQ(problem(), refused);

  // The new password saved: nothing is told any more, and the job opens again.
  ASSERT_TRUE(save("yeni").has_value());
  EXPECT_EQ(problem(), Json(nullptr));
  ASSERT_TRUE(app.call("activate_job", activation(first, true)).has_value());
  EXPECT_EQ(problem(), Json(nullptr));

  // Signing out forgets it too.
  app.shares().require_password("nas", "ali", Secret("üçüncü"));
  EXPECT_EQ(app.call("activate_job", activation(first, true)).error(), refused);
  EXPECT_EQ(problem(), refused);
  ASSERT_TRUE(app.call("sign_out", {{"deleteFiles", false}}).has_value());
  EXPECT_EQ(problem(), Json(nullptr));
}

// A share root and a user name are judged by one rule wherever they enter: the share test, the
// save and the activation of stored settings (written by hand, as an older program or the user
// may have left them) each give the same verdict, and a refused one reaches no share.
TEST_F(ActivationStory, TheShareTestTheSaveAndTheActivationJudgeRootsAndUserNamesAlike) {
  auto app_owner = ready_app();
  test::HeadlessApp& app = *app_owner;
  const fs::path share = scratch.path() / "nas";
  fs::create_directories(share);
  app.shares().add_share("\\\\nas\\isler", share);
  app.shares().require_password("nas", "ali", Secret("doğru"));
  const std::string root_refused = "Ağ kök yolu \\\\sunucu\\paylaşım biçiminde olmalı (ör. \\\\dosya-sunucu\\isler).";
  const std::string user_refused = "Kullanıcı adı geçersiz.";
  const std::string ok = "ok";
  const struct {
    std::string root;
    std::string user;
    std::string verdict;
  } cases[] = {
      {"\\\\nas\\isler", "ali", ok},
      {" \\\\NAS\\isler\\ ", " ali ", ok},
      {"\\\\nas", "ali", root_refused},
      {"\\\\nas\\is:ler", "ali", root_refused},
      {"\\\\nas\\isler\\a*b", "ali", root_refused},
      {"\\\\nas\\isler\\a\tb", "ali", root_refused},
      {"\\\\nas\\isler\\..", "ali", root_refused},
      {"\\\\nas\\isler\\ a", "ali", root_refused},
      {std::string("\\\\nas\\isler\\a\0b", 15), "ali", root_refused},
      {"\\\\nas\\isler", std::string("ali\0x", 5), user_refused},
      {"\\\\nas\\isler", "ali\x7f", user_refused},
      {"\\\\nas\\isler", "al\u0085i", user_refused},
      {"\\\\nas\\isler", std::string(257, 'a'), user_refused},
  };
  const auto verdict = [&](const core::Answer& answer) { return answer ? ok : answer.error(); };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.root) + " " + testing::PrintToString(c.user));
    const std::uint64_t attempts = app.shares().connection_attempts();
    auto tested =
        app.call("test_network", {{"root", c.root}, {"user", c.user}, {"password", "doğru"}, {"write", false}});
    EXPECT_EQ(tested && (*tested)["reachable"] != true ? (*tested)["message"].get<std::string>() : verdict(tested),
              c.verdict);
    EXPECT_EQ(verdict(app.call("save_storage_settings", {{"input",
                                                          {{"storage", "network"},
                                                           {"networkRoot", c.root},
                                                           {"networkUser", c.user},
                                                           {"password", "doğru"},
                                                           {"driveLetter", "Y"},
                                                           {"hotkey", false},
                                                           {"openExplorer", false}}}})),
              c.verdict);
    core::Settings stored = core::load_settings(app.data_dir());
    stored.storage = sync::StorageMode::network;
    stored.network_root = c.root;
    stored.network_user = c.user;
    ASSERT_TRUE(core::save_settings(app.data_dir(), stored).has_value());
    ASSERT_TRUE(app.credentials().write("nas", "ali", Secret("doğru")).has_value());
    const Order order = add_order("Ege-" + std::to_string(n), "SP-2026-95" + std::to_string(10 + n));
    ++n;
    EXPECT_EQ(verdict(app.call("activate_job", activation(order))), c.verdict);
    if (c.verdict != ok) {
      EXPECT_EQ(app.shares().connection_attempts(), attempts);
    }
  }
}

TEST(ActivationCommand, SetUpIsCheckedAndThePanelReloadsAnyway) {
  test::HeadlessApp app;
  const Json args = {{"tenantId", kCompany},
                     {"jobId", std::string(test::kCurrentOrder)},
                     {"orderNumber", nullptr},
                     {"customerName", nullptr},
                     {"confirmFolder", nullptr},
                     {"openExplorer", true},
                     {"resume", true}};
  EXPECT_EQ(app.call("activate_job", args).error(), "Önce giriş, firma ve ayar adımlarını tamamlayın.");
  const auto emitted = app.host().emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].label, std::optional<std::string>("panel"));
  EXPECT_EQ(emitted[0].event, "panel-refresh");
  EXPECT_EQ(emitted[0].payload, Json(nullptr));

  // The archive needs an active job besides.
  app.sign_in();
  app.select_company(kCompany, "Kelpo Demo Matbaa");
  ASSERT_TRUE(app.choose_local_storage().has_value());
  app.workspace().set_dropped_notice("Bu sipariş iptal edilmiş.");
  EXPECT_EQ(app.call("archive_open",
                     {{"tenantId", kCompany}, {"jobId", std::string(test::kCurrentOrder)}, {"confirmFolder", nullptr}})
                .error(),
            "Önce giriş, firma, ayar ve aktif iş adımlarını tamamlayın.");
}

TEST_F(ActivationStory, ArchiveFilesAreFetchedReadOnlyAndTakenOverWithoutASecondUpload) {
  const Order working = add_order("Gül-03", "SP-2026-9301");
  const Order finished = add_order("Gül-03", "SP-2026-9302");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Baskı/ÖZET Raporu.PDF", "rapor"},
      {"İç Görsel.png", "görsel"},
      {"notlar", "not"},
  };
  for (const auto& [name, content] : files) put(finished.prefix() + name, content);
  auto app_owner = ready_app();
  test::HeadlessApp& app = *app_owner;
  ASSERT_TRUE(app.call("activate_job", activation(working)).has_value());
  app.host().clear_records();

  const Json archive_args = {{"tenantId", kCompany}, {"jobId", finished.id}, {"confirmFolder", nullptr}};
  auto opened = app.call("archive_open", archive_args);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const fs::path folder = folder_of(app, finished);
  EXPECT_EQ(*opened, (Json{{"folder", folder.string()},
                           {"downloaded", 3},
                           {"note",
                            "Tolvu'dan yalnız görüntüleme için indirildi; bu klasördeki değişiklikler iş "
                            "aktif yapılmadıkça Tolvu'a gönderilmez."}}));
  std::vector<Json> progress;
  for (const auto& e : app.host().emitted())
    if (e.event == "archive-progress") {
      EXPECT_EQ(e.label, std::optional<std::string>("panel"));
      progress.push_back(e.payload);
    }
  // The listing comes in key order.
  EXPECT_EQ(progress, (std::vector<Json>{{{"done", 0}, {"total", 3}, {"file", "ÖZET Raporu.PDF"}},
                                         {{"done", 1}, {"total", 3}, {"file", "notlar"}},
                                         {{"done", 2}, {"total", 3}, {"file", "İç Görsel.png"}},
                                         {{"done", 3}, {"total", 3}, {"file", ""}}}));
  for (const auto& [name, content] : files) {
    EXPECT_EQ(test::read_text(folder / fs::path(name)), content) << name;
    EXPECT_EQ(platform::is_readonly(folder / fs::path(name)), platform::FileResult<bool>(true)) << name;
  }
  EXPECT_EQ(workspace::read_archive_records(*app.data().archive_readonly()).size(), 3u);
  EXPECT_FALSE(fs::exists(folder / ".kelpo-job.json"));
  EXPECT_EQ(app.browser().folders(), std::vector<fs::path>{folder});

  // Opened again: nothing more is fetched. The company's access is confirmed for its client and
  // again by the order lookup.
  const std::string access = "/desktop/access/" + std::string(kCompany);
  service.clear_requests();
  auto again = app.call("archive_open", archive_args);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ((*again)["downloaded"], 0);
  EXPECT_EQ(service.count("GET", access), 2u);

  // Activated now, the files are the job's synced files: no conflict copy, no upload. Access is
  // confirmed twice here too.
  service.clear_requests();
  ASSERT_TRUE(app.call("activate_job", activation(finished)).has_value());
  EXPECT_EQ(service.count("GET", access), 2u);
  const auto engine = active_shared(app);
  ASSERT_NE(engine, nullptr);
  EXPECT_TRUE(eventually(
      [&] {
        const auto status = engine->status.lock();
        return status->completed_scan >= 1 && status->phase == sync::Phase::idle;
      },
      {.clock = &app.clock()}));
  // A few more passes over the same files.
  for (int i = 0; i < 3; ++i) {
    const auto done = engine->status.lock()->completed_scan;
    sync::request_scan(*engine);
    EXPECT_TRUE(eventually([&] { return engine->status.lock()->completed_scan > done; }, {.clock = &app.clock()}));
  }
  const auto status = sync::clone_sync_status(*engine);
  EXPECT_TRUE(status.conflicts.empty());
  EXPECT_TRUE(status.errors.empty());
  EXPECT_TRUE(status.pending.empty());
  EXPECT_EQ(status.matched, 3u);
  for (const auto& [name, content] : files) {
    EXPECT_EQ(uploads_of(finished.prefix() + name), 0u) << name;
    EXPECT_EQ(platform::is_readonly(folder / fs::path(name)), platform::FileResult<bool>(false)) << name;
  }
  EXPECT_EQ(service.count("PUT", "/api/desktop/workspace/object"), 0u);
  std::size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() != ".kelpo-job.json") ++entries;
  EXPECT_EQ(entries, files.size());
  EXPECT_TRUE(workspace::read_archive_records(*app.data().archive_readonly()).empty());
}

}  // namespace
}  // namespace kelpo
