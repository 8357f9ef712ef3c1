// The storage settings: the form's input and its checks, the view with its drive warning, and
// saving through the command, with the share password kept or put back as the save goes.

#include "core/storage/storage_settings.hpp"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "base/fileio.hpp"
#include "core/settings/settings.hpp"
#include "places/drives.hpp"
#include "support/computer.hpp"
#include "support/headless_app.hpp"
#include "workspace/job_folder.hpp"
#include "workspace/resume.hpp"

namespace kelpo::core {
namespace {

namespace fs = std::filesystem;
using json::Json;
using test::HeadlessApp;

Json input(std::string storage = "tolvu", std::string root = "", std::string user = "", Json password = nullptr,
           std::string letter = "Y") {
  return {{"storage", storage},    {"networkRoot", root}, {"networkUser", user}, {"password", password},
          {"driveLetter", letter}, {"hotkey", false},     {"openExplorer", true}};
}

TEST(StorageInput, ReadsObjectAndArrayForms) {
  struct Case {
    const char* name;
    Json value;
    std::string error;  // empty: read
  };
  Json with_unknown = input("network", "\\\\srv\\isler", "ali", "pw");
  with_unknown["extra"] = 5;
  Json missing_user = input();
  missing_user.erase("networkUser");
  Json without_password = input();
  without_password.erase("password");
  Json enum_object = input();
  enum_object["storage"] = {{"network", nullptr}};
  Json enum_object_value = input();
  enum_object_value["storage"] = {{"network", 1}};
  Json bad_mode = input("ftp");
  Json number_letter = input();
  number_letter["driveLetter"] = 7;
  const Case cases[] = {
      {"object", with_unknown, ""},
      {"array", Json::array({"tolvu", "", "", nullptr, "Y", false, true}), ""},
      {"no password member", without_password, ""},
      {"enum as object", enum_object, ""},
      {"short array", Json::array({"tolvu", "", "", nullptr, "Y", false}),
       "invalid length 6, expected struct StorageInput with 7 elements"},
      {"missing member", missing_user, "missing field `networkUser`"},
      {"unknown mode", bad_mode, "unknown variant `ftp`, expected `tolvu` or `network`"},
      {"enum object with a value", enum_object_value, "invalid type: integer `1`, expected unit variant"},
      {"letter of the wrong type", number_letter, "invalid type: integer `7`, expected a string"},
      {"not a record", Json("x"), "invalid type: string \"x\", expected struct StorageInput"},
  };
  for (const auto& c : cases) {
    auto read = read_storage_input(c.value);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << (read ? "" : read.error());
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }

  const auto full = read_storage_input(with_unknown).value();
  EXPECT_EQ(full.storage, StorageMode::network);
  EXPECT_EQ(full.network_user, "ali");
  ASSERT_TRUE(full.password.has_value());
  EXPECT_EQ(full.password->reveal(), "pw");
  EXPECT_FALSE(full.hotkey);
  EXPECT_EQ(read_storage_input(enum_object)->storage, StorageMode::network);
  // An empty password is no new password.
  EXPECT_FALSE(read_storage_input(input("tolvu", "", "", "")).value().password.has_value());

  // A member given twice never reaches the reader: every request is read by the strict reader,
  // which refuses a repeated name.
  EXPECT_FALSE(json::parse_strict(R"({"input":{"storage":"tolvu","storage":"network"}})").has_value());
}

TEST(StorageInput, ChecksBeforeAnythingIsStored) {
  struct Case {
    Json value;
    std::string error;  // empty: accepted
  };
  const std::string long_user(256, 'u');
  const Case cases[] = {
      {input("tolvu", "", "", nullptr, "z:"), ""},
      {input("tolvu", "", "", nullptr, "C"), "Geçerli bir sürücü harfi girin (ör. Y)."},
      {input("tolvu", "", "", nullptr, " Y"), "Geçerli bir sürücü harfi girin (ör. Y)."},
      {input("tolvu", "", "", nullptr, "İ"), "Geçerli bir sürücü harfi girin (ör. Y)."},
      {input("tolvu", "", long_user), ""},
      {input("tolvu", "", long_user + "u"), "Kullanıcı adı geçersiz."},
      {input("tolvu", "", "ali\tveli"), "Kullanıcı adı geçersiz."},
      {input("tolvu", "", "al\u0085i"), "Kullanıcı adı geçersiz."},
      {input("tolvu", "srv\\isler"),
       "Ağ kök yolu \\\\sunucu\\paylaşım biçiminde olmalı (ör. \\\\dosya-sunucu\\isler)."},
      {input("network", "  "), "Ağ klasörü modu için kök yolu girin (ör. \\\\dosya-sunucu\\isler)."},
      {input("tolvu", "", "ali", "pw"), "Şifreyi kaydetmek için önce ağ kök yolunu girin."},
      {input("network", "", "ali", "pw"), "Ağ klasörü modu için kök yolu girin (ör. \\\\dosya-sunucu\\isler)."},
      {input("network", "\\\\srv\\isler", " ", "pw"), "Şifre için kullanıcı adı da girin."},
  };
  for (const auto& c : cases) {
    auto checked = check_storage_input(read_storage_input(c.value).value());
    if (c.error.empty())
      EXPECT_TRUE(checked.has_value()) << c.value.dump();
    else
      EXPECT_EQ(checked ? std::string() : checked.error().text, c.error) << c.value.dump();
  }
  const auto checked =
      check_storage_input(read_storage_input(input("network", " \\\\Srv\\isler\\\\ ", " ali ")).value());
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->user, "ali");
  EXPECT_EQ(checked->root->root, "\\\\Srv\\isler");
  EXPECT_EQ(checked->root->server, "Srv");
}

// A drive table, a cache and a credential store of their own, for the view.
struct ViewFixture : ::testing::Test, test::Computer {
  fs::path cache = *data.cache();
  fs::path usb = dir.path() / "usb";

  ViewFixture() {
    fs::create_directories(cache / "t1" / "job");
    fs::create_directories(usb);
  }
  StorageSettingsView view(const Settings& s) { return build_storage_view(s, std::nullopt, user_platform); }
};

TEST_F(ViewFixture, DriveWarningOnlyForLettersThatAreNotOurs) {
  Settings s;
  s.network_root = "\\\\srv\\share";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<std::string> letter;
    std::optional<std::string> warning;
  };
  const std::string in_use =
      "Y: sürücüsü başka bir bağlantı tarafından kullanılıyor. Ayarlar'dan başka bir harf seçin (Z: boş).";
  const Case cases[] = {
      {"free letter", [] {}, "Y", std::nullopt},
      {"unreadable letter counts as Y", [] {}, "ab", std::nullopt},
      {"substituted into the cache", [&] { ASSERT_TRUE(drives->subst('Y', cache / "t1" / "job")); }, "Y", std::nullopt},
      {"a USB disk", [&] { ASSERT_TRUE(drives->subst('Y', usb)); }, "Y", in_use},
      {"connected within the root, other letter case",
       [&] { ASSERT_TRUE(drives->connect('Y', "\\\\SRV\\Share\\Müşteriler\\x", usb)); }, "y", std::nullopt},
      {"connected to a share whose name only begins like the root",
       [&] { ASSERT_TRUE(drives->connect('Y', "\\\\srv\\share2\\x", usb)); }, "Y", in_use},
  };
  for (const auto& c : cases) {
    for (char l = 'D'; l <= 'Z'; ++l) {
      drives->unsubst(l);
      drives->disconnect(l);
    }
    c.arrange();
    s.drive_letter = c.letter;
    const auto v = view(s);
    EXPECT_EQ(v.drive_letter, "Y") << c.name;
    EXPECT_EQ(v.drive_warning, c.warning) << c.name;
  }
  // With every other letter taken there is nothing to suggest.
  drives->disconnect('Y');
  for (char l = 'D'; l <= 'Z'; ++l) ASSERT_TRUE(drives->subst(l, usb)) << l;
  s.drive_letter = "Y";
  EXPECT_EQ(view(s).drive_warning, "Y: sürücüsü kullanımda ve boş harf bulunamadı.");
}

TEST_F(ViewFixture, PasswordSavedAndDefaults) {
  Settings s;
  EXPECT_EQ(storage_view_json(view(s)), (Json{{"storage", "tolvu"},
                                              {"networkRoot", ""},
                                              {"networkUser", ""},
                                              {"passwordSaved", false},
                                              {"driveLetter", "Y"},
                                              {"driveWarning", nullptr},
                                              {"hotkey", true},
                                              {"openExplorer", true},
                                              {"hotkeyProblem", nullptr},
                                              {"info", nullptr}}));
  s.network_root = "\\\\Srv\\isler\\alt";
  EXPECT_FALSE(view(s).password_saved);
  ASSERT_TRUE(credentials.write("Srv", "ali", Secret("pw")).has_value());
  EXPECT_TRUE(view(s).password_saved);
  credentials.fail_all(true);
  EXPECT_FALSE(view(s).password_saved);  // a failed read is shown as none stored
}

// Signed in with a company chosen; no job yet.
struct SaveFixture : ::testing::Test {
  HeadlessApp app;
  SaveFixture() {
    app.sign_in();
    app.select_company("t1", "Kelpo Yapı");
  }
  core::Answer save(const Json& in) { return app.call("save_storage_settings", {{"input", in}}); }
  Settings settings() { return load_settings(app.data_dir()); }
  std::optional<std::string> password_of(std::string_view server) {
    auto read = app.credentials().read(server);
    if (!read || !*read) return std::nullopt;
    return std::string((*read)->secret.reveal());
  }
};

TEST_F(SaveFixture, LocalCacheSaveCompletesTheStorageStep) {
  HeadlessApp signed_out;
  EXPECT_EQ(signed_out.call("save_storage_settings", {{"input", input()}}).error(), "Önce giriş yapın.");
  EXPECT_FALSE(fs::exists(signed_out.data_dir() / "settings.json"));

  EXPECT_EQ((*app.call("setup_state"))["stage"], "storage");
  auto saved = save(input("tolvu", " \\\\srv\\isler\\ ", " ali ", nullptr, "k:"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ((*saved)["driveLetter"], "K");
  EXPECT_EQ((*saved)["networkRoot"], "\\\\srv\\isler");
  EXPECT_EQ((*saved)["hotkey"], false);
  EXPECT_EQ((*saved)["info"], nullptr);
  EXPECT_EQ(*app.call("get_storage_settings"), *saved);
  const Settings s = settings();
  EXPECT_EQ(s.storage_chosen, true);
  EXPECT_EQ(s.network_user, "ali");
  EXPECT_EQ(s.drive_letter, "K");
  EXPECT_EQ((*app.call("setup_state"))["stage"], "job");

  // Without a data folder nothing can be saved, and the form shows the defaults.
  HeadlessApp nowhere({.data_folder = false});
  nowhere.sign_in();
  EXPECT_EQ(nowhere.call("save_storage_settings", {{"input", input()}}).error(), "Ayar konumu bulunamadı.");
  EXPECT_EQ((*nowhere.call("get_storage_settings"))["driveLetter"], "Y");
}

TEST_F(SaveFixture, InputChecksComeBeforeTheWaitForQuietJobs) {
  ASSERT_TRUE(save(input()).has_value());
  // A background job with two errors, no pass running: a change of mode cannot wait for it.
  auto job = std::make_unique<workspace::JobRuntime>();
  job->tenant_id = "t1";
  job->job_id = "j1";
  job->shared = sync::make_sync_shared();
  {
    auto status = job->shared->status.lock();
    status->phase = sync::Phase::error;
    status->errors.resize(2);
  }
  app.workspace().background.lock()->push_back(std::move(job));

  EXPECT_EQ(save(input("network", "\\\\srv\\isler", "", nullptr, "C")).error(),
            "Geçerli bir sürücü harfi girin (ör. Y).");
  EXPECT_EQ(save(input("network", "\\\\srv\\isler")).error(),
            "2 eşitleme sorunu var; geçiş yapılmadı. Dosyalar yerel önbellekte duruyor.");
  EXPECT_EQ(settings().storage, StorageMode::tolvu);
  // Nothing that decides the job folder changed: no wait, and the background job stays.
  EXPECT_TRUE(save(input("tolvu", "", "", nullptr, "y")).has_value());
  EXPECT_EQ(app.workspace().background.lock()->size(), 1u);
}

// A change of mode from the local cache answers only once every job has uploaded what waits,
// checked on the application's clock; after ten minutes it gives up and changes nothing.
TEST_F(SaveFixture, AChangeOfModeWaitsForTheUploadsOrGivesUp) {
  const fs::path share = app.root() / "nas";
  fs::create_directories(share / "Müşteriler");
  app.shares().add_share("\\\\nas\\isler", share);
  ASSERT_TRUE(save(input()).has_value());
  // A job in the background with one file waiting; its engine is the test.
  auto job = std::make_unique<workspace::JobRuntime>();
  job->tenant_id = "t1";
  job->job_id = "j1";
  job->shared = sync::make_sync_shared();
  const auto shared = job->shared;
  const auto waiting = [&] {
    auto status = shared->status.lock();
    status->phase = sync::Phase::syncing;
    status->pending = {"teklif.pdf"};
  };
  waiting();
  app.workspace().background.lock()->push_back(std::move(job));
  const Json to_network = input("network", "\\\\nas\\isler");

  // Ten minutes without the upload done: the time-out, nothing saved.
  auto saving = std::async(std::launch::async, [&] { return save_storage_settings(app.app(), to_network); });
  ASSERT_TRUE(app.clock().wait_for_sleepers(1));
  EXPECT_EQ(saving.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  app.clock().advance(std::chrono::seconds(599));
  ASSERT_TRUE(app.clock().wait_for_sleepers(1));
  EXPECT_EQ(saving.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(shared->status.lock()->requested_scan, 1u) << "the job was asked for a fresh look";
  app.clock().advance(std::chrono::seconds(1));
  const auto timed_out = saving.get();
  ASSERT_FALSE(timed_out.has_value());
  EXPECT_EQ(timed_out.error().text,
            "Yüklemeler bitmedi; geçiş yapılmadı. Dosyalar bu bilgisayardaki önbellekte duruyor.");
  EXPECT_EQ(settings().storage, StorageMode::tolvu);
  EXPECT_EQ(settings().network_root, "");

  // The upload done while the save waits: the save goes through at its next look.
  saving = std::async(std::launch::async, [&] { return save_storage_settings(app.app(), to_network); });
  ASSERT_TRUE(app.clock().wait_for_sleepers(1));
  EXPECT_EQ(saving.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_EQ(settings().storage, StorageMode::tolvu);
  {
    auto status = shared->status.lock();
    status->pending.clear();
    status->completed_scan = status->requested_scan;
    status->phase = sync::Phase::idle;
  }
  app.clock().advance(std::chrono::milliseconds(500));
  const auto saved = saving.get();
  ASSERT_TRUE(saved.has_value()) << saved.error().text;
  EXPECT_EQ((*saved)["storage"], "network");
  EXPECT_EQ(settings().storage, StorageMode::network);
}

TEST_F(SaveFixture, TheOldServersPasswordGoesOnlyOnceTheNewSettingsStand) {
  ASSERT_TRUE(save(input("tolvu", "\\\\eski\\isler", "ali", "eski-şifre")).has_value());
  EXPECT_EQ(password_of("eski"), "eski-şifre");

  // Another share or folder on the same server keeps the password.
  ASSERT_TRUE(save(input("tolvu", "\\\\eski\\arsiv\\2026", "ali")).has_value());
  EXPECT_EQ(password_of("eski"), "eski-şifre");

  // A save that cannot write the settings keeps the settings and both passwords as they were,
  // also the one a new password for the same server would replace.
  const Settings before = settings();
  fs::remove(app.data_dir() / "settings.json");
  fs::create_directories(app.data_dir() / "settings.json" / "x");
  EXPECT_EQ(save(input("tolvu", "\\\\eski\\isler", "ali", "yeni-şifre")).error(), "Ayar kaydedilemedi.");
  EXPECT_EQ(password_of("eski"), "eski-şifre");
  EXPECT_EQ(save(input("tolvu", "\\\\yeni\\isler", "ali", "yeni-şifre")).error(), "Ayar kaydedilemedi.");
  EXPECT_EQ(password_of("eski"), "eski-şifre");
  EXPECT_EQ(password_of("yeni"), std::nullopt);
  fs::remove_all(app.data_dir() / "settings.json");
  ASSERT_TRUE(save_settings(app.data_dir(), before).has_value());

  // Moving to another server deletes the old server's password once the save went through.
  ASSERT_TRUE(save(input("tolvu", "\\\\yeni\\isler", "ali", "yeni-şifre")).has_value());
  EXPECT_EQ(password_of("eski"), std::nullopt);
  EXPECT_EQ(password_of("yeni"), "yeni-şifre");
  // Clearing the root deletes it too.
  ASSERT_TRUE(save(input()).has_value());
  EXPECT_EQ(password_of("yeni"), std::nullopt);
}

// Windows names one server however its letters are typed: retyping only their case keeps the
// stored password, in the one credential the server has, also when a new password replaces it.
TEST_F(SaveFixture, TheServerRetypedInOtherLettersKeepsItsPassword) {
  ASSERT_TRUE(save(input("tolvu", "\\\\nas\\isler", "ali", "şifre")).has_value());
  for (const char* root : {"\\\\NAS\\isler", "\\\\Nas\\arsiv"}) {
    SCOPED_TRACE(root);
    auto saved = save(input("tolvu", root, "ali"));
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ((*saved)["passwordSaved"], true);
    EXPECT_EQ(password_of("nas"), "şifre");
    const auto access = workspace::network_settings_check(app.credentials(), root, "ali");
    ASSERT_TRUE(access.has_value()) << access.error().text;
    EXPECT_EQ(access->password->reveal(), "şifre");
  }
  ASSERT_TRUE(save(input("tolvu", "\\\\NaS\\isler", "ali", "yeni")).has_value());
  EXPECT_EQ(password_of("nas"), "yeni");
  EXPECT_EQ(app.credentials().size(), 1u);
  // Another server still takes the password away.
  ASSERT_TRUE(save(input("tolvu", "\\\\nas2\\isler", "ali")).has_value());
  EXPECT_EQ(app.credentials().size(), 0u);
}

// In network mode the save checks the share after the settings are written: it tells when it
// made the customers folder, and a share it cannot use fails the save with the settings kept.
TEST_F(SaveFixture, ANetworkSaveChecksTheShareAfterwards) {
  const fs::path share = app.root() / "nas";
  fs::create_directories(share);
  app.shares().add_share("\\\\nas\\isler", share);
  auto saved = save(input("network", "\\\\nas\\isler"));
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ((*saved)["info"], "Müşteriler klasörü oluşturuldu.");
  EXPECT_TRUE(fs::is_directory(share / "Müşteriler"));
  EXPECT_EQ((*save(input("network", "\\\\nas\\isler")))["info"], nullptr);

  app.shares().require_password("nas", "ali", Secret("doğru"));
  EXPECT_EQ(save(input("network", "\\\\nas\\isler", "ali", "yanlış")).error(),
            "Ayarlar kaydedildi, ancak Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin.");
  EXPECT_EQ(settings().network_user, "ali");
  EXPECT_EQ(password_of("nas"), "yanlış");
}

// A save stops the jobs only when a job is active and the mode, the root, the user or the letter
// changed; then the resume record forgets the job and its letter and the main window hears of it.
TEST_F(SaveFixture, JobsStopOnlyWhenAJobIsActiveAndWhereItLivesChanged) {
  const fs::path share = app.root() / "nas";
  fs::create_directories(share / "alt");
  app.shares().add_share("\\\\nas\\isler", share);
  // Network mode to start with: no save below waits for syncs, and these jobs have no engine.
  ASSERT_TRUE(save(input("network", "\\\\nas\\isler")).has_value());
  const auto add_job = [&](std::string id, bool active) {
    auto job = std::make_unique<workspace::JobRuntime>();
    job->tenant_id = "t1";
    job->job_id = std::move(id);
    job->shared = sync::make_sync_shared();
    job->mode = active ? StorageMode::network : StorageMode::tolvu;
    if (active)
      *app.workspace().active.lock() = std::move(job);
    else
      app.workspace().background.lock()->push_back(std::move(job));
  };
  const std::string resume =
      R"({"company":{"tenantId":"t1","tenantName":"Kelpo Yapı"},"job":{"id":"j1","orderNumber":"SO-1",)"
      R"("customerName":"A"},"drive":"Y"})";
  const auto jobs = [&] {
    return std::pair(workspace::active_job_snapshot(app.workspace()).has_value(),
                     app.workspace().background.lock()->size());
  };

  // No job active: a new letter leaves the background job alone.
  add_job("j0", false);
  test::write_text(app.data_dir() / "resume.json", resume);
  app.host().clear_records();
  ASSERT_TRUE(save(input("network", "\\\\nas\\isler", "", nullptr, "K")).has_value());
  EXPECT_EQ(jobs(), std::pair(false, std::size_t{1}));
  EXPECT_EQ(app.host().emitted(), std::vector<test::RecordingHost::Emitted>{});
  EXPECT_EQ(test::read_text(app.data_dir() / "resume.json"), resume);

  // A job active, only the hotkey and the file manager changed: nothing stops.
  add_job("j1", true);
  Json others = input("network", "\\\\nas\\isler", "", nullptr, "k:");
  others["hotkey"] = true;
  others["openExplorer"] = false;
  ASSERT_TRUE(save(others).has_value());
  EXPECT_EQ(jobs(), std::pair(true, std::size_t{1}));
  EXPECT_EQ(app.host().emitted(), std::vector<test::RecordingHost::Emitted>{});

  // Each of the four changes, with a job active, stops every job.
  const struct {
    const char* name;
    Json input;
  } changes[] = {
      {"letter", input("network", "\\\\nas\\isler", "", nullptr, "L")},
      {"user", input("network", "\\\\nas\\isler", "ali", nullptr, "L")},
      {"root", input("network", "\\\\nas\\isler\\alt", "ali", nullptr, "L")},
      {"mode", input("tolvu", "\\\\nas\\isler\\alt", "ali", nullptr, "L")},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    if (!workspace::active_job_snapshot(app.workspace())) add_job("j1", true);
    add_job("j2", false);
    test::write_text(app.data_dir() / "resume.json", resume);
    app.host().clear_records();
    auto saved = save(c.input);
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ(jobs(), std::pair(false, std::size_t{0}));
    EXPECT_EQ(app.host().emitted(),
              (std::vector<test::RecordingHost::Emitted>{{"main", "job-cleared", Json(nullptr)}}));
    EXPECT_EQ(test::read_text(app.data_dir() / "resume.json"),
              R"({"company":{"tenantId":"t1","tenantName":"Kelpo Yapı"},"job":null,"drive":null})");
  }
}

}  // namespace
}  // namespace kelpo::core

namespace kelpo::core {
namespace {

TEST_F(SaveFixture, ShareTestUsesTheGivenOrTheStoredPassword) {
  const fs::path share = app.root() / "nas";
  fs::create_directories(share);
  app.shares().add_share("\\\\nas\\isler", share);
  app.shares().require_password("nas", "ali", Secret("doğru"));
  const auto test_network = [&](std::string root, std::string user, Json password, bool write) {
    return app.call("test_network", {{"root", root}, {"user", user}, {"password", password}, {"write", write}});
  };
  HeadlessApp signed_out;
  EXPECT_EQ(
      signed_out.call("test_network", {{"root", "x"}, {"user", ""}, {"password", nullptr}, {"write", false}}).error(),
      "Önce giriş yapın.");
  EXPECT_EQ(test_network("nas\\isler", "ali", nullptr, false).error(),
            "Ağ kök yolu \\\\sunucu\\paylaşım biçiminde olmalı (ör. \\\\dosya-sunucu\\isler).");
  EXPECT_EQ(*test_network("\\\\nas\\isler", "ali", nullptr, false),
            (Json{{"reachable", false},
                  {"customersFolder", false},
                  {"writeOk", nullptr},
                  {"message", "Kullanıcı adı veya şifre kabul edilmedi. Ayarlar'dan kontrol edin."}}));
  EXPECT_EQ(*test_network("\\\\nas\\isler\\", " ali ", "doğru", true),
            (Json{{"reachable", true},
                  {"customersFolder", true},
                  {"writeOk", true},
                  {"message",
                   "Bağlantı kuruldu. Müşteriler klasörü oluşturuldu. Yazma testi başarılı (geçici dosya silindi)."}}));
  // An empty password is the stored one; the test itself stores nothing.
  EXPECT_FALSE(app.credentials().contains("nas"));
  ASSERT_TRUE(app.credentials().write("nas", "başka", Secret("doğru")).has_value());
  EXPECT_EQ((*test_network("\\\\nas\\isler", "ali", "", false))["message"],
            "Bağlantı kuruldu. Müşteriler klasörü var.");
  app.credentials().fail_all(true);
  EXPECT_EQ(test_network("\\\\nas\\isler", "ali", nullptr, false).error(), "Masaüstü anahtarlığı okunamadı.");
  EXPECT_FALSE(fs::exists(app.data_dir() / "settings.json"));
}

}  // namespace
}  // namespace kelpo::core
