// The Downloads mover and the connection diagnosis as the panel calls them: the set-up they
// need, the active job they work on, and the replies' members and forms.

#include "core/panel/downloads_commands.hpp"

#include <gtest/gtest.h>

#include "core/settings/settings.hpp"
#include "core/settings/setup_state.hpp"
#include "places/network_diag.hpp"
#include "support/headless_app.hpp"

namespace kelpo::core {
namespace {
namespace fs = std::filesystem;
using json::Json;
using test::write_text;

// The application starts signed in, with a company and local storage chosen but no job in the
// active slot, so each test decides through activate() which job the commands find. A failed
// assertion in SetUp keeps the test body from running on a half-made set-up.
class PanelTools : public ::testing::Test {
 protected:
  void SetUp() override {
    app.sign_in();
    app.select_company("t1", "Firma");
    ASSERT_TRUE(app.choose_local_storage().has_value());
  }
  // This runs before the fixture's members are destroyed, so the job goes while the application it
  // belongs to still exists.
  void TearDown() override { *app.workspace().active.lock() = nullptr; }

  fs::path job_folder() const { return app.root() / "share" / "Müşteriler" / "Acme" / "2026" / "S-1"; }
  fs::path downloads() const { return app.home_dir() / "Downloads"; }

  // Puts the job straight into the active slot, replacing the one before, without going through an
  // activation command. The mode is set on the job alone; the saved settings keep the local
  // storage chosen in SetUp.
  void activate(sync::StorageMode mode, std::string folder = {}) {
    auto job = std::make_unique<workspace::JobRuntime>();
    job->tenant_id = "t1";
    job->job_id = "j1";
    job->order_number = "S-1";
    job->mode = mode;
    job->folder = folder.empty() ? job_folder() : fs::path(folder);
    job->shared = sync::make_sync_shared();
    // Only the default folder is made. A folder passed by the caller is left as it is, which the
    // live server test relies on to get a folder that cannot be reached.
    fs::create_directories(job_folder());
    *app.workspace().active.lock() = std::move(job);
  }

  // A success becomes text that cannot equal an expected error, so one comparison covers both
  // outcomes and a failing check prints the reply.
  static std::string failure(const Answer& answer) { return answer ? "(success) " + answer->dump() : answer.error(); }

  // The defaults name the job that activate() makes; a test changes one of them to ask about a job
  // that is not the active one.
  Json diagnose(bool write, std::string tenant = "t1", std::string job = "j1") {
    return Json{{"tenantId", tenant}, {"jobId", job}, {"write", write}};
  }

  test::HeadlessApp app;
};

TEST_F(PanelTools, EachNeedsTheWholeSetUpAndAnActiveJob) {
  const std::string steps(kSetupStepsFirst);
  const auto check_all = [&](const char* label) {
    // The same three checks run for each state, so the label tells which state a failure belongs
    // to.
    SCOPED_TRACE(label);
    EXPECT_EQ(failure(app.call("downloads_list")), steps);
    EXPECT_EQ(failure(app.call("downloads_move", Json{{"names", Json::array({"a.pdf"})}})), steps);
    EXPECT_EQ(failure(app.call("network_diagnostics", diagnose(false))), steps);
  };
  check_all("no job");
  // A dropped-job notice is no active job.
  app.workspace().set_dropped_notice("İş açılamadı.");
  check_all("a dropped job");
  app.workspace().set_dropped_notice(std::nullopt);

  activate(sync::StorageMode::network);
  // Saving default settings over the ones from SetUp takes the storage choice back while the job
  // stays active.
  ASSERT_TRUE(save_settings(app.data_dir(), Settings{}));
  check_all("storage not chosen");
  // The refused move stopped before its first change on disk; an accepted one makes this folder
  // even when it finds none of the names.
  EXPECT_FALSE(fs::exists(job_folder() / "01 - Gelen Dosyalar"));
}

TEST_F(PanelTools, TheListingShowsTheDownloadsFolderAndTheIncomingFolder) {
  activate(sync::StorageMode::tolvu);
  write_text(downloads() / "teklif.pdf", "12345");
  // A folder is listed with the size of what it holds: the 3 bytes of a.dwg.
  write_text(downloads() / "Çizimler" / "a.dwg", "abc");
  // A browser's unfinished download is left out of the items expected below.
  write_text(downloads() / "yarım.crdownload", "x");
  auto listed = app.call("downloads_list");
  ASSERT_TRUE(listed) << listed.error();
  // Sorted by the bytes of the lower-cased names: "ç" comes after every ASCII letter.
  EXPECT_EQ(listed->dump(), Json({{"folder", downloads().string()},
                                  {"target", (job_folder() / "01 - Gelen Dosyalar").string()},
                                  {"items", Json::array({Json{{"name", "teklif.pdf"}, {"isDir", false}, {"size", 5}},
                                                         Json{{"name", "Çizimler"}, {"isDir", true}, {"size", 3}}})}})
                                .dump());
  // The listing neither makes nor needs the incoming folder.
  EXPECT_FALSE(fs::exists(job_folder() / "01 - Gelen Dosyalar"));
}

TEST_F(PanelTools, TheDownloadsFolderOfTheUserDirsSettingIsUsed) {
  activate(sync::StorageMode::tolvu);
  write_text(app.home_dir() / ".config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/İndirilenler\"\n");
  write_text(app.home_dir() / "İndirilenler" / "sipariş.xlsx", "x");
  // A file in the default folder, which must be neither listed nor found by the move once the
  // setting names another folder.
  write_text(downloads() / "başka.pdf", "y");
  auto listed = app.call("downloads_list");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ((*listed)["folder"], (app.home_dir() / "İndirilenler").string());
  EXPECT_EQ((*listed)["items"], Json::array({Json{{"name", "sipariş.xlsx"}, {"isDir", false}, {"size", 1}}}));

  // One name that cannot be moved does not fail the command: the reply is a success that sorts the
  // names into moved and failed.
  auto moved = app.call("downloads_move", Json{{"names", Json::array({"sipariş.xlsx", "başka.pdf"})}});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->dump(),
            Json({{"moved", Json::array({Json::array({"sipariş.xlsx", "sipariş.xlsx"})})},
                  {"failed", Json::array({Json::array({"başka.pdf", "İndirilenler klasöründe bulunamadı."})})}})
                .dump());
  EXPECT_TRUE(fs::exists(job_folder() / "01 - Gelen Dosyalar" / "sipariş.xlsx"));
}

// The two commands treat the missing folder differently: the listing has nothing to answer and
// fails as a whole, while the move still answers name by name.
TEST_F(PanelTools, AMissingDownloadsFolderFailsTheListingAndFindsNoName) {
  activate(sync::StorageMode::network);
  EXPECT_EQ(failure(app.call("downloads_list")), "İndirilenler klasörü okunamadı: " + downloads().string());
  auto moved = app.call("downloads_move", Json{{"names", Json::array({"a.pdf"})}});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->dump(), R"({"moved":[],"failed":[["a.pdf","İndirilenler klasöründe bulunamadı."]]})");
  EXPECT_TRUE(fs::is_directory(job_folder() / "01 - Gelen Dosyalar"));
}

TEST_F(PanelTools, AMoveAnswersEachNameWithItsSavedNameOrItsReason) {
  activate(sync::StorageMode::tolvu);
  // The two files named rapor.pdf differ in content, so the reads at the end show which one got
  // the new name and that the older one was not overwritten.
  write_text(downloads() / "rapor.pdf", "yeni");
  write_text(downloads() / "yarım.part", "x");
  write_text(job_folder() / "01 - Gelen Dosyalar" / "rapor.pdf", "eski");
  // The names are taken in order. The first "rapor.pdf" leaves the Downloads folder, so the second
  // finds nothing there and fails without undoing the first.
  auto moved = app.call("downloads_move", Json{{"names", Json::array({"rapor.pdf", "yarım.part", "..", "rapor.pdf"})}});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->dump(),
            Json({{"moved", Json::array({Json::array({"rapor.pdf", "rapor (2).pdf"})})},
                  {"failed", Json::array({Json::array({"yarım.part", "İndirme henüz tamamlanmamış."}),
                                          Json::array({"..", "İndirilenler klasöründe bulunamadı."}),
                                          Json::array({"rapor.pdf", "İndirilenler klasöründe bulunamadı."})})}})
                .dump());
  EXPECT_EQ(test::read_text(job_folder() / "01 - Gelen Dosyalar" / "rapor (2).pdf"), "yeni");
  EXPECT_EQ(test::read_text(job_folder() / "01 - Gelen Dosyalar" / "rapor.pdf"), "eski");
}

TEST_F(PanelTools, TheDiagnosisIsForTheNetworkJobThePageShows) {
  const std::string changed(kJobOrModeChanged);
  // With no active job the set-up text comes first, before the ids or the mode are compared.
  EXPECT_EQ(failure(app.call("network_diagnostics", diagnose(true))), std::string(kSetupStepsFirst));
  // The ids match here; the job's mode alone makes the request stale.
  activate(sync::StorageMode::tolvu);
  EXPECT_EQ(failure(app.call("network_diagnostics", diagnose(false))), changed);
  activate(sync::StorageMode::network);
  // Ids are compared exactly: another case or a blank at the end is another job.
  for (const auto& args : {diagnose(false, "t2"), diagnose(false, "t1", "j2"), diagnose(false, "T1"),
                           diagnose(false, "t1", "J1"), diagnose(false, "t1 ")})
    EXPECT_EQ(failure(app.call("network_diagnostics", args)), changed) << args.dump();
}

TEST_F(PanelTools, TheDiagnosisMeasuresTheJobFolderAndLeavesNothingBehind) {
  activate(sync::StorageMode::network);
  write_text(job_folder() / "01 - Gelen Dosyalar" / "a.pdf", "A");
  // The application's clock is a test clock that does not move: the shortest time counts.
  const std::string at = "2025-12-06T05:46:40+00:00";
  // Without the write test no file is written or read, so both rates are null rather than zero and
  // the byte count is 0.
  auto quick = app.call("network_diagnostics", diagnose(false));
  ASSERT_TRUE(quick) << quick.error();
  EXPECT_EQ(quick->dump(), R"({"accessMs":0.0,"writeBytesPerSecond":null,"readBytesPerSecond":null,"bytes":0,)"
                           R"("checkedAt":")" +
                               at + R"("})");
  auto full = app.call("network_diagnostics", diagnose(true));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ((*full)["accessMs"], 0.0);
  // No time passes on the clock, so the rate is worked out with a floor of one microsecond in
  // place of a division by zero: 8,388,608 bytes / 0.000001 s. The access time has no such floor
  // and stays 0.0.
  EXPECT_EQ((*full)["writeBytesPerSecond"], 8'388'608.0 / 0.000001);
  EXPECT_EQ((*full)["readBytesPerSecond"], 8'388'608.0 / 0.000001);
  EXPECT_EQ((*full)["bytes"], 8'388'608u);
  EXPECT_EQ((*full)["checkedAt"], at);
  std::vector<std::string> left;
  // The folder made above is the only entry left, so the measuring file is gone.
  for (const auto& e : fs::directory_iterator(job_folder())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"01 - Gelen Dosyalar"});
  EXPECT_FALSE(app.application().flags().diagnosis_running.load());
}

// The live server is told by the job folder's name or by the share root it was reached through.
TEST_F(PanelTools, TheDiagnosisNeverWritesOnTheLiveServer) {
  const std::string live = "\\\\" + std::string(places::kLiveServerAddress) + "\\isler";
  // The server is named in the job's folder only. The write test is refused before the folder is
  // tried, otherwise the answer would be that it cannot be reached.
  activate(sync::StorageMode::network, live + "\\Müşteriler\\S-1");
  EXPECT_EQ(failure(app.call("network_diagnostics", diagnose(true))), std::string(places::kWriteTestOnLiveServer));
  // Without the write test the live server is measured like any folder (this one is not here).
  EXPECT_EQ(failure(app.call("network_diagnostics", diagnose(false))), std::string(places::kJobFolderUnreachable));

  // The folder is now an ordinary one that exists, and only the share's root names the live
  // server.
  activate(sync::StorageMode::network);
  workspace::ShareTexts share;
  share.root = *places::normalize_network_root(live);
  (*app.workspace().active.lock())->share = share;
  EXPECT_EQ(failure(app.call("network_diagnostics", diagnose(true))), std::string(places::kWriteTestOnLiveServer));
  auto measured = app.call("network_diagnostics", diagnose(false));
  ASSERT_TRUE(measured) << measured.error();
  EXPECT_EQ((*measured)["bytes"], 0u);
  EXPECT_FALSE(app.application().flags().diagnosis_running.load());
}

TEST_F(PanelTools, TheDiagnosisIsRefusedWhileOneRuns) {
  activate(sync::StorageMode::network);
  // Raising the application's own flag stands for a diagnosis under way in another call.
  auto& running = app.application().flags().diagnosis_running;
  running = true;
  for (const bool write : {false, true})
    EXPECT_EQ(failure(app.call("network_diagnostics", diagnose(write))), std::string(places::kDiagnosisRunning));
  // A refused call must leave the flag up, since it belongs to the run that raised it; clearing it
  // would let a second run start beside the first.
  EXPECT_TRUE(running.load());
  // The job folder is still empty, so the refusal came before the write test made its file.
  EXPECT_EQ(std::distance(fs::directory_iterator(job_folder()), fs::directory_iterator()), 0);
  running = false;
  EXPECT_TRUE(app.call("network_diagnostics", diagnose(true)));
}

}  // namespace
}  // namespace kelpo::core
