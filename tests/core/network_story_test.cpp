// Network mode as a user meets it, through the router of a whole application against the dev
// service, with share passwords in the desktop keyring and the share on a real SMB server (a
// private smbd, support/smb_server.hpp) reached through GVfs in the private session bus (run
// under scripts/keyring-session): the share test, saving the network settings, a job on the
// share with its letter, another order opened for looking, switching to the local cache and back
// while files wait to upload, saves that fail without costing the password in use, the drive
// given back by a release, at the exit and at sign-out, the connection diagnosis on the share,
// and no password anywhere it must not be.

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <ranges>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "base/unique_fd.hpp"
#include "core/desktop/shell_actions.hpp"
#include "core/desktop/tray.hpp"
#include "core/life/exit_handler.hpp"
#include "core/settings/settings.hpp"
#include "core/storage/storage_switch.hpp"
#include "places/downloads.hpp"
#include "places/drives.hpp"
#include "platform/credentials.hpp"
#include "support/desktop.hpp"
#include "support/dev_service.hpp"
#include "support/eventually.hpp"
#include "support/gvfs.hpp"
#include "support/headless_app.hpp"
#include "support/service_client.hpp"
#include "support/smb_server.hpp"
#include "workspace/resume.hpp"

namespace kelpo {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;
using test::eventually;

const std::string kCompany(test::kDemoCompany);
const std::string kUser(test::SmbServer::kUser);
const std::string kPassword(test::SmbServer::kPassword);
const std::string kNewPassword = "Yeni-Şifre?77";

// One server for the program; every test starts with its share empty and nothing mounted. The
// share "okunur" may be read and not written.
test::SmbServer& server() {
  static test::SmbServer shared(test::SmbServer::Options{.shares = {{"isler"}, {"okunur", true}}});
  return shared;
}

std::optional<std::string> keyring_password(std::string_view server) {
  static const auto keyring = platform::make_keyring_store();
  auto found = keyring->read(server);
  if (!found) throw std::runtime_error("the keyring could not be read: " + found.error().describe());
  if (!*found) return std::nullopt;
  return std::string((*found)->secret.reveal());
}

std::string read_all(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return {};
  return test::read_text(p);
}

// This process and every process below it.
std::vector<int> own_processes() {
  std::vector<int> pids{::getpid()};
  for (std::size_t i = 0; i < pids.size(); ++i) {
    const fs::path tasks = "/proc/" + std::to_string(pids[i]) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
      std::istringstream children(read_all(task.path() / "children"));
      for (int child; children >> child;) pids.push_back(child);
    }
  }
  return pids;
}

// Standard error of the whole process while it lives, given back to standard error at the end
// (also when a test stops early, so a sanitizer's report is never swallowed).
class StderrCapture {
 public:
  StderrCapture() { testing::internal::CaptureStderr(); }
  ~StderrCapture() { (void)take(); }
  std::string take() {
    if (m_taken) return {};
    m_taken = true;
    std::string text = testing::internal::GetCapturedStderr();
    std::cerr << text;
    return text;
  }

 private:
  bool m_taken = false;
};

class NetworkStory : public ::testing::Test {
 protected:
  test::DevServiceProcess& service = test::fresh_dev_service();
  test::TempDir dir;
  std::unique_ptr<test::HeadlessApp> app;
  std::vector<std::string> replies;
  // The share's folder as the server keeps it, and the share as the user types it.
  fs::path share;
  std::string root;
  std::string address;

  void SetUp() override {
    if (const auto why = test::SmbServer::unavailable(); !why.empty()) GTEST_FAIL() << why;
    share = server().folder();
    root = server().root();
    address = server().address();
    test::unmount_all(address);
    for (const auto& entry : fs::directory_iterator(share)) fs::remove_all(entry.path());
    ASSERT_NO_FATAL_FAILURE(start_signed_in(dir.path()));
  }
  // The application on `folder` (a fresh one when empty), signed in with the company chosen.
  void start_signed_in(const fs::path& folder) {
    app.reset();
    app = std::make_unique<test::HeadlessApp>(test::HeadlessApp::Options{.root = folder,
                                                                         .service_url = service.base_url(),
                                                                         .trust_pem = service.ca_pem(),
                                                                         .keyring = true,
                                                                         .gvfs_shares = 30s});
    ASSERT_TRUE(call("begin_login", {{"differentAccount", false}}).has_value());
    ASSERT_TRUE(service.confirm_in_browser(app->browser().last()));
    ASSERT_TRUE(eventually([&] {
      auto status = app->call("auth_status");
      return status && (*status)["authenticated"] == true;
    }));
    ASSERT_TRUE(call("select_company", {{"tenantId", kCompany}}).has_value());
  }
  void TearDown() override {
    app.reset();
    test::unmount_all(address);
    for (const std::string& s : {address, std::string("nas2")}) (void)platform::make_keyring_store()->remove(s);
  }

  core::Answer call(std::string_view command, const Json& args = Json::object()) {
    auto answer = app->call(command, args);
    replies.push_back(std::string(command) + ": " + (answer ? answer->dump() : answer.error()));
    return answer;
  }

  Json network_input(std::string typed_root, Json password) {
    return {{"storage", "network"}, {"networkRoot", typed_root}, {"networkUser", kUser}, {"password", password},
            {"driveLetter", "Y"},   {"hotkey", false},           {"openExplorer", false}};
  }

  // Whether the share is mounted in this session (by anyone).
  bool mounted() { return !test::smb_mounts(address).empty(); }
  // Whether no mount of the share is left, given the moment GVfs's FUSE folder takes to show it.
  bool unmounted() { return test::smb_mounts_once(address, std::ranges::empty).empty(); }

  std::pair<std::string, std::string> add_order(std::string customer, std::string number) {
    const Json added = service.add_order(kCompany, {{"customerId", std::string(test::kFirstCustomer)},
                                                    {"customerCode", customer},
                                                    {"orderNumber", number},
                                                    {"orderYear", 2026},
                                                    {"status", "Completed"}});
    return {added.at("id").get<std::string>(), number};
  }

  // Whether the service stored an object whose key ends with `name`.
  bool uploaded(std::string_view name) {
    for (const auto& entry : service.requests()) {
      if (entry["method"] != "PUT" || entry["path"] != "/api/desktop/workspace/object") continue;
      for (const auto& [key, value] : entry["query"].get<std::vector<std::pair<std::string, std::string>>>())
        if (value.ends_with(name)) return true;
    }
    return false;
  }

  std::size_t log_lines_with(std::string_view text) {
    const std::string log = read_all(*app->data().diagnostics_log());
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  static Json activation(const std::string& id) {
    return {{"tenantId", kCompany},     {"jobId", id},           {"orderNumber", nullptr}, {"customerName", nullptr},
            {"confirmFolder", nullptr}, {"openExplorer", false}, {"resume", false}};
  }
};

TEST_F(NetworkStory, ShareTestSaveJobsArchiveAndSwitchesKeepThePasswordWhereItBelongs) {
  // Whatever the program writes to standard error (a failure's cause) is searched at the end.
  StderrCapture stderr_text;
  const std::string refused = "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.";
  // The share test puts the typed user and password to the server; nothing is stored by it.
  auto tested = call("test_network", {{"root", root}, {"user", kUser}, {"password", nullptr}, {"write", true}});
  ASSERT_TRUE(tested.has_value());
  EXPECT_EQ(*tested,
            (Json{{"reachable", false}, {"customersFolder", false}, {"writeOk", nullptr}, {"message", refused}}));
  tested = call("test_network", {{"root", root}, {"user", kUser}, {"password", "yanlış"}, {"write", false}});
  EXPECT_EQ((*tested)["message"], refused);
  tested = call("test_network",
                {{"root", "\\\\" + address + "\\yok"}, {"user", kUser}, {"password", kPassword}, {"write", false}});
  EXPECT_EQ((*tested)["reachable"], false);
  EXPECT_EQ((*tested)["message"], "Ağ klasörüne ulaşılamıyor (\\\\" + address +
                                      "). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.");
  EXPECT_FALSE(mounted());
  tested = call("test_network", {{"root", root}, {"user", kUser}, {"password", kPassword}, {"write", false}});
  EXPECT_EQ((*tested)["message"], "Bağlantı kuruldu. Müşteriler klasörü oluşturuldu.");
  EXPECT_TRUE(fs::is_directory(share / "Müşteriler"));
  EXPECT_TRUE(mounted());
  // Mounted now: a wrong password is still put to the server.
  tested = call("test_network", {{"root", root}, {"user", kUser}, {"password", "yanlış"}, {"write", true}});
  EXPECT_EQ((*tested)["message"], refused);
  tested = call("test_network", {{"root", root}, {"user", kUser}, {"password", kPassword}, {"write", true}});
  EXPECT_EQ((*tested)["writeOk"], true);
  EXPECT_EQ((*tested)["message"],
            "Bağlantı kuruldu. Müşteriler klasörü var. Yazma testi başarılı (geçici dosya silindi).");
  EXPECT_EQ(keyring_password(address), std::nullopt);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(share)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Müşteriler"});

  // Saving the network settings keeps the password in the keyring only.
  auto saved = call("save_storage_settings", {{"input", network_input(" " + root + "\\ ", kPassword)}});
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ((*saved)["storage"], "network");
  EXPECT_EQ((*saved)["networkRoot"], root);
  EXPECT_EQ((*saved)["passwordSaved"], true);
  EXPECT_EQ((*saved)["info"], nullptr);  // the share test already made the customers folder
  EXPECT_EQ(keyring_password(address), kPassword);
  EXPECT_EQ((*call("setup_state"))["stage"], "job");

  // A job on the share: its folder is made on the server and the letter is a link into the
  // share's mount; what is saved through it is on the server. No engine runs.
  const auto [job_id, number] = add_order("Deniz-07", "SP-2026-9701");
  auto opened = call("activate_job", activation(job_id));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  const std::string remote = root + "\\Müşteriler\\Deniz-07\\2026\\" + number;
  const fs::path job_on_server = share / "Müşteriler" / "Deniz-07" / "2026" / number;
  const fs::path job_in_mount =
      test::share_mount_folder(address, "isler") / "Müşteriler" / "Deniz-07" / "2026" / number;
  EXPECT_EQ((*opened)["drive"], (Json{{"letter", "Y"}, {"matches", true}, {"problem", nullptr}}));
  EXPECT_TRUE(fs::is_directory(job_on_server / "01 - Gelen Dosyalar"));
  EXPECT_EQ(app->drives().connection('Y'), remote);
  EXPECT_EQ(fs::read_symlink(app->drives().letter_path('Y')), job_in_mount);
  test::write_text(app->drives().letter_path('Y') / "06 - Teslim" / "teslim.txt", "sunucuya");
  EXPECT_EQ(test::read_text(job_on_server / "06 - Teslim" / "teslim.txt"), "sunucuya");
  auto status = call("sync_status");
  EXPECT_EQ((*status)["mode"], "network");
  EXPECT_EQ((*status)["status"]["phase"], "network");
  // The job's folder is shown as the user named the share, never by its local folder.
  EXPECT_EQ((*status)["folder"], remote);
  fs::create_directories(app->home_dir() / "Downloads");
  auto listing = call("downloads_list");
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ((*listing)["target"], remote + "\\01 - Gelen Dosyalar");
  core::TrayRefresher(app->app()).cycle();
  EXPECT_EQ(app->host().recording_tray().tooltip(), "Kelpo \u2013 " + number + ": Ağ klasörüne bağlı");
  // The share's markers are cleaned once in this run: nothing indexed there yet.
  EXPECT_EQ(log_lines_with("marker clean-up (network): deleted=0 failed=0\n"), 1u);

  // The drive command connects another letter to the job's folder on the share.
  auto mounted_k = call("mount_drive", {{"letter", "K"}, {"orderNumber", number}});
  ASSERT_TRUE(mounted_k.has_value()) << mounted_k.error();
  EXPECT_EQ(*mounted_k,
            (Json{{"mounted", true}, {"letter", "K"}, {"suggestion", nullptr}, {"message", "K: sürücüsü bağlandı."}}));
  EXPECT_EQ(app->drives().connection('K'), remote);
  EXPECT_EQ(app->drives().connection('Y'), std::nullopt);
  EXPECT_TRUE(fs::is_directory(app->drives().letter_path('K') / "06 - Teslim"));

  // Another order's folder on the share opens for looking, without a download or a note.
  const auto [other_id, other_number] = add_order("Deniz-07", "SP-2026-9702");
  fs::create_directories(share / "Müşteriler" / "Deniz-07" / "2026" / other_number);
  auto archived = call("archive_open", {{"tenantId", kCompany}, {"jobId", other_id}, {"confirmFolder", nullptr}});
  ASSERT_TRUE(archived.has_value()) << archived.error();
  EXPECT_EQ((*archived)["downloaded"], 0);
  EXPECT_EQ((*archived)["note"], nullptr);
  EXPECT_EQ(fs::path((*archived)["folder"].get<std::string>()),
            test::share_mount_folder(address, "isler") / "Müşteriler" / "Deniz-07" / "2026" / other_number);

  // To the local cache: no wait; the letter and the program's mount go. A file saved there then
  // waits to be uploaded.
  auto check = call("storage_switch_check", {{"target", "tolvu"}});
  EXPECT_EQ((*check)["status"], "go");
  ASSERT_TRUE(call("storage_switch", {{"target", "tolvu"}, {"wait", false}}).has_value());
  EXPECT_EQ(core::load_settings(app->data_dir()).storage, sync::StorageMode::tolvu);
  EXPECT_TRUE(unmounted());
  EXPECT_EQ(app->drives().connection('K'), std::nullopt);
  status = call("sync_status");
  EXPECT_EQ((*status)["mode"], "tolvu");
  const fs::path cache_folder = fs::path((*status)["folder"].get<std::string>());
  test::write_text(cache_folder / "teklif.txt", "bekleyen dosya");
  Json waiting;
  ASSERT_TRUE(eventually([&] {
    auto c = call("storage_switch_check", {{"target", "network"}});
    if (c) waiting = *c;
    return c && (*c)["status"] == "wait";
  }));
  EXPECT_EQ(waiting["unsent"], 1);
  EXPECT_EQ(call("storage_switch", {{"target", "network"}, {"wait", false}}).error(),
            "Tolvu'a yüklenmemiş dosyalar var. \"Bekle ve geç\" ile devam edin.");
  // With the wait: the switch goes through once the upload is done, and the share is mounted
  // again with the stored password.
  auto switched = std::async(std::launch::async, [&] {
    return app->call("storage_switch", {{"target", "network"}, {"wait", true}});
  });
  ASSERT_TRUE(
      eventually([&] { return switched.wait_for(0ms) == std::future_status::ready; }, {.clock = &app->clock()}));
  const auto switch_answer = switched.get();
  replies.push_back("storage_switch: " + (switch_answer ? switch_answer->dump() : switch_answer.error()));
  ASSERT_TRUE(switch_answer.has_value()) << switch_answer.error();
  EXPECT_EQ(core::load_settings(app->data_dir()).storage, sync::StorageMode::network);
  EXPECT_EQ((*call("sync_status"))["mode"], "network");
  EXPECT_EQ(app->drives().connection('Y'), remote);
  EXPECT_EQ(test::read_text(app->drives().letter_path('Y') / "06 - Teslim" / "teslim.txt"), "sunucuya");
  // The waiting file went to Tolvu before the switch answered: the cached job is stopped now.
  EXPECT_TRUE(uploaded("/teklif.txt"));
  EXPECT_EQ(log_lines_with("marker clean-up (network)"), 1u);

  // A save that cannot write the settings keeps the settings and the password in use.
  const std::string settings_before = test::read_text(app->data_dir() / "settings.json");
  fs::rename(app->data_dir() / "settings.json", dir.path() / "settings.keep");
  fs::create_directories(app->data_dir() / "settings.json" / "x");
  EXPECT_EQ(call("save_storage_settings", {{"input", network_input(root, kNewPassword)}}).error(),
            "Ayar kaydedilemedi.");
  EXPECT_EQ(keyring_password(address), kPassword);
  fs::remove_all(app->data_dir() / "settings.json");
  fs::rename(dir.path() / "settings.keep", app->data_dir() / "settings.json");

  // A release that fails (a file open through the letter) keeps them too, also for another
  // server, and the letter and the mount stay.
  {
    std::ofstream open_file(app->drives().letter_path('Y') / "açık.txt");
    open_file << "düzenleniyor";
    open_file.flush();
    EXPECT_EQ(call("save_storage_settings", {{"input", network_input("\\\\nas2\\isler", kNewPassword)}}).error(),
              "Ağ sürücüsü bırakılamadı. Açık dosyaları ve kopyalama işlemlerini kapatıp yeniden deneyin; iş "
              "değiştirilmedi.");
  }
  EXPECT_EQ(test::read_text(app->data_dir() / "settings.json"), settings_before);
  EXPECT_EQ(keyring_password(address), kPassword);
  EXPECT_EQ(keyring_password("nas2"), std::nullopt);
  EXPECT_EQ(app->drives().connection('Y'), remote);
  EXPECT_EQ(test::read_text(job_on_server / "açık.txt"), "düzenleniyor");

  // No password in the log, a reply, an event, standard error, any file the program wrote (the
  // data folder, the desktop folders, the drive table), the share's folder on the server, this
  // process's environment as it is now, or the command line or environment of this process and
  // the processes below it.
  const std::string log = read_all(*app->data().diagnostics_log());
  EXPECT_NE(log.find("storage mode switch from the panel"), std::string::npos);
  std::vector<std::string> places{log, stderr_text.take()};
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) places.push_back(read_all(e.path()));
  for (const auto& e : fs::recursive_directory_iterator(share)) places.push_back(read_all(e.path()));
  for (const auto& reply : replies) places.push_back(reply);
  for (const auto& event : app->host().emitted()) places.push_back(event.event + ": " + event.payload.dump());
  for (char** variable = environ; *variable; ++variable) places.emplace_back(*variable);
  for (int pid : own_processes())
    for (const char* file : {"cmdline", "environ"})
      places.push_back(read_all(fs::path("/proc") / std::to_string(pid) / file));
  ASSERT_GT(places.size(), 10u);
  for (const auto& text : places)
    for (const std::string& secret : {kPassword, kNewPassword})
      EXPECT_EQ(text.find(secret), std::string::npos) << text.substr(0, 300);
}

TEST_F(NetworkStory, AStorageSwitchIsNoEndOfTheSetUpWhileItRuns) {
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  const auto [job_id, number] = add_order("Deniz-08", "SP-2026-9801");
  ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
  core::TrayRefresher refresher(app->app());
  refresher.cycle();
  const auto window_ops = [&] {
    app->application().tasks().wait_idle();
    auto ops = app->host().operations();
    app->host().clear_records();
    return ops;
  };
  window_ops();
  ASSERT_TRUE(test::folder_menu_present(*app->desktop().folders));

  std::future<Result<void>> switched;
  {
    // The records of archive files are taken over after the share's job is out of the slot and
    // before the cached one is in: holding them keeps the switch in that moment.
    std::unique_lock moment(app->workspace().archive_records_lock);
    switched = std::async(std::launch::async,
                          [&] { return core::storage_switch(app->app(), sync::StorageMode::tolvu, false); });
    ASSERT_TRUE(eventually([&] { return !workspace::active_job_snapshot(app->workspace()); }));
    refresher.cycle();
    EXPECT_EQ(window_ops(), std::vector<std::string>{});
    EXPECT_TRUE(test::folder_menu_present(*app->desktop().folders));
  }
  const auto answer = switched.get();
  ASSERT_TRUE(answer.has_value()) << answer.error().describe();
  EXPECT_EQ(workspace::active_job_snapshot(app->workspace())->job_id, job_id);
  EXPECT_EQ((*call("sync_status"))["mode"], "tolvu");
  refresher.cycle();
  EXPECT_EQ(window_ops(), std::vector<std::string>{});
  EXPECT_TRUE(test::folder_menu_present(*app->desktop().folders));
}

TEST_F(NetworkStory, ASwitchTheShareCannotTakeLeavesTheJobWhereItWas) {
  // The local cache, with the share's settings and password stored beside it.
  Json local = network_input(root, kPassword);
  local["storage"] = "tolvu";
  ASSERT_TRUE(call("save_storage_settings", {{"input", local}}).has_value());
  const auto [job_id, number] = add_order("Deniz-09", "SP-2026-9901");
  ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
  EXPECT_EQ(*call("storage_switch_check", {{"target", "tolvu"}}),
            (Json{{"status", "same"},
                  {"message", nullptr},
                  {"unsent", 0},
                  {"sentence", "Tolvu ve ağ klasörleri ayrıdır; dosyalar taşınmaz."}}));

  // Without the stored password the settings are needed first; nothing changes.
  ASSERT_TRUE(platform::make_keyring_store()->remove(address).has_value());
  const std::string missing = "Ağ klasörü şifresi kayıtlı değil. Ayarlar'dan girin.";
  auto check = call("storage_switch_check", {{"target", "network"}});
  EXPECT_EQ((*check)["status"], "needsSettings");
  EXPECT_EQ((*check)["message"], missing);
  EXPECT_EQ(call("storage_switch", {{"target", "network"}, {"wait", true}}).error(), "AYAR_GEREKLI:" + missing);
  EXPECT_EQ(core::load_settings(app->data_dir()).storage, sync::StorageMode::tolvu);
  ASSERT_TRUE(call("save_storage_settings", {{"input", local}}).has_value());
  EXPECT_EQ(keyring_password(address), kPassword);

  // On the share the order's folder may lie under another customer: the activation there asks
  // for a confirmation, which the panel cannot give. The job goes back to the local cache.
  fs::create_directories(share / "Müşteriler" / "Başka" / "2026" / number);
  auto switched = std::async(std::launch::async, [&] {
    return app->call("storage_switch", {{"target", "network"}, {"wait", true}});
  });
  ASSERT_TRUE(
      eventually([&] { return switched.wait_for(0ms) == std::future_status::ready; }, {.clock = &app->clock()}));
  const auto answer = switched.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(),
            "Ağ klasöründe bu işe ait olabilecek bir klasör bulundu, onay gerekiyor. Ayarlar'dan ağ moduna geçip işi "
            "yeniden seçin.");
  EXPECT_EQ(core::load_settings(app->data_dir()).storage, sync::StorageMode::tolvu);
  const auto status = call("sync_status");
  EXPECT_EQ((*status)["mode"], "tolvu");
  EXPECT_EQ(workspace::active_job_snapshot(app->workspace())->job_id, job_id);
  EXPECT_FALSE(fs::exists(share / "Müşteriler" / "Deniz-09"));
  EXPECT_EQ(log_lines_with("storage mode switch from the panel"), 1u);
}

// A move of downloads into a job on the share that died half way left its temporary in the job's
// incoming folder: the job's next activation (as at the program's next start) removes it and
// leaves the user's files as they are.
TEST_F(NetworkStory, AMoveThatDiedLeavesNoTemporaryAtTheJobsNextStart) {
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  const auto [job_id, number] = add_order("Deniz-08", "SP-2026-9801");
  ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
  const fs::path incoming = share / "Müşteriler" / "Deniz-08" / "2026" / number / "01 - Gelen Dosyalar";
  const std::string temporary = std::string(places::kMoveTempPrefix) + "0.tmp";
  // Written through the job's letter, as the move that died wrote them: a file put in the server's
  // own folder behind GVfs's back may not show in its FUSE folder yet when the next start looks.
  const fs::path through_letter = app->drives().letter_path('Y') / "01 - Gelen Dosyalar";
  test::write_text(through_letter / temporary, "yarım kopya");
  test::write_text(through_letter / "teklif.pdf", "teklif");

  auto again = call("activate_job", activation(job_id));
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_FALSE(fs::exists(incoming / temporary));
  EXPECT_EQ(test::read_text(incoming / "teklif.pdf"), "teklif");
}

// "İndirilenleri aktif işe taşı" on a job on the share: the Downloads folder is on another file
// system, so each entry is copied through GVfs's FUSE folder and then deleted. The share keeps
// no permission bits or times of ours; the contents and the names arrive, the sources go, and no
// temporary stays behind.
TEST_F(NetworkStory, DownloadsMoveOntoTheShareAndLeaveTheDownloadsFolder) {
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  const auto [job_id, number] = add_order("Deniz-09", "SP-2026-9802");
  ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
  const fs::path incoming = share / "Müşteriler" / "Deniz-09" / "2026" / number / "01 - Gelen Dosyalar";
  const fs::path downloads = app->home_dir() / "Downloads";
  const std::string big(3 << 20, 'b');
  test::write_text(downloads / "teklif.pdf", "teklif içeriği");
  test::write_text(downloads / "Çizimler" / "kat planı.dwg", big);
  test::write_text(downloads / "Çizimler" / "eski" / "not.txt", "not");
  test::write_text(downloads / "salt okunur.txt", "okunur");
  fs::permissions(downloads / "salt okunur.txt", fs::perms(0444));
  // A name the incoming folder already holds gets the next free one.
  test::write_text(incoming / "teklif.pdf", "önceki");

  auto moved = call("downloads_move", {{"names", {"teklif.pdf", "Çizimler", "salt okunur.txt"}}});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  const Json pairs = Json::array({Json::array({"teklif.pdf", "teklif (2).pdf"}), Json::array({"Çizimler", "Çizimler"}),
                                  Json::array({"salt okunur.txt", "salt okunur.txt"})});
  EXPECT_EQ(*moved, (Json{{"moved", pairs}, {"failed", Json::array()}}));
  EXPECT_EQ(read_all(incoming / "teklif (2).pdf"), "teklif içeriği");
  EXPECT_EQ(read_all(incoming / "teklif.pdf"), "önceki");
  EXPECT_TRUE(read_all(incoming / "Çizimler" / "kat planı.dwg") == big) << "kat planı.dwg differs";
  EXPECT_EQ(read_all(incoming / "Çizimler" / "eski" / "not.txt"), "not");
  EXPECT_EQ(read_all(incoming / "salt okunur.txt"), "okunur");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(downloads)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(incoming)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"salt okunur.txt", "teklif (2).pdf", "teklif.pdf", "Çizimler"}));
}

// What a share cannot hold stays in the Downloads folder with a text that names why: a name with
// a character the share refuses or a dot or blank at its end, a symbolic link, and a folder with
// either inside. Nothing of such an entry reaches the share, not even a part of a folder that
// was looked at first; the entries the share can hold move as always.
TEST_F(NetworkStory, DownloadsTheShareCannotHoldStayAndSayWhy) {
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  const auto [job_id, number] = add_order("Deniz-10", "SP-2026-9803");
  ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
  const fs::path incoming = share / "Müşteriler" / "Deniz-10" / "2026" / number / "01 - Gelen Dosyalar";
  const fs::path downloads = app->home_dir() / "Downloads";
  const std::string big(3 << 20, 'b');
  const std::vector<std::string> refused_files = {"iki:nokta.txt", "soru?.txt", "ters\\bölü.txt", "sürüm 2.", "not "};
  for (const auto& name : refused_files) test::write_text(downloads / name, "içerik " + name);
  test::write_text(downloads / "Çizimler" / "kat planı.dwg", big);
  test::write_text(downloads / "Çizimler" / "eski" / "yıldız*.dwg", "eski");
  test::write_text(downloads / "Bağlı" / "a.txt", "A");
  fs::create_symlink("a.txt", downloads / "Bağlı" / "kısayol");
  fs::create_symlink("teklif.pdf", downloads / "bağlantı");
  test::write_text(downloads / "teklif.pdf", "teklif");

  std::vector<std::string> names = refused_files;
  for (const std::string name : {"Çizimler", "Bağlı", "bağlantı", "teklif.pdf"}) names.push_back(name);
  auto moved = call("downloads_move", {{"names", names}});
  ASSERT_TRUE(moved.has_value()) << moved.error();
  const auto pair = [](std::string_view a, std::string_view b) { return Json::array({a, b}); };
  const Json failed = Json::array({
      pair("iki:nokta.txt", R"(Taşınamadı: ağ klasörü bu adı kabul etmiyor (":" işareti).)"),
      pair("soru?.txt", R"(Taşınamadı: ağ klasörü bu adı kabul etmiyor ("?" işareti).)"),
      pair("ters\\bölü.txt", R"(Taşınamadı: ağ klasörü bu adı kabul etmiyor ("\" işareti).)"),
      pair("sürüm 2.", "Taşınamadı: ağ klasörü bu adı kabul etmiyor (sonda nokta)."),
      pair("not ", "Taşınamadı: ağ klasörü bu adı kabul etmiyor (sonda boşluk)."),
      pair("Çizimler", R"(Taşınamadı: ağ klasörü içerideki "eski/yıldız*.dwg" adını kabul etmiyor ("*" işareti).)"),
      pair("Bağlı", R"(Taşınamadı: içerideki "kısayol" sembolik bağlantısı ağ klasöründe oluşturulamıyor.)"),
      pair("bağlantı", "Taşınamadı: ağ klasöründe sembolik bağlantı oluşturulamıyor."),
  });
  EXPECT_EQ(*moved, (Json{{"moved", Json::array({pair("teklif.pdf", "teklif.pdf")})}, {"failed", failed}}));

  // Everything refused is still where it was, whole; the share holds only what moved.
  for (const auto& name : refused_files) EXPECT_EQ(read_all(downloads / name), "içerik " + name) << name;
  EXPECT_TRUE(read_all(downloads / "Çizimler" / "kat planı.dwg") == big) << "kat planı.dwg differs";
  EXPECT_EQ(read_all(downloads / "Çizimler" / "eski" / "yıldız*.dwg"), "eski");
  EXPECT_EQ(fs::read_symlink(downloads / "Bağlı" / "kısayol"), "a.txt");
  EXPECT_EQ(fs::read_symlink(downloads / "bağlantı"), "teklif.pdf");
  std::vector<std::string> arrived;
  for (const auto& entry : fs::recursive_directory_iterator(incoming))
    arrived.push_back(entry.path().lexically_relative(incoming).string());
  EXPECT_EQ(arrived, std::vector<std::string>{"teklif.pdf"});
  EXPECT_EQ(read_all(incoming / "teklif.pdf"), "teklif");
}

// The job step keeps only the share's own failures, beside the storage settings that mend them.
// The question about an order's folder found under another customer and a failure of the
// program's own records are no failure of the share, and no setting mends them.
TEST_F(NetworkStory, TheFolderQuestionAndTheProgramsOwnRecordsAreNoProblemOfTheShare) {
  const auto [elsewhere_id, elsewhere_number] = add_order("Deniz-11", "SP-2026-9811");
  const auto [unrecorded_id, unrecorded_number] = add_order("Deniz-11", "SP-2026-9812");
  fs::create_directories(share / "Müşteriler" / "Başka-01" / "2026" / elsewhere_number);
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  const auto share_problem = [&] { return (*call("setup_state"))["shareProblem"]; };

  const auto asked = call("activate_job", activation(elsewhere_id));
  ASSERT_FALSE(asked.has_value());
  EXPECT_TRUE(asked.error().starts_with("ONAY_GEREKLI:")) << asked.error();
  EXPECT_TRUE(asked.error().ends_with("/Müşteriler/Başka-01/2026/" + elsewhere_number)) << asked.error();
  EXPECT_EQ(share_problem(), Json(nullptr));

  // A folder stands where the program keeps its index of job folders: the job's folder is made
  // on the share, but the program cannot note where.
  const fs::path index = *app->data().job_folders();
  fs::create_directories(index);
  const auto unrecorded = call("activate_job", activation(unrecorded_id));
  ASSERT_FALSE(unrecorded.has_value());
  EXPECT_EQ(unrecorded.error(), "İş klasörü eşlemesi kaydedilemedi.");
  EXPECT_TRUE(fs::is_directory(share / "Müşteriler" / "Deniz-11" / "2026" / unrecorded_number));
  EXPECT_EQ(share_problem(), Json(nullptr));
}

// Giving the letter back ends the program's own mount of the share; a mount the user made
// (in the file manager, before the program) stays, whatever gives the letter back: the drive
// command, the exit, or signing out with the job files cleared.
TEST_F(NetworkStory, TheDriveGivenBackTakesOnlyTheProgramsOwnMountWithIt) {
  const struct {
    std::string how;
    bool users_mount;
  } cases[] = {{"unmount_drive", false}, {"unmount_drive", true}, {"exit", false},
               {"exit", true},           {"sign_out", false},     {"sign_out", true}};
  std::size_t round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how + (c.users_mount ? " with the user's mount" : " with the program's mount"));
    if (round++ > 0) {
      // A fresh start, signed in again, for every case.
      test::unmount_all(address);
      ASSERT_NO_FATAL_FAILURE(start_signed_in({}));
    }
    if (c.users_mount) {
      ASSERT_TRUE(test::user_mount(address, "isler", kUser, kPassword));
    }
    ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
    const auto [job_id, number] = add_order("Deniz-11", "SP-2026-11" + std::to_string(round));
    ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
    ASSERT_TRUE(app->drives().connection('Y').has_value());
    ASSERT_TRUE(mounted());

    if (c.how == "unmount_drive") {
      ASSERT_TRUE(call("unmount_drive").has_value());
    } else if (c.how == "exit") {
      core::run_exit_handler(app->app());
    } else {
      ASSERT_TRUE(call("sign_out", {{"deleteFiles", true}}).has_value());
    }
    EXPECT_EQ(app->drives().connection('Y'), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status(app->drives().letter_path('Y'))));
    // The user's own mount stays; the program's goes.
    EXPECT_TRUE(c.users_mount ? mounted() : unmounted());
    // The job's files stay on the server.
    EXPECT_TRUE(fs::is_directory(share / "Müşteriler" / "Deniz-11" / "2026" / number / "01 - Gelen Dosyalar"));
  }
}

// The connection diagnosis measures the job's folder on the share: 8 MiB written there and read
// back, and nothing of it left on the server.
TEST_F(NetworkStory, TheDiagnosisMeasuresTheJobFolderOnTheShare) {
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  const auto [job_id, number] = add_order("Deniz-12", "SP-2026-1201");
  ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
  const fs::path job_on_server = share / "Müşteriler" / "Deniz-12" / "2026" / number;
  const auto listing = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(job_on_server)) names.push_back(e.path().filename().string());
    std::ranges::sort(names);
    return names;
  };
  const auto before = listing();

  auto measured = call("network_diagnostics", {{"tenantId", kCompany}, {"jobId", job_id}, {"write", true}});
  ASSERT_TRUE(measured.has_value()) << measured.error();
  EXPECT_EQ((*measured)["bytes"], 8 * 1024 * 1024);
  EXPECT_TRUE((*measured)["writeBytesPerSecond"].is_number());
  EXPECT_TRUE((*measured)["readBytesPerSecond"].is_number());
  EXPECT_GE((*measured)["accessMs"].get<double>(), 0.0);
  EXPECT_EQ(listing(), before);
}

// The share on a server of its own, which a test stops (a server gone) or freezes (a server that
// takes connections and never answers: a sleeping NAS, a firewall that drops packets).
class ShareAway : public NetworkStory {
 protected:
  std::optional<test::SmbServer> away;
  const std::string unreachable_text() const {
    return "Ağ klasörüne ulaşılamıyor (\\\\" + address +
           "). Ağ bağlantısını ve kök yolu kontrol edin. Sürücü bağlanmadı.";
  }

  void SetUp() override {
    NetworkStory::SetUp();
    if (HasFatalFailure()) return;
    away.emplace();
    share = away->folder();
    root = away->root();
    address = away->address();
  }
  void TearDown() override {
    if (away) away->thaw();
    NetworkStory::TearDown();
    away.reset();
  }

  // A job on the away server's share, its letter pointing at it.
  void open_job(const std::string& customer, const std::string& order) {
    ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
    const auto [job_id, number] = add_order(customer, order);
    job = job_id;
    auto opened = call("activate_job", activation(job_id));
    ASSERT_TRUE(opened.has_value()) << opened.error();
    ASSERT_EQ((*opened)["drive"], (Json{{"letter", "Y"}, {"matches", true}, {"problem", nullptr}}));
  }
  std::string job;

  // The panel's drive line, and how long the panel waited for it.
  std::pair<Json, std::chrono::steady_clock::duration> panel_drive() {
    const auto start = std::chrono::steady_clock::now();
    auto panel = call("panel_state");
    const auto took = std::chrono::steady_clock::now() - start;
    if (!panel) return {Json(panel.error()), took};
    return {(*panel)["drive"], took};
  }
};

// With the server gone the letter's folder answers with errors: the panel's next look shows the
// drive's problem in place of a drive that matches, and it is back once the server is.
TEST_F(ShareAway, ThePanelsDriveLineTellsAServerThatIsGone) {
  ASSERT_NO_FATAL_FAILURE(open_job("Deniz-21", "SP-2026-2101"));
  EXPECT_EQ(panel_drive().first, (Json{{"letter", "Y"}, {"matches", true}, {"problem", nullptr}}));
  away->stop();
  const auto [drive, took] = panel_drive();
  EXPECT_EQ(drive, (Json{{"letter", "Y"}, {"matches", false}, {"problem", unreachable_text()}}));
  EXPECT_LT(took, 10s);
}

// A server that never answers holds no command past its limit of 30 s for all its share work:
// the share test, the diagnosis and an activation each answer within 35 s that the share cannot
// be reached, and the panel's drive line says so without waiting on the share.
TEST_F(ShareAway, AServerThatNeverAnswersHoldsNoCommandPastItsLimit) {
  ASSERT_NO_FATAL_FAILURE(open_job("Deniz-22", "SP-2026-2201"));
  const auto [other_id, other_number] = add_order("Deniz-22", "SP-2026-2202");
  away->freeze();
  const auto timed = [&](std::string_view command, const Json& args) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = call(command, args);
    return std::pair{std::move(answer), std::chrono::steady_clock::now() - start};
  };

  const auto [drive, panel_took] = panel_drive();
  EXPECT_EQ(drive, (Json{{"letter", "Y"}, {"matches", false}, {"problem", unreachable_text()}}));
  EXPECT_LT(panel_took, 10s);

  const auto [tested, test_took] =
      timed("test_network", {{"root", root}, {"user", kUser}, {"password", kPassword}, {"write", true}});
  ASSERT_TRUE(tested.has_value()) << tested.error();
  EXPECT_EQ((*tested)["reachable"], false);
  EXPECT_EQ((*tested)["message"], unreachable_text());
  EXPECT_LT(test_took, 35s);

  const auto [measured, diagnosis_took] =
      timed("network_diagnostics", {{"tenantId", kCompany}, {"jobId", job}, {"write", true}});
  EXPECT_EQ(measured.error(), "Ağdaki aktif iş klasörüne erişilemiyor.");
  EXPECT_LT(diagnosis_took, 35s);

  const auto [activated, activation_took] = timed("activate_job", activation(other_id));
  EXPECT_EQ(activated.error(), unreachable_text());
  EXPECT_LT(activation_took, 35s);
}

// A server that goes away while the job's folder is being made on the share: the activation says
// that the share cannot be reached, not that a folder could not be made for an input/output error.
TEST_F(ShareAway, AServerGoneWhileTheJobFolderIsMadeIsUnreachable) {
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  const auto [job_id, number] = add_order("Deniz-23", "SP-2026-2301");
  // The moment the job's first folder exists on the server, the server stops answering (so that
  // nothing more is made) and then ends.
  const UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  ASSERT_GE(watch.get(), 0);
  ASSERT_GE(::inotify_add_watch(watch.get(), (share / "Müşteriler").c_str(), IN_CREATE), 0);
  bool gone = false;
  std::thread stopper([&] {
    pollfd ready{watch.get(), POLLIN, 0};
    if (::poll(&ready, 1, 60'000) != 1) return;
    away->freeze();
    away->stop();
    gone = true;
  });
  const auto activated = call("activate_job", activation(job_id));
  stopper.join();
  ASSERT_TRUE(gone) << "the job's folder was never begun on the server";
  ASSERT_FALSE(activated.has_value());
  EXPECT_EQ(activated.error(), unreachable_text());
}

// Whatever gives the letter back at the end (the exit, signing out, every job stopping as another
// company is chosen), a file held open below the share's mount keeps neither the letter nor the
// program's mount: the release is forced.
TEST_F(NetworkStory, AFileHeldOpenKeepsNeitherTheLetterNorTheMount) {
  std::size_t round = 0;
  for (const std::string how : {"exit", "sign_out", "select_company"}) {
    SCOPED_TRACE(how);
    if (round++ > 0) {
      test::unmount_all(address);
      ASSERT_NO_FATAL_FAILURE(start_signed_in({}));
    }
    ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
    const auto [job_id, number] = add_order("Deniz-13", "SP-2026-130" + std::to_string(round));
    ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
    const int held =
        ::open((app->drives().letter_path('Y') / "açık.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);

    if (how == "exit") {
      core::run_exit_handler(app->app());
    } else if (how == "sign_out") {
      ASSERT_TRUE(call("sign_out", {{"deleteFiles", false}}).has_value());
    } else {
      ASSERT_TRUE(call("select_company", {{"tenantId", std::string(test::kSecondCompany)}}).has_value());
    }
    EXPECT_EQ(app->drives().connection('Y'), std::nullopt);
    EXPECT_FALSE(fs::exists(fs::symlink_status(app->drives().letter_path('Y'))));
    EXPECT_FALSE(mounted());
    ::close(held);
  }
}

// A user name with its domain ("OFIS\ali") logs on to the server in that domain, from the share
// test as from a job's activation.
TEST_F(NetworkStory, AUserNameWithADomainReachesTheServerWithIt) {
  const std::string user = "OFIS\\" + kUser;
  const std::string logged_on = "user [OFIS]\\[" + kUser + "]";
  const std::size_t before = [&] {
    std::size_t n = 0;
    const std::string log = server().log();
    for (auto at = log.find(logged_on); at != std::string::npos; at = log.find(logged_on, at + 1)) ++n;
    return n;
  }();
  auto tested = call("test_network", {{"root", root}, {"user", user}, {"password", kPassword}, {"write", false}});
  ASSERT_TRUE(tested.has_value()) << tested.error();
  EXPECT_EQ((*tested)["reachable"], true) << (*tested)["message"];
  test::unmount_all(address);

  Json input = network_input(root, kPassword);
  input["networkUser"] = user;
  ASSERT_TRUE(call("save_storage_settings", {{"input", input}}).has_value());
  const auto [job_id, number] = add_order("Deniz-14", "SP-2026-1401");
  auto opened = call("activate_job", activation(job_id));
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ((*opened)["drive"]["matches"], true);

  // Both logged on in the domain (each its own mount); never without it.
  const std::string log = server().log();
  std::size_t after = 0;
  for (auto at = log.find(logged_on); at != std::string::npos; at = log.find(logged_on, at + 1)) ++after;
  EXPECT_GE(after, before + 2) << log;
}

// A share the user may read and not write: reached, and the settings form is told which part
// failed, with the customers folder missing and with it there; nothing is left on the share.
TEST_F(NetworkStory, AShareThatCanBeReadButNotWrittenIsToldApart) {
  const fs::path readable = server().folder("okunur");
  const std::string readable_root = server().root("okunur");
  fs::remove_all(readable / "Müşteriler");
  const Json args{{"root", readable_root}, {"user", kUser}, {"password", kPassword}, {"write", true}};

  auto tested = call("test_network", args);
  ASSERT_TRUE(tested.has_value()) << tested.error();
  EXPECT_EQ(*tested, (Json{{"reachable", true},
                           {"customersFolder", false},
                           {"writeOk", nullptr},
                           {"message", "Bağlantı kuruldu ama " + readable_root +
                                           " içine \"Müşteriler\" klasörü oluşturulamadı: yazma izni yok."}}));
  EXPECT_FALSE(fs::exists(readable / "Müşteriler"));

  fs::create_directory(readable / "Müşteriler");
  tested = call("test_network", args);
  ASSERT_TRUE(tested.has_value()) << tested.error();
  EXPECT_EQ(*tested, (Json{{"reachable", true},
                           {"customersFolder", true},
                           {"writeOk", false},
                           {"message", "Bağlantı kuruldu ama bu kullanıcıyla yazılamıyor."}}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(readable)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Müşteriler"});
}

// A label the program left on a letter it no longer holds (a run that ended without giving the
// letter back) goes at the next activation, though no connection of the letter was cancelled.
TEST_F(NetworkStory, AStaleLabelOfAFreeLetterGoesAtTheActivation) {
  ASSERT_TRUE(call("save_storage_settings", {{"input", network_input(root, kPassword)}}).has_value());
  workspace::change_resume(app->data(), [](account::Resume& resume) { resume.drive = "K"; });
  const fs::path bookmarks = *app->desktop().bookmarks.file();
  for (const char letter : {'K', 'Y'}) {
    ASSERT_FALSE(app->drives().used_letters().test(static_cast<std::size_t>(letter - 'A')));
    places::set_drive_label(app->desktop().bookmarks, app->drives(), letter, "Kelpo \u2013 SP-2026-0001");
  }
  const auto [job_id, number] = add_order("Deniz-15", "SP-2026-1501");
  ASSERT_TRUE(call("activate_job", activation(job_id)).has_value());
  EXPECT_EQ(test::bookmark_name(bookmarks, app->drives().letter_path('K')), std::nullopt);
  // The job's own letter carries the job's label.
  EXPECT_EQ(test::bookmark_name(bookmarks, app->drives().letter_path('Y')), "Kelpo \u2013 " + number);
}

}  // namespace
}  // namespace kelpo
