// The panel's commands on the recording host.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/panel/panel_commands.hpp"
#include "panel_answers.hpp"
#include "support/headless_app.hpp"
#include "workspace/job_drive.hpp"
#include "workspace/workspace.hpp"

namespace kelpo::core {
namespace {

using json::Json;
using test::HeadlessApp;

// Runs the panel's commands for picking a job, opening a link and opening the job's folder, and
// judges them by what the headless app recorded. A picked job leaves as an event to the main
// window, while links and folders go to the recording browser. Picking needs complete set-up,
// which this helper provides; the link and folder tests skip it and put an active job straight
// into the workspace with `activate`. Records are cleared between cases so that each one sees only
// its own effects.
void complete_setup_with_notice(HeadlessApp& app) {
  app.sign_in();
  app.select_company("t1", "Firma");
  ASSERT_TRUE(app.choose_local_storage().has_value());
  // The notice takes the place of an active job, which the selection tests do not have.
  app.workspace().set_dropped_notice("Bu sipariş iptal edilmiş.");
}

// The record sits under `job`, the name of the command's argument.
Json picked(std::string id) {
  return Json{{"job", Json{{"id", std::move(id)}, {"orderNumber", "S-1042"}, {"customerName", "Akın Yapı"}}}};
}

TEST(PanelSelectJob, HandsACheckedJobToTheMainWindow) {
  HeadlessApp app;
  // Set-up is looked at before the id.
  EXPECT_EQ(failure_of(app.call("panel_select_job", picked("not-an-id"), "panel")), kSetupFirst);
  complete_setup_with_notice(app);

  // The form is five groups of hex digits, 8-4-4-4-12, joined by hyphens, in either case. The
  // third id has F and 0 where a UUID carries its version and variant, and still passes, so those
  // digits are not checked. The refused ones have an underscore, one digit too few, one too many,
  // a "g", or nothing at all.
  const struct {
    std::string id;
    bool valid;
  } ids[] = {
      {"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f", true},  {"3F2A9C1E-7B4D-4E8A-9C2F-1A2B3C4D5E6F", true},
      {"3f2A9c1E-7b4D-Fe8a-0c2f-1A2b3C4d5E6f", true},  {"3f2a9c1e_7b4d-4e8a-9c2f-1a2b3c4d5e6f", false},
      {"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6", false},  {"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f0", false},
      {"3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6g", false}, {"", false},
  };
  for (const auto& c : ids) {
    // Without this, the count of one below would include the events of earlier ids.
    app.host().clear_records();
    const Answer a = app.call("panel_select_job", picked(c.id), "panel");
    if (!c.valid) {
      EXPECT_EQ(failure_of(a), "İş kimliği geçersiz.") << c.id;
      EXPECT_TRUE(app.host().emitted().empty());
      continue;
    }
    EXPECT_EQ(a, Answer(Json(nullptr))) << c.id;
    ASSERT_EQ(app.host().emitted().size(), 1u);
    const auto sent = app.host().emitted()[0];
    EXPECT_EQ(sent.label, std::optional<std::string>("main"));
    EXPECT_EQ(sent.event, "select-job");
    // The id goes out exactly as it came in; upper case is not folded.
    EXPECT_EQ(json::dump_compact(sent.payload),
              R"({"id":")" + c.id + R"(","orderNumber":"S-1042","customerName":"Akın Yapı"})");
  }
  // Neither activated nor shown: the main window's page does that.
  EXPECT_FALSE(app.host().window("main")->visible);

  // With no main window to receive the event, the command must report a failure instead of
  // answering null.
  app.host().remove_window("main");
  EXPECT_EQ(failure_of(app.call("panel_select_job", picked("3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f"), "panel")),
            "İş değiştirilemedi.");
}

TEST(PanelSelectJob, ARecordThatIsNoPickedJobIsAnArgumentError) {
  HeadlessApp app;
  complete_setup_with_notice(app);
  // The message names the argument and the command; the rows give only the reason that follows.
  const std::string prefix = "invalid args `job` for command `panel_select_job`: ";
  // Three rows use "x", which is no valid id, and still get the error about the record: its shape
  // is checked before the id's form. The number 7 is refused and not turned into text.
  const struct {
    Json job;
    std::string reason;
  } cases[] = {
      {Json{{"orderNumber", "S-1"}, {"customerName", "A"}}, "missing field `id`"},
      {Json{{"id", "x"}, {"customerName", "A"}}, "missing field `orderNumber`"},
      {Json{{"id", "x"}, {"orderNumber", 7}, {"customerName", "A"}}, "invalid type: integer `7`, expected a string"},
      {Json{{"id", "x"}, {"orderNumber", "S-1"}, {"customerName", nullptr}}, "invalid type: null, expected a string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_of(app.call("panel_select_job", Json{{"job", c.job}}, "panel")), prefix + c.reason);
  // Members the command does not name are ignored.
  Json extra = picked("3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f");
  extra["job"]["status"] = "Confirmed";
  EXPECT_EQ(app.call("panel_select_job", extra, "panel"), Answer(Json(nullptr)));
}

// An active job whose order carries these links.
void activate(HeadlessApp& app, account::SummaryLinks links) {
  auto job = std::make_unique<workspace::JobRuntime>();
  // Only the ids and links are set; a test that needs a folder assigns it afterwards.
  job->tenant_id = "t1";
  job->job_id = "3f2a9c1e-7b4d-4e8a-9c2f-1a2b3c4d5e6f";
  job->order_info.links = std::move(links);
  *app.workspace().active.lock() = std::move(job);
}

TEST(PanelOpenLink, OpensTheServicesLinkOfTheKind) {
  HeadlessApp app;
  // No active job comes first, whatever the kind.
  EXPECT_EQ(failure_of(app.call("panel_open_link", Json{{"kind", "orderDetail"}}, "panel")), "Aktif iş yok.");
  EXPECT_EQ(failure_of(app.call("panel_open_link", Json{{"kind", "nope"}}, "panel")), "Aktif iş yok.");

  // Two plain links, one on another host, one absent, and one with spaces around it and inside its
  // path.
  activate(app, {.order_detail = "https://app.kelpo.cloud/o/1",
                 .status_change = "https://app.kelpo.cloud/o/1/durum",
                 .new_order = "https://evil.example/o/new",
                 .collection = std::nullopt,
                 .archive = " https://app.kelpo.cloud/o/1/eski siparis "});
  // A link on another host and an absent link give the same refusal, while an unknown kind has its
  // own. Kinds are case-sensitive, so "OrderDetail" is unknown. For the archive link the outer
  // spaces are removed and the inner one becomes %20.
  const struct {
    std::string kind;
    std::optional<std::string> failure;
    std::string opened;
  } cases[] = {
      {"orderDetail", std::nullopt, "https://app.kelpo.cloud/o/1"},
      {"statusChange", std::nullopt, "https://app.kelpo.cloud/o/1/durum"},
      // The browser gets the link as it was checked: read and written back as a browser would.
      {"archive", std::nullopt, "https://app.kelpo.cloud/o/1/eski%20siparis"},
      {"newOrder", "Bu sayfanın adresi Paltrex'tan gelmedi.", ""},
      {"collection", "Bu sayfanın adresi Paltrex'tan gelmedi.", ""},
      {"OrderDetail", "Bilinmeyen sayfa.", ""},
      {"", "Bilinmeyen sayfa.", ""},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so that an empty list after a refusal proves nothing was opened.
    app.browser().clear();
    const Answer a = app.call("panel_open_link", Json{{"kind", c.kind}}, "panel");
    if (c.failure) {
      EXPECT_EQ(failure_of(a), *c.failure) << c.kind;
      EXPECT_TRUE(app.browser().urls().empty()) << c.kind;
    } else {
      EXPECT_EQ(a, Answer(Json(nullptr))) << c.kind;
      EXPECT_EQ(app.browser().urls(), std::vector<std::string>{c.opened}) << c.kind;
    }
  }
  // The link is one that opened before, so the refusal can only come from the browser.
  app.browser().fail = true;
  EXPECT_EQ(failure_of(app.call("panel_open_link", Json{{"kind", "orderDetail"}}, "panel")), "Tarayıcı açılamadı.");
}

TEST(PanelOpenFolder, OpensTheDriveLetterOnlyWhenItPointsAtTheJobsFolder) {
  HeadlessApp app;
  EXPECT_EQ(failure_of(app.call("panel_open_folder", Json::object(), "panel")), "Aktif iş yok.");

  const auto folder = app.data_dir() / "cache" / "t1" / "S-1042";
  const auto other = app.data_dir() / "cache" / "t1" / "S-7";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(other);
  activate(app, {});
  (*app.workspace().active.lock())->folder = folder;
  auto& ws = app.workspace();
  auto& drives = app.drives();

  // The cases build on each other and must keep their order: the drive problem set in the first is
  // still stored in the later ones, and each `arrange` starts from the letter the previous case
  // left.
  const struct {
    const char* what;
    std::function<void()> arrange;
    std::filesystem::path opened;
    workspace::DriveStatus status;
  } cases[] = {
      {"no letter",
       [&] { ws.set_drive_problem("Sürücü harfi kullanılıyor."); },
       folder,
       {std::nullopt, false, "Sürücü harfi kullanılıyor."}},
      {"the job's letter",
       [&] {
         // The mapping is made on the drives and then recorded in the workspace. Once both agree,
         // the stored problem is no longer reported and the letter's path is opened instead of the
         // folder.
         ASSERT_TRUE(drives.subst('Y', folder));
         ws.exchange_drive_mapping(workspace::DriveLocal{'Y'});
       },
       drives.letter_path('Y'),
       {"Y", true, std::nullopt}},
      {"a letter pointing elsewhere",
       [&] {
         // Only the drives change; the workspace still records Y. The status therefore keeps the
         // letter but no longer matches, the stored problem shows again, and the plain folder is
         // opened.
         ASSERT_TRUE(drives.unsubst('Y'));
         ASSERT_TRUE(drives.subst('Y', other));
       },
       folder,
       {"Y", false, "Sürücü harfi kullanılıyor."}},
      {"a letter gone", [&] { ASSERT_TRUE(drives.unsubst('Y')); }, folder, {"Y", false, "Sürücü harfi kullanılıyor."}},
      // The job's own sync problem goes before the drive's.
      {"a sync problem",
       [&] {
         // The lock on the job lasts until `arrange` returns, before the status is read. The
         // letter is still gone from the case before, so both problems are present here and the
         // sync problem wins.
         auto job = ws.active.lock();
         (*job)->shared = sync::make_sync_shared();
         (*job)->shared->status.lock()->problem = "Ağ klasörüne ulaşılamıyor.";
       },
       folder,
       {"Y", false, "Ağ klasörüne ulaşılamıyor."}},
  };
  for (const auto& c : cases) {
    c.arrange();
    app.browser().clear();
    // The status is read directly as well, because the command answers null in each case and shows
    // its choice only through the folder it opened.
    const auto status = workspace::active_job_folder(ws, drives);
    EXPECT_EQ(status.letter, c.status.letter) << c.what;
    EXPECT_EQ(status.matches, c.status.matches) << c.what;
    EXPECT_EQ(status.problem, c.status.problem) << c.what;
    EXPECT_EQ(app.call("panel_open_folder", Json::object(), "panel"), Answer(Json(nullptr))) << c.what;
    EXPECT_EQ(app.browser().folders(), std::vector<std::filesystem::path>{c.opened}) << c.what;
  }

  // A file manager that does not start is not reported.
  app.browser().fail = true;
  // Unlike a link, whose failure to open is returned as an error, a folder that fails to open
  // still gives the null answer.
  EXPECT_EQ(app.call("panel_open_folder", Json::object(), "panel"), Answer(Json(nullptr)));
}

}  // namespace
}  // namespace kelpo::core
